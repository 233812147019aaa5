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
    // The control's name: "GlitchDelay", "FireZone3", "Zone1Open", "ObjName";
    // a key slot by its key in the database file, "Ключ5".
    QString field;
    QString caption;  // the window's caption: "Дребезг, мс", "Пожарная зона 3", "Зона 1. Событие", "Ключ 05", "Объект"
    QString was;      // the value in the first state, as shown
    QString now;      // the value in the second state
};

enum class DiffScope {
    Everything,      // every value sent to the panel, and the name
    StoredSection,   // only what the database section holds (no name, device number, closing events)
};

enum class CompareMode {
    AsStored,           // value for value: two stored objects, two versions
    AsThePanelHoldsIt,  // `was` is stored, `now` is what a panel holds: a
                        // value of `was` counts as what the panel holds of it
};

// Differences from `was` to `now`, in the window's order: name, device
// number, timings, options, zone events, key slots. An empty slot equals an
// empty slot whatever code bytes it kept (deleting a key leaves them).
// Compared as the panel holds it, a timing or an event index of `was` is
// equal when the panel receives the same byte for it (a bounce time of
// 510 ms is sent as 500 ms); a timing still shows as stored, with what the
// panel holds of it: "45 (в приборе будет 44)".
std::vector<FieldDifference> Differences(const ObjectState &was, const ObjectState &now,
                                         DiffScope scope = DiffScope::Everything,
                                         CompareMode mode = CompareMode::AsStored);

// ---- value texts -------------------------------------------------------------------

QString FlagText(bool on);                  // "да", "нет"
QString ZoneEventText(int index);           // "98 ТРЕВОГА ЗОНЫ 1", "не выбрано" for -1
QString KeySlotNumber(int slot);            // "01", as the key list numbers the slot
QString KeySlotCaption(int slot);           // "Ключ 01"
QString KeyCodeText(const ObjectState &s, int slot);  // "07 E6 D5 C4 B3 A2 01", code byte 6 first, as the key list shows it
QString KeyMarkText(std::uint8_t mark);     // "постановка/снятие", "без отметки", "пусто"
QString KeySlotText(const ObjectState &s, int slot);  // "пусто", or the code and the mark
QString DifferenceLine(const FieldDifference &d);     // "Дребезг, мс: 500 → 700"

} // namespace lavron3
