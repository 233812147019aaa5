/*
 * Hexadecimal text for bytes, all built on one table of sixteen upper-case digits: the high nibble
 * picks the first character, the low nibble the second. HexBytes joins bytes in the order given,
 * while KeyCodeText walks a slot's code bytes from the last down to the first.
 */
#include "Hex.h"

#include "model/KeyTable.h"

namespace lavron3 {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Byte 0xE6 appends kDigits[14] 'E', then kDigits[6] '6'.
void appendHexByte(QString &text, std::uint8_t byte)
{
    text += QLatin1Char(kDigits[byte >> 4]);
    text += QLatin1Char(kDigits[byte & 0x0F]);
}

} // namespace

char *WriteHexByte(char *out, std::uint8_t byte)
{
    out[0] = kDigits[byte >> 4];
    out[1] = kDigits[byte & 0x0F];
    return out + 2;
}

QString HexByte(std::uint8_t byte)
{
    QString text;
    appendHexByte(text, byte);
    return text;
}

QString HexBytes(const std::uint8_t *bytes, qsizetype count, QStringView separator)
{
    QString text;
    if (count <= 0)
        return text;
    // Three bytes with separator " " reserve 9 characters, one more than "01 A2 B3" needs.
    text.reserve(count * (2 + separator.size()));
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            text += separator;
        appendHexByte(text, bytes[i]);
    }
    return text;
}

QString KeyCodeText(const std::uint8_t *slot, QStringView separator)
{
    QString text;
    text.reserve(kCodeBytes * (2 + separator.size()));
    // Reads only the first kCodeBytes bytes of the slot, so the mark byte never appears; b counts
    // down so code byte 6 is written first.
    for (int b = kCodeBytes - 1; b >= 0; --b) {
        appendHexByte(text, slot[b]);
        if (b > 0)
            text += separator;
    }
    return text;
}

} // namespace lavron3
