#pragma once
// The key register of a database: every key written in a listed object's
// slots, by code, with its object, slot and mark, and how many objects hold
// the same code. One read of the file: each section's 32 slot entries in
// one pass over its lines; only the objects that hold a key wanted are then
// collated (a part of the list keeps the order the whole list gives it).

#include "db/ObjectDatabase.h"
#include "db/TSimpleIniFile.h"
#include "model/KeyTable.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace lavron3 {

struct KeyRegisterEntry
{
    // The code as the key list shows it, bytes 6..0, as one number: their
    // order is the order of the hexadecimal texts.
    std::uint64_t code = 0;
    std::uint32_t object = 0;   // its index in KeyRegister::objects
    std::uint8_t slot = 0;      // 1..32
    std::uint8_t mark = 0;
    int objects = 0;            // how many objects (names) hold the code

    // The code's bytes in the order a key slot holds them (the mark byte 0).
    std::array<std::uint8_t, kSlotSize> slotBytes() const;
};

struct KeyRegister
{
    // The listed objects that hold an entry, in the object list's order.
    std::vector<ListedObject> objects;
    // By code; one code's entries in the object list's order, an object's
    // in slot order.
    std::vector<KeyRegisterEntry> entries;

    const QString &objectName(const KeyRegisterEntry &e) const { return objects[e.object].name; }
};

// The register of the open file; with wanted, the entries of that code
// alone. A slot entry that is not a key code throws the engine's error, for
// the first such object in list order. Names that are the same text
// (sections equal but for letter case are listed by the names their headers
// keep) count as one object.
KeyRegister ReadKeyRegister(const TSimpleIniFile &ini,
                            const std::optional<std::array<std::uint8_t, kCodeBytes>> &wanted = std::nullopt);

} // namespace lavron3
