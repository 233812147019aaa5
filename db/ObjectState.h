#pragma once
// One object's configuration as values: what the object database holds in
// its section (the six timings, the three zone events, the thirteen flags,
// the 32 key slots) together with what is sent to the panel besides (the
// name, the device number, the three closing events). The journal keeps one
// per record; the differences, the rollback and the report work on it.

#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QString>

#include <array>
#include <cstdint>

namespace lavron3 {

// The six timings in the order of the Spin enumeration after DevNumber.
constexpr std::array<Spin, 6> kTimingSpins{Spin::GlitchDelay, Spin::ArmDelay, Spin::DisarmDelay,
                                           Spin::IgnoreRepTime, Spin::SirenTime, Spin::LockTime};
// The zone lists that an object section stores: the opening event of each zone.
constexpr std::array<Zone, 3> kStoredZones{Zone::Zone1Open, Zone::Zone2Open, Zone::Zone3Open};

struct ObjectState
{
    QString name;                                   // ObjName
    int devNumber = 1;                              // DevNumber
    std::array<int, 6> timings{};                   // by kTimingSpins
    std::array<bool, kCheckCount> flags{};          // by Check order
    std::array<int, kZoneCount> zones{};            // by Zone order, -1: no selection
    std::array<std::uint8_t, kSlotBytes> keySlots{};   // the 32 slots of KeyTable

    // The window's values after start-up: every setting at its start-up
    // default, every slot empty. (A restore of a section that lacks keys
    // applies the restore's defaults instead: ReadObjectState.)
    ObjectState();

    int timing(Spin s) const;          // DevNumber or one of the six timings
    void setTiming(Spin s, int value); // the same
    bool flag(Check c) const { return flags[size_t(c)]; }
    int zone(Zone z) const { return zones[size_t(z)]; }
    const std::uint8_t *slot(int i) const { return keySlots.data() + i * kSlotSize; }
    std::uint8_t mark(int i) const { return keySlots[size_t(i * kSlotSize + kMarkByte)]; }
    bool keyPresent(int i) const { return mark(i) == kMarkArmed || mark(i) == kMarkPresent; }

    // The values that the window holds now.
    static ObjectState capture(const Settings &settings, const KeyTable &keyTable);
    // Sets every value into settings and the key table: the name, the device
    // number, the timings, the flags, every zone list and the 32 slots (no
    // reaction runs in settings without a window; the port number and the
    // enrolment buffer are left as they are).
    void applyTo(Settings &settings, KeyTable &keyTable) const;

    bool operator==(const ObjectState &) const = default;
};

} // namespace lavron3
