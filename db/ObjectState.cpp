/*
 * Converts one object's configuration between the window's Settings and KeyTable and a plain value
 * that can be copied and compared. The constructor fills every field from the start-up defaults.
 * capture reads the current values out of Settings and the key table, and applyTo writes them back
 * in the same field order. timing and setTiming map a Spin either to devNumber or to its position
 * in kTimingSpins.
 */
#include "ObjectState.h"

#include <algorithm>

namespace lavron3 {

ObjectState::ObjectState()
{
    devNumber = SpinInfoOf(Spin::DevNumber).windowDefault;
    for (size_t i = 0; i < kTimingSpins.size(); ++i)
        timings[i] = SpinInfoOf(kTimingSpins[i]).windowDefault;
    for (int c = 0; c < kCheckCount; ++c)
        flags[size_t(c)] = CheckInfoOf(Check(c)).windowDefault;
    for (int z = 0; z < kZoneCount; ++z)
        zones[size_t(z)] = ZoneInfoOf(Zone(z)).windowDefault;
    // This fills every byte of the slots with kMarkEmpty, not only the mark bytes.
    keySlots.fill(kMarkEmpty);
}

int ObjectState::timing(Spin s) const
{
    for (size_t i = 0; i < kTimingSpins.size(); ++i)
        if (kTimingSpins[i] == s)
            return timings[i];
    // A Spin that is neither DevNumber nor one of kTimingSpins reads as 0.
    return s == Spin::DevNumber ? devNumber : 0;
}

void ObjectState::setTiming(Spin s, int value)
{
    // A Spin that is neither DevNumber nor a timing is ignored; nothing is stored for it.
    if (s == Spin::DevNumber)
        devNumber = value;
    for (size_t i = 0; i < kTimingSpins.size(); ++i)
        if (kTimingSpins[i] == s)
            timings[i] = value;
}

ObjectState ObjectState::capture(const Settings &settings, const KeyTable &keyTable)
{
    ObjectState st;
    st.name = settings.objName();
    st.devNumber = settings.value(Spin::DevNumber);
    for (size_t i = 0; i < kTimingSpins.size(); ++i)
        st.timings[i] = settings.value(kTimingSpins[i]);
    for (int c = 0; c < kCheckCount; ++c)
        st.flags[size_t(c)] = settings.checked(Check(c));
    for (int z = 0; z < kZoneCount; ++z)
        st.zones[size_t(z)] = settings.zoneIndex(Zone(z));
    // Only the first kSlotBytes bytes of the table are taken; any bytes after them stay out of the
    // state.
    std::copy(keyTable.bytes.begin(), keyTable.bytes.begin() + kSlotBytes, st.keySlots.begin());
    return st;
}

void ObjectState::applyTo(Settings &settings, KeyTable &keyTable) const
{
    settings.setObjName(name);
    settings.setValue(Spin::DevNumber, devNumber);
    for (size_t i = 0; i < kTimingSpins.size(); ++i)
        settings.setValue(kTimingSpins[i], timings[i]);
    for (int c = 0; c < kCheckCount; ++c)
        settings.setChecked(Check(c), flags[size_t(c)]);
    for (int z = 0; z < kZoneCount; ++z)
        settings.setZoneIndex(Zone(z), zones[size_t(z)]);
    // This overwrites exactly those first kSlotBytes bytes, so the rest of the table keeps its
    // contents.
    std::copy(keySlots.begin(), keySlots.end(), keyTable.bytes.begin());
}

} // namespace lavron3
