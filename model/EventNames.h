#pragma once
// The 256 events that a zone loop condition can raise. A zone list's selected
// index is an index into this table; index 0 means "no event".

#include <QString>
#include <QStringList>

namespace lavron3 {

constexpr int kEventCount = 256;
constexpr int kEventNameLength = 18; // every name is padded with blanks to 18

constexpr int kEventNotUsed = 0;       // "[не используется]"
constexpr int kEventZone1Alarm = 98;   // "ТРЕВОГА ЗОНЫ 1"
constexpr int kEventZone2Alarm = 99;   // "ТРЕВОГА ЗОНЫ 2"
constexpr int kEventZone3Alarm = 100;  // "ТРЕВОГА ЗОНЫ 3"
constexpr int kEventZone3Fire = 196;   // "ПОЖАР В ЗОНЕ 3."

// EventNames[i]: the full 18-character name of event i.
const QString &EventNames(int index);

// The items of a zone list after FillEventList: the 256 names in index order.
// (The list then selects index 0.)
QStringList FillEventList();

} // namespace lavron3
