#pragma once
// An object (db's ObjectState) as the command line shows, exports, imports
// and compares it: the values of a database section (six timings, thirteen
// options, three opening zone events, 32 key slots), and for a panel's
// read-back also the device number, the closing zone events and the
// firmware version.

#include "db/ObjectJson.h"
#include "db/ObjectState.h"
#include "model/Hex.h"
#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace lavron3::cli {

// What a read-back gives: the object the panel holds (its name, device
// number and closing zone events included) and its firmware version.
struct PanelReadBack
{
    ObjectState object;
    QString firmware;   // six characters
};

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

} // namespace lavron3::cli
