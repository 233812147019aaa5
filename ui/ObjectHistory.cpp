#include "ObjectHistory.h"

namespace lavron3 {

void LoadObjectVersion(FormState &form, const ObjectState &state)
{
    Settings &s = form.settings();
    s.setValue(Spin::DevNumber, state.devNumber);
    for (Spin sp : kTimingSpins)
        s.setValue(sp, state.timing(sp));
    // AC_Check .. FireZone3 first: FireZone3's reaction selects the zone 3
    // event and enables AtHomeAlone and SilentAlarm3, WithoutLock's sets the
    // key marks; the zones, those two boxes and the slots come after.
    for (int c = int(Check::AC_Check); c <= int(Check::FireZone3); ++c)
        s.setChecked(Check(c), state.flag(Check(c)));
    for (int z = 0; z < kZoneCount; ++z)
        s.setZoneIndex(Zone(z), state.zone(Zone(z)));
    s.setChecked(Check::AtHomeAlone, state.flag(Check::AtHomeAlone));
    s.setChecked(Check::SilentAlarm3, state.flag(Check::SilentAlarm3));
    for (int i = 0; i < kSlotCount; ++i) {
        form.keyTable().putKey(i, state.slot(i), state.mark(i));
        form.ShowKeySlot(i);
    }
}

} // namespace lavron3
