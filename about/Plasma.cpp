/*
 * Builds the plasma's lookup tables once and writes frames from them. buildWave samples sin or cos
 * at 1024 points, scaled and offset into 0..1023. The palette spreads the 13 key colours over 1024
 * entries through FillGradient. Each frame then reads the tables using indices masked to ten bits,
 * so every lookup stays in range. The masking holds for any phase and for negative intermediate
 * sums. PlasmaPhases::advance is the only thing that changes between frames.
 */
#include "Plasma.h"

#include "about/TFastDIB.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace lavron3 {

namespace {

template <typename Wave>
WaveTable buildWave(Wave wave)
{
    WaveTable table{};
    for (std::int32_t i = 0; i < kPlasmaTableSize; ++i) {
        // One full period is spread over the 1024 entries.
        const double angle = 2.0 * std::numbers::pi * i / 1024.0;
        // Truncation goes toward zero, so negative wave values round up; for example, -0.5 gives
        // -1.
        const auto value = static_cast<std::int32_t>(std::trunc(512.0 * wave(angle)));
        table[std::size_t(i)] = (value + 512) & kPlasmaMask;
    }
    return table;
}

// (y + phase) AND 1023 without signed overflow when the phase is near the
// end of its range; the low ten bits are those of the two's-complement sum.
inline std::size_t rowIndex(std::int32_t y, std::int32_t phase)
{
    // Summing as unsigned avoids signed overflow, and its low ten bits equal those of the signed
    // sum.
    return (static_cast<std::uint32_t>(y) + static_cast<std::uint32_t>(phase)) & kPlasmaMask;
}

inline std::size_t idx(std::int32_t v)
{
    // Masking a negative value keeps its low two's-complement bits; for example, -1 gives 1023.
    return static_cast<std::size_t>(v & kPlasmaMask);
}

} // namespace

WaveTable BuildSineTable()
{
    return buildWave([](double a) { return std::sin(a); });
}

WaveTable BuildCosineTable()
{
    return buildWave([](double a) { return std::cos(a); });
}

std::array<ColorTriple, 13> PlasmaKeyColors()
{
    return {{
        {255, 0, 0},
        {255, 255, 0},
        {255, 0, 255},
        {255, 128, 0},
        {255, 0, 128},
        {255, 128, 255},
        {100, 0, 100},
        {0, 100, 128},
        {100, 200, 0},
        {0, 255, 100},
        {0, 255, 100},
        {200, 0, 255},
        {255, 0, 0},
    }};
}

PlasmaPaletteTable BuildPlasmaPalette()
{
    PlasmaPaletteTable palette{};
    const auto keys = PlasmaKeyColors();
    // 13 keys over entries 0..1023 meet every check in FillGradient, so the whole table is filled.
    FillGradient(palette, 0, kPlasmaMask, keys);
    return palette;
}

PlasmaTables BuildPlasmaTables()
{
    return {BuildSineTable(), BuildCosineTable(), BuildPlasmaPalette()};
}

void PlasmaPhases::advance()
{
    // Unsigned addition wraps at 2^32 without undefined behaviour; cast back, INT32_MAX + 1
    // becomes INT32_MIN.
    cosPhase = static_cast<std::int32_t>(static_cast<std::uint32_t>(cosPhase) + 1u);
    sinPhase = static_cast<std::int32_t>(static_cast<std::uint32_t>(sinPhase) + 2u);
}

void FillPlasma(std::uint8_t *pixels, std::int32_t width, std::int32_t rowCount,
                std::int32_t stride, const PlasmaTables &tables, PlasmaPhases phases)
{
    if (!pixels || width <= 0 || rowCount <= 0)
        return;
    const std::int32_t *const sine = tables.sine.data();
    const std::int32_t *const cosine = tables.cosine.data();
    const PaletteEntry *const palette = tables.palette.data();

    for (std::int32_t y = 0; y < rowCount; ++y) {
        // Stride is in bytes per memory row; the product is widened so that tall surfaces cannot
        // overflow int.
        std::uint8_t *p = pixels + std::ptrdiff_t(y) * stride;
        const std::int32_t a = sine[rowIndex(y, phases.sinPhase)];
        const std::int32_t b = cosine[rowIndex(y, phases.cosPhase)];
        // The green term depends only on the row, so it is looked up once per row.
        const std::int32_t greenBase = sine[idx(a + b)];
        for (std::int32_t x = 0; x < width; ++x) {
            // Each channel reads its own byte from a different palette entry, so the three colour
            // planes move independently.
            p[0] = palette[idx(sine[idx(a + x)] + b)].blue;
            p[1] = palette[idx(greenBase - (x + a))].green;
            p[2] = palette[idx(sine[idx(x - a)] + b)].red;
            p += 3;
        }
        // The rest of the row (its tail) is left as it is.
    }
}

bool FillPlasma(TFastDIB &surface, const PlasmaTables &tables, PlasmaPhases phases)
{
    // The raw overload assumes 3 bytes per pixel, so only 24-bit surfaces reach it.
    if (!surface.Pixels() || surface.bitCount() != 24)
        return false;
    FillPlasma(surface.Pixels(), surface.width(), surface.RowCount(), surface.Stride(), tables,
               phases);
    return true;
}

} // namespace lavron3
