#pragma once
// The moving colour pattern of the about screen: a plasma built from a sine
// and a cosine table of 1024 entries and a 1024-colour palette.

#include "about/Gradient.h"

#include <array>
#include <cstdint>

namespace lavron3 {

class TFastDIB;

inline constexpr std::int32_t kPlasmaTableSize = 1024;
inline constexpr std::int32_t kPlasmaMask = kPlasmaTableSize - 1;

using WaveTable = std::array<std::int32_t, kPlasmaTableSize>;
using PlasmaPaletteTable = std::array<PaletteEntry, kPlasmaTableSize>;

// Entry i = (trunc(512 * sin(2*pi*i/1024)) + 512) AND 1023: values 0..1023,
// and the top of the wave (512 + 512) wraps to 0.
WaveTable BuildSineTable();
// The same with cos.
WaveTable BuildCosineTable();

// The 13 key colours of the palette; it starts and closes on pure red.
std::array<ColorTriple, 13> PlasmaKeyColors();
// The 13 keys spread over all 1024 entries (step 768 in 16.16 fixed point).
PlasmaPaletteTable BuildPlasmaPalette();

struct PlasmaTables
{
    WaveTable sine;
    WaveTable cosine;
    PlasmaPaletteTable palette;
};
PlasmaTables BuildPlasmaTables();

// Animation phases: the cosine term moves one row per frame, the sine term
// two. They wrap as 32-bit two's-complement numbers.
struct PlasmaPhases
{
    std::int32_t cosPhase = 0;
    std::int32_t sinPhase = 0;

    void advance();
    friend constexpr bool operator==(const PlasmaPhases &, const PlasmaPhases &) = default;
};

// Writes one frame of the pattern into 24-bit pixel memory. For memory row y
// (row 0 first) and column x, with all arithmetic on 32-bit signed integers
// and every index taken AND 1023 on its two's-complement value:
//   a = sine[y + sinPhase], b = cosine[y + cosPhase]
//   blue  = palette[sine[a + x] + b].blue
//   green = palette[sine[a + b] - (x + a)].green
//   red   = palette[sine[x - a] + b].red
// Null memory, or a width or row count of 0 or less, writes nothing.
void FillPlasma(std::uint8_t *pixels, std::int32_t width, std::int32_t rowCount,
                std::int32_t stride, const PlasmaTables &tables, PlasmaPhases phases);

// The same over a surface. Returns false (and writes nothing) unless the
// surface has 24-bit pixel memory.
bool FillPlasma(TFastDIB &surface, const PlasmaTables &tables, PlasmaPhases phases);

} // namespace lavron3
