#pragma once
// The six lines of the about screen. The program holds them only scrambled,
// each with a seed of its own, and turns them into text just before they are
// drawn.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace lavron3 {

class TFastDIB;

// The text generator: state = state * 0x08088405 + 1 (mod 2^32); a value
// below n is the high half of the 64-bit product state * n.
class TextGenerator
{
public:
    explicit TextGenerator(std::int32_t seed) : m_state(static_cast<std::uint32_t>(seed)) {}
    std::uint32_t nextBelow(std::uint32_t n);
    std::uint32_t state() const { return m_state; }

private:
    std::uint32_t m_state;
};

// Byte i of the result is stored[i] XOR the low byte of the i-th generator
// value below 17017 after seeding with seed. XOR is its own inverse, so the
// same call scrambles a text.
QByteArray DescrambleText(QByteArrayView stored, std::int32_t seed);

struct ScrambledText
{
    QByteArrayView bytes;
    std::int32_t seed;
};
// The stored lines, in drawing order.
const std::array<ScrambledText, 6> &AboutTextStore();

// Draws the six lines over whatever the surface holds: line 1 large in cyan,
// lines 2 to 4 in blue, lines 5 and 6 in yellow, at fixed positions from the
// top-left corner. Each line is descrambled right before it is drawn.
void DrawAboutTexts(TFastDIB &surface);

} // namespace lavron3
