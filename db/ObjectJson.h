#pragma once
// An object (ObjectState) in its JSON form: what `export` writes and
// `import` reads, one object or a file of them, every value checked against
// the ranges of the settings on the way in.

#include "ObjectState.h"
#include "model/Hex.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace lavron3 {

// A key code is written by KeyCodeText (model/Hex.h), as the key list
// shows it: bytes 6 down to 0 ("07 E6 D5 C4 B3 A2 01").
// Reads a key code typed in that order (14 hexadecimal digits, blanks
// allowed) into code bytes 6..0; false when it is not one.
bool ParseKeyCode(const QString &text, std::array<std::uint8_t, kCodeBytes> *code);

// ---- JSON ------------------------------------------------------------------
// With the firmware of a read-back, also "panel": the firmware, the device
// number and the closing zone events.
QJsonObject ObjectToJson(const ObjectState &r, const std::optional<QString> &firmware = std::nullopt);

// A refusal of an import: the field's path ("objects[0].settings().ArmDelay")
// and what is wrong with it.
struct JsonRefusal
{
    QString field;
    QString problem;
    QString text() const { return field.isEmpty() ? problem : field + QStringLiteral(": ") + problem; }
};

// Validates an object against the ranges and rules of the settings; every
// field is required except "keys" (missing slots are empty) and "panel"
// (a read-back's extra facts, ignored). Unknown fields are refused.
std::optional<ObjectState> ObjectFromJson(const QJsonValue &v, const QString &path, JsonRefusal *refusal);
// A whole import file: one object, or {"format": "lavron3-objects",
// "version": 1, "objects": [...]}.
std::optional<QList<ObjectState>> ObjectsFromJson(const QByteArray &text, JsonRefusal *refusal);
QByteArray ObjectsToJson(const QList<ObjectState> &objects);

} // namespace lavron3
