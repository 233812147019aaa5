#include "Cp1251.h"

#include <array>

namespace lavron3 {
namespace {

// Characters of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

int byteOf(char16_t c)
{
    if (c < 0x80)
        return c;
    if (c >= 0x0410 && c <= 0x044F)
        return 0xC0 + (c - 0x0410);
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

} // namespace

std::optional<QByteArray> ToCp1251(const QString &text, qsizetype *badPosition)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = byteOf(text.at(i).unicode());
        if (b < 0) {
            if (badPosition)
                *badPosition = i;
            return std::nullopt;
        }
        out.append(char(b));
    }
    if (badPosition)
        *badPosition = -1;
    return out;
}

bool IsCp1251(const QString &text)
{
    return ToCp1251(text).has_value();
}

QChar Cp1251Char(unsigned char b)
{
    if (b < 0x80)
        return QChar(char16_t(b));
    if (b >= 0xC0)
        return QChar(char16_t(0x0410 + (b - 0xC0)));
    return QChar(kHigh[b - 0x80]);
}

QString FromCp1251(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes)
        out.append(Cp1251Char(static_cast<unsigned char>(c)));
    return out;
}

unsigned char Cp1251Upper(unsigned char b)
{
    // Built once from the character table: every letter whose capital also
    // has a byte (Latin, Russian, Ё, and the other Cyrillic letters of the
    // code page such as Ў, Є, Ї, І) maps to that capital.
    static const std::array<unsigned char, 256> upper = [] {
        std::array<unsigned char, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const int u = byteOf(Cp1251Char(static_cast<unsigned char>(i)).toUpper().unicode());
            t[i] = static_cast<unsigned char>(u >= 0 ? u : i);
        }
        return t;
    }();
    return upper[b];
}

} // namespace lavron3
