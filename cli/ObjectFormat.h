#pragma once
// An object (db's ObjectState) as the command line shows, exports, imports
// and compares it: the values of a database section (six timings, thirteen
// options, three opening zone events, 32 key slots), and for a panel's
// read-back also the device number, the closing zone events and the
// firmware version.

#include "db/ObjectDiff.h"
#include "db/ObjectJson.h"
#include "db/ObjectState.h"
#include "model/Hex.h"
#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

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
// Differences (db/ObjectDiff.h) in words, one line each, each side named by
// its label: "Дребезг, мс: в базе 510 (в приборе будет 500); в приборе 300".
QStringList DifferenceLines(const std::vector<FieldDifference> &differences, const QString &aLabel,
                            const QString &bLabel);

} // namespace lavron3::cli
