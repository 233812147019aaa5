#pragma once
// An object (db's ObjectState) as the command line shows, exports, imports
// and compares it: the values of a database section (six timings, thirteen
// options, three opening zone events, 32 key slots), and for a panel's
// read-back also the device number, the closing zone events and the
// firmware version.

#include "db/ObjectState.h"
#include "model/Hex.h"
#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace lavron3::cli {

// The spin fields and zone lists that an object section stores.
constexpr std::array<Spin, 6> kStoredSpins{Spin::GlitchDelay, Spin::ArmDelay, Spin::DisarmDelay,
                                           Spin::IgnoreRepTime, Spin::SirenTime, Spin::LockTime};
constexpr std::array<Zone, 3> kStoredZones{Zone::Zone1Open, Zone::Zone2Open, Zone::Zone3Open};

// What a read-back gives: the object the panel holds (its name, device
// number and closing zone events included) and its firmware version.
struct PanelReadBack
{
    ObjectState object;
    QString firmware;   // six characters
};

// A key code is written by KeyCodeText (model/Hex.h), as the key list
// shows it: bytes 6 down to 0 ("07 E6 D5 C4 B3 A2 01").
// Reads a key code typed in that order (14 hexadecimal digits, blanks
// allowed) into code bytes 6..0; false when it is not one.
bool ParseKeyCode(const QString &text, std::array<std::uint8_t, kCodeBytes> *code);

// ---- text ------------------------------------------------------------------
// The whole object in Russian, one setting a line, as `show` prints it;
// with the firmware of a read-back, also the device number and the closing
// zone events.
QString DescribeObject(const ObjectState &r, const std::optional<QString> &firmware = std::nullopt);

// ---- differences -------------------------------------------------------------
// Field by field in words, one line each: two stored objects (diff), or a
// stored object and the panel's read-back (compare), where a value counts as
// equal when the panel receives the same byte for it (a bounce time of 510 ms
// is sent as 500 ms).
enum class CompareMode { Stored, AgainstPanel };
QStringList Differences(const ObjectState &a, const ObjectState &b, CompareMode mode,
                        const QString &aLabel, const QString &bLabel);

// ---- JSON ------------------------------------------------------------------
// With the firmware of a read-back, also "panel": the firmware, the device
// number and the closing zone events.
QJsonObject ObjectToJson(const ObjectState &r, const std::optional<QString> &firmware = std::nullopt);

// A refusal of an import: the field's path ("objects[0].settings.ArmDelay")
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

} // namespace lavron3::cli
