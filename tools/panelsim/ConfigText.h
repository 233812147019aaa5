#pragma once
// The panel's configuration image in words, for people watching the
// simulator: name, device number, the timings in their units, the thirteen
// options by caption, the six zone events by name and the keys present.

#include "tools/panelsim/PanelModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace lavron3::panelsim {

using testing::KeyCode;

// Lines describing a whole image (name, 0x00, 282 bytes). The checksum is
// not checked here. Empty when the image is not whole.
QStringList DescribeImage(const QByteArray &image);

// The image's object name as readable text (control characters as \xNN).
QString ObjectNameText(const QByteArray &image);

// "01 02 03 04 05 06 0A": byte 0 first, as the reader reports it.
QString FormatKey(const KeyCode &code);

// Reads seven hexadecimal bytes, byte 0 first: "01 02 03 04 05 06 0A",
// "01:02:03:04:05:06:0a", "0102030405060A". nullopt for anything else.
std::optional<KeyCode> ParseKey(const QString &text);

// Seven random code bytes; the first is 0x01, the family code of the usual
// touch-memory keys.
KeyCode RandomKey();

} // namespace lavron3::panelsim
