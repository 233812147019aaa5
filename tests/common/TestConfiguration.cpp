/*
 * Builds fixed test configurations and writes them into a Settings and KeyTable pair:
 * NonDefaultConfiguration supplies one configuration as plain data, and Apply copies each of its
 * lists into the model in a set order.
 */
#include "TestConfiguration.h"

namespace lavron3::testsupport {

void Apply(const TestConfiguration &c, Settings &s, KeyTable &t)
{
    s.setObjName(c.name);
    for (const auto &[spin, value] : c.spins)
        s.setValue(spin, value);
    // Checks run before zones and keys, so moving this loop later would let what a check's setter
    // changes overwrite the zone and key values given.
    for (const auto &[check, on] : c.checks)
        s.setChecked(check, on);
    for (const auto &[zone, index] : c.zones)
        s.setZoneIndex(zone, index);
    // Slots are zero-based here: the entries for slots 0 and 4 below are the header's slots 1 and
    // 5.
    for (const TestKey &k : c.keys)
        t.putKey(k.slot, k.code, k.mark);
}

const TestConfiguration &NonDefaultConfiguration()
{
    // This function-local static is built once, on the first call, with thread-safe
    // initialisation, so the returned reference stays valid for the rest of the program.
    static const TestConfiguration c{
        QStringLiteral("Склад №1"),
        {{Spin::DevNumber, 7}, {Spin::GlitchDelay, 300}, {Spin::ArmDelay, 40}, {Spin::DisarmDelay, 12},
         {Spin::IgnoreRepTime, 60}, {Spin::SirenTime, 90}, {Spin::LockTime, 9}},
        {{Check::AC_Check, false}, {Check::OpenWhenDisarm, false}, {Check::Console, true},
         {Check::InverseLock, true}, {Check::SilentArm, false}, {Check::WithoutLock, false},
         {Check::AcciOpenDoor, true}, {Check::DoorBell, true}, {Check::SpectraSim, true},
         {Check::ArmCheckZone1, true}, {Check::FireZone3, false}, {Check::AtHomeAlone, true},
         {Check::SilentAlarm3, true}},
        {{Zone::Zone1Open, 12}, {Zone::Zone2Open, 120}, {Zone::Zone3Open, 50},
         {Zone::Zone1Close, 3}, {Zone::Zone2Close, 7}, {Zone::Zone3Close, 11}},
        {{0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A}, kMarkArmed},
         {4, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, kMarkPresent}},
    };
    return c;
}

} // namespace lavron3::testsupport
