#pragma once
// Windows-1251, the code page of every byte that leaves the program: the
// object database file and the serial line. Inside, texts are Unicode.

#include <QByteArray>
#include <QString>
#include <optional>

namespace lavron3 {

// Converts text to Windows-1251 bytes. A character that the code page cannot
// represent is never replaced: the result is empty and *badPosition (when
// given) receives the index of the first such character in the text.
std::optional<QByteArray> ToCp1251(const QString &text, qsizetype *badPosition = nullptr);

// True when every character of the text has a Windows-1251 byte.
bool IsCp1251(const QString &text);

// Converts Windows-1251 bytes to text. Every byte has a character, so the
// conversion cannot fail and ToCp1251(FromCp1251(b)) == b for every b.
// (0x98 has no character in the code page; it maps to U+0098 and back.)
QString FromCp1251(const QByteArray &bytes);
QChar Cp1251Char(unsigned char byte);

// Upper-case form of a Windows-1251 byte: Latin a-z and the Cyrillic small
// letters (ё included) map to their capitals; every other byte is itself.
unsigned char Cp1251Upper(unsigned char byte);

} // namespace lavron3
