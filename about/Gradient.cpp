/*
 * Spreads a short list of key colours over a range of palette entries in 16.16 fixed point. A
 * position advances by one step per entry; its integer part picks the lower key and its fraction
 * weights the blend toward the next key.
 */
#include "Gradient.h"

namespace lavron3 {

bool FillGradient(std::span<PaletteEntry> table, std::int32_t first, std::int32_t last,
                  std::span<const ColorTriple> keys)
{
    const auto keyCount = static_cast<std::int64_t>(keys.size());
    // An empty key list, or one with more than 32768 keys, is rejected before anything is written.
    if (keyCount < 1 || keyCount > 32768)
        return false;
    if (first < 0 || last < first || static_cast<std::uint64_t>(last) >= table.size())
        return false;

    auto put = [&table](std::int32_t index, const ColorTriple &c) {
        PaletteEntry &e = table[static_cast<std::size_t>(index)];
        e.blue = c.blue;
        e.green = c.green;
        e.red = c.red;
    };

    // A span of zero means a single entry, which takes the first key.
    const std::int32_t span = last - first; // cannot overflow: 0 <= first <= last
    if (span == 0) {
        put(first, keys[0]);
        return true;
    }

    // The step is an unsigned quotient; the half-step tests below compare it
    // as a signed value, so "step - w0" is negative for most entries.
    const auto step = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(keyCount - 1) * 65536u / static_cast<std::uint32_t>(span));
    // Safe because keyCount is at most 32768.
    const auto count = static_cast<std::int32_t>(keyCount);

    std::int32_t pos = 0;
    ColorTriple upper = keys[0];
    for (std::int32_t j = first; j < last; ++j) {
        // For the palette, 13 keys over 0..1023 give step 768; entry 1022 sits at pos 784896,
        // which is key 11 with fraction 64000.
        const std::int32_t i = pos / 65536;
        const std::int32_t f = pos % 65536;
        const ColorTriple &k0 = keys[static_cast<std::size_t>(i)];
        // The last key has no successor, so it is blended with itself.
        const ColorTriple &k1 = i < count - 1 ? keys[static_cast<std::size_t>(i) + 1] : k0;
        const std::int32_t w0 = 65536 - f;
        const std::int32_t w1 = f;
        // At pos 0, w0 is 65536 and step - w0 is negative, so this branch fails; the next test, 0
        // < 768, then gives entry first exactly key 0.
        if (w0 < step - w0) {
            put(j, k1);
        } else if (w1 < step - w1) {
            put(j, k0);
        } else {
            auto mix = [w0, w1](std::uint8_t a, std::uint8_t b) {
                // 255 * 65536 fits in 32 bits, so the weighted sum cannot overflow.
                return static_cast<std::uint8_t>((a * w0 + b * w1) / 65536);
            };
            put(j, ColorTriple(mix(k0.red, k1.red), mix(k0.green, k1.green), mix(k0.blue, k1.blue)));
        }
        upper = k1;
        pos += step;
    }
    // Entry last gets the upper key of the final step; for the palette this is key 12.
    put(last, upper);
    return true;
}

} // namespace lavron3
