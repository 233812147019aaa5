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
};

} // namespace lavron3
