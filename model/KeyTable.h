#pragma once
// The touch-memory key table: 32 slots of 8 bytes (seven code bytes, then a
// mark byte), followed by the 8-byte enrolment buffer.

#include <array>
#include <cstdint>

namespace lavron3 {

constexpr int kSlotCount = 32;
constexpr int kSlotSize = 8;
constexpr int kCodeBytes = 7;
constexpr int kMarkByte = 7;                         // index of the mark within a slot
constexpr int kSlotBytes = kSlotCount * kSlotSize;   // 256
constexpr int kKeyTableSize = kSlotBytes + kSlotSize; // 264

constexpr std::uint8_t kMarkEmpty = 0xFF;   // slot empty
constexpr std::uint8_t kMarkArmed = 1;      // key present, arms and disarms
constexpr std::uint8_t kMarkPresent = 0;    // key present, not marked

// The mark of an enrolled key: arms and disarms, or not marked.
constexpr std::uint8_t KeyMark(bool armed) { return armed ? kMarkArmed : kMarkPresent; }

// A key's seven code bytes, byte 0 first (the order the panel reports them).
using KeyCode = std::array<std::uint8_t, kCodeBytes>;

struct KeyTable
{
    // Start values: every slot byte 0xFF (all slots empty), enrolment zero.
    std::array<std::uint8_t, kKeyTableSize> bytes;

    KeyTable() { reset(); }
    void reset()
    {
        bytes.fill(0);
        clearSlots();
    }
    // Sets all 256 slot bytes to 0xFF; the enrolment buffer is kept.
    void clearSlots()
    {
        for (int i = 0; i < kSlotBytes; ++i)
            bytes[i] = 0xFF;
    }

    std::uint8_t *slot(int i) { return bytes.data() + i * kSlotSize; }
    const std::uint8_t *slot(int i) const { return bytes.data() + i * kSlotSize; }
    std::uint8_t &mark(int i) { return bytes[i * kSlotSize + kMarkByte]; }
    std::uint8_t mark(int i) const { return bytes[i * kSlotSize + kMarkByte]; }
    std::uint8_t *enrolment() { return bytes.data() + kSlotBytes; }
    const std::uint8_t *enrolment() const { return bytes.data() + kSlotBytes; }

    // Mark 0 or 1: a key is present. Any other value is shown as empty.
    bool present(int i) const { return mark(i) == kMarkArmed || mark(i) == kMarkPresent; }

    // The one way a key gets into a slot (enrolment, read-back, restore,
    // import): code bytes 0-6 from `code`, then the mark byte, which is
    // stored as given (a mark other than 0 and 1 leaves the slot empty).
    // Whatever the slot held is replaced; the same code may stand in several
    // slots. The other slots and the enrolment buffer are not touched.
    // False, and nothing changed, when i is not a slot.
    bool putKey(int i, const std::uint8_t *code, std::uint8_t mark)
    {
        if (i < 0 || i >= kSlotCount)
            return false;
        std::uint8_t *s = slot(i);
        for (int b = 0; b < kCodeBytes; ++b)
            s[b] = code[b];
        s[kMarkByte] = mark;
        return true;
    }
    bool putKey(int i, const KeyCode &code, std::uint8_t mark) { return putKey(i, code.data(), mark); }
};

} // namespace lavron3
