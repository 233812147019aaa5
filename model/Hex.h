#pragma once
// Bytes written as hexadecimal: two upper-case digits a byte ("0A", "E6"),
// the one form that the key list, the exchange log, the journal, the
// command line and the simulator show.

#include <QString>
#include <QStringView>

#include <cstdint>

namespace lavron3 {

// Writes the two digits of a byte at out[0] and out[1]; returns out + 2.
char *WriteHexByte(char *out, std::uint8_t byte);

// "0A".
QString HexByte(std::uint8_t byte);

// The bytes in the order given, separated: "01 A2 B3".
QString HexBytes(const std::uint8_t *bytes, qsizetype count, QStringView separator = u" ");

// A key's seven code bytes as the key list shows them, code byte 6 first:
// "07 E6 D5 C4 B3 A2 01" (separator " "), "07E6D5C4B3A201" (separator "").
QString KeyCodeText(const std::uint8_t *slot, QStringView separator = u" ");

} // namespace lavron3
