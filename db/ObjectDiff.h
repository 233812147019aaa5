#pragma once
// Field-by-field differences between two states of one object, and the
// texts that show a value (shared by the history, the command line and the
// printed report), with the captions of the window.

#include "db/ObjectState.h"

#include <QString>

#include <vector>

namespace lavron3 {

enum class FieldKind { Name, Number, Flag, ZoneEvent, KeySlot };

struct FieldDifference
{
    FieldKind kind;
    QString field;    // the control's name: "GlitchDelay", "FireZone3", "Zone1Open", "Ключ05", "ObjName"
    QString caption;  // the window's caption: "Дребезг, мс", "Пожарная зона 3", "Зона 1. Событие", "Ключ 05", "Объект"
    QString was;      // the value in the first state, as shown
    QString now;      // the value in the second state
};

enum class DiffScope {
    Everything,      // every value sent to the panel, and the name
    StoredSection,   // only what the database section holds (no name, device number, closing events)
};

// Differences from `was` to `now`, in the window's order: name, device
// number, timings, options, zone events, key slots. An empty slot equals an
// empty slot whatever code bytes it kept (deleting a key leaves them).
std::vector<FieldDifference> Differences(const ObjectState &was, const ObjectState &now,
                                         DiffScope scope = DiffScope::Everything);

// ---- value texts -------------------------------------------------------------------

QString FlagText(bool on);                  // "да", "нет"
QString ZoneCaption(Zone z);                // "Зона 1. Событие", "Зона 1. Замыкание"
QString ZoneEventText(int index);           // "98 ТРЕВОГА ЗОНЫ 1", "не выбрано" for -1
QString KeySlotCaption(int slot);           // "Ключ 01"
QString KeyCodeText(const ObjectState &s, int slot);  // "07 E6 D5 C4 B3 A2 01", code byte 6 first, as the key list shows it
QString KeyMarkText(std::uint8_t mark);     // "постановка/снятие", "без отметки", "пусто"
QString KeySlotText(const ObjectState &s, int slot);  // "пусто", or the code and the mark
QString DifferenceLine(const FieldDifference &d);     // "Дребезг, мс: 500 → 700"

} // namespace lavron3
