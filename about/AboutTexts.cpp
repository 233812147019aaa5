/*
 * Keeps the about lines only as scrambled bytes and turns each one back into text just before it
 * is drawn. TextGenerator is a 32-bit linear congruential generator. DescrambleText seeds a fresh
 * generator for every call and XORs each byte with the low byte of one generator value.
 * DrawAboutTexts takes each line from the static store, descrambles it and draws it with the font
 * and colour currently set on the surface. Because each line has its own seed, any line can be
 * descrambled on its own and in any order.
 */
#include "AboutTexts.h"

#include "about/TFastDIB.h"

#include <QString>

namespace lavron3 {

std::uint32_t TextGenerator::nextBelow(std::uint32_t n)
{
    // Unsigned arithmetic makes the wrap modulo 2^32 well defined.
    m_state = m_state * 134775813u + 1u;
    // Because state is below 2^32, the high half of state * n lies in 0..n-1; for example, state
    // 2^31 and n 17017 give 8508.
    return static_cast<std::uint32_t>((std::uint64_t(m_state) * n) >> 32);
}

QByteArray DescrambleText(QByteArrayView stored, std::int32_t seed)
{
    TextGenerator generator(seed);
    // Left uninitialised because the loop writes every byte.
    QByteArray out(stored.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // One generator value is drawn per byte, in order, so byte i depends on the seed and on
        // its position; changing the bound 17017 changes every byte after the first draw.
        const std::uint32_t r = generator.nextBelow(17017);
        out[i] = static_cast<char>((r & 0xFF) ^ static_cast<std::uint8_t>(stored[i]));
    }
    return out;
}

namespace {
// The whole literal, zero bytes included (a scrambled text may hold them).
template <std::size_t N>
constexpr QByteArrayView stored(const char (&bytes)[N])
{
    // N - 1 drops only the literal's terminating zero; a strlen-style length would stop at the
    // first embedded zero byte.
    return QByteArrayView(bytes, qsizetype(N - 1));
}
} // namespace

const std::array<ScrambledText, 6> &AboutTextStore()
{
    // Built once on the first call; the views point into string literals of static storage, so the
    // returned reference stays valid for the whole run.
    static const std::array<ScrambledText, 6> store = {{
        {stored("\x78\x1B\x43\x4B\xFF\xA0\x83\x15\x9B\xD3\x6C"), 1991},
        {stored("\x00\x89\x60\x5D\x10\x32\xE0\xEA\x5A\x73\x35\x96\x51\x03\x81\x83\xBB\x9B"
                        "\x96\x4C\x41\x94\xDE\xCA\xF1\x4B\xFD\x64\xCF\x65\xC5\x28\x63\x7F\x8C\x2E"
                        "\xA6\x51\x45"),
         40417},
        {stored("\x1B\x04\xE8\x74\x3F\xEE\x13\xAB\xC2\xDB\xB0\x34\x50\x66\x1F\xF9\xB8\x3F"
                        "\x22\x92\x11\x3A\x90\x84\xB1\x68\x4B\x1B\x33\xF7\x63\x57\xD7\xA9\xE1\x5B"
                        "\xE1\x70\xDA"),
         700031},
        {stored("\x5E\x90\x23\xE9\xF2\x7B\xB9\x56\xB0\x4A\x9F\x2C\xF0\x87\x72\x53\x52\xC8"
                        "\xE7\xC0\x4D\xBD\x2C\xC2\xE4\xE2\x2E\x07\xF5\x71\x69\x7D\xAE\xD2"),
         -271828},
        {stored("\xEA\x6A\x0E\x56\x6C\x00\x2B\xBA\x47\xFC\x89\xC4\xB3\xB0\x24\xA5\x6E\x48"
                        "\x5D\x5F\xFA\xF9\xC1\xFE\x27"),
         31415},
        {stored("\x65\x23\x8F\x69\x90\x94\x19\x05\xB1\x7C\x64\x55\x51\x0A"), 123456789},
    }};
    return store;
}

void DrawAboutTexts(TFastDIB &surface)
{
    const auto &store = AboutTextStore();
    // Each line is descrambled into a temporary that lives only for its PutText call.
    auto put = [&surface, &store](std::size_t line, std::int32_t x, std::int32_t y) {
        surface.PutText(x, y, DescrambleText(store[line].bytes, store[line].seed));
    };
    const QString face = QStringLiteral("Arial Cyr");

    // A positive height of 35 is a cell height, width 0 keeps the face's natural width, and weight
    // 800 is bold.
    surface.UseFont(face, 0, 35, 800, false, false, false);
    surface.UseTextColor(0xFFFF00); // cyan
    // Coordinates are the top-left corner of the text cell, because PutText adds the ascent to y
    // itself.
    put(0, 200, 50);

    // Only the font changes here; the colour set for the title stays until the next UseTextColor
    // call.
    surface.UseFont(face, 0, 20, 800, false, false, false);
    surface.UseTextColor(0xFF0000); // blue
    put(1, 100, 140);
    put(2, 100, 165);
    put(3, 100, 205);

    surface.UseTextColor(0x00FFFF); // yellow
    put(4, 180, 260);
    put(5, 220, 280);
}

} // namespace lavron3
