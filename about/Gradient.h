#pragma once
// Colour values written straight into 24-bit pixels, and the gradient that
// spreads a few key colours over a colour table.

#include <cstdint>
#include <span>

namespace lavron3 {

// One 24-bit pixel colour in pixel byte order: blue, green, red.
struct ColorTriple
{
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;

    constexpr ColorTriple() = default;
    constexpr ColorTriple(std::uint8_t r, std::uint8_t g, std::uint8_t b) : blue(b), green(g), red(r) {}
    friend constexpr bool operator==(const ColorTriple &, const ColorTriple &) = default;
};
static_assert(sizeof(ColorTriple) == 3);

// One entry of a colour table: blue, green, red and a fourth byte that the
// gradient never writes.
struct PaletteEntry
{
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend constexpr bool operator==(const PaletteEntry &, const PaletteEntry &) = default;
};
static_assert(sizeof(PaletteEntry) == 4);

// Fills table[first..last] with a gradient that runs through the keys in
// order. Positions advance in 16.16 fixed point by
//   step = ((keyCount - 1) * 65536) div (last - first)   (unsigned division);
// an entry within half a step of a key takes that key exactly, every other
// entry is the truncated weighted mix of the two keys around it, and entry
// `last` is the upper key of the final step. Only the first three bytes of
// an entry are written.
//
// Returns false and writes nothing when the range is empty (last < first),
// lies outside the table, or there are no keys (or more than 32768, where
// the 16.16 positions would overflow). A range of one entry
// (first == last) takes the first key.
bool FillGradient(std::span<PaletteEntry> table, std::int32_t first, std::int32_t last,
                  std::span<const ColorTriple> keys);

} // namespace lavron3
