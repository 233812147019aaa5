#pragma once
// A configuration of the window (settings and key table) written as data,
// the one routine that applies it, and the one configuration that differs
// from the start-up window in every field of the panel.

#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QString>

#include <utility>
#include <vector>

namespace lavron3::testsupport {

struct TestKey
{
    int slot;          // 0..31
    KeyCode code;      // code byte 0 first
    std::uint8_t mark;
};

struct TestConfiguration
{
    QString name;
    std::vector<std::pair<Spin, int>> spins;
    std::vector<std::pair<Check, bool>> checks;   // in this order
    std::vector<std::pair<Zone, int>> zones;
    std::vector<TestKey> keys;
};

// Sets the name, the spins, the checks (each as a click would: a window's
// reactions run), then the zones and last the keys, so that the values given
// win over what the reactions of WithoutLock and FireZone3 set.
void Apply(const TestConfiguration &c, Settings &s, KeyTable &t);

// Every setting of the panel off its start-up value (the programmer's
// ComPort is left alone):
//   "Склад №1", device 7, bounce 300 ms, arming delay 40 s, disarming delay
//   12 s, repeat blocking 60 s, siren 90 s, lock 9 (1.8 s); every option box
//   the other way round from start-up (no lock, no fire zone 3); zone events
//   Zone1Open 12, Zone2Open 120, Zone3Open 50, Zone1Close 3, Zone2Close 7,
//   Zone3Close 11; slot 1 key 01 02 03 04 05 06 0A marked for arming,
//   slot 5 key 11 22 33 44 55 66 77 not marked.
const TestConfiguration &NonDefaultConfiguration();

} // namespace lavron3::testsupport
