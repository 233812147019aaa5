/*
 * Turns a stored object into the Russian text that `show` prints, and a list of field differences
 * into one line each. DescribeObject writes through a QTextStream onto a QString, in order:
 * timings with unit and panel remark, options as [x]/[ ] boxes, and the three opening zone events.
 * When a firmware version is given, it also writes the device number and the closing zone events.
 * Every key slot comes last. The helpers in the anonymous namespace turn an event index, a mark or
 * a slot into words.
 */
#include "ObjectFormat.h"

#include "db/ObjectDiff.h"
#include "model/EventNames.h"
#include "model/ObjectName.h"
#include "model/PanelValue.h"

#include <QTextStream>

#include <cmath>

namespace lavron3::cli {

namespace {

QString eventText(int index)
{
    // Any index outside 0..kEventCount-1 (for example -1) shows a placeholder instead of reaching
    // EventNames.
    if (index < 0 || index >= kEventCount)
        return QStringLiteral("(не выбрано)");
    return EventNames(index).trimmed();
}

QString markText(std::uint8_t mark) { return KeyMarkText(mark); }

QString slotText(const ObjectState &o, int s)
{
    // An empty slot shows only its mark; a filled one shows its code, two spaces, then the mark.
    if (!o.keyPresent(s))
        return markText(o.mark(s));
    return KeyCodeText(o.slot(s)) + QStringLiteral("  ") + markText(o.mark(s));
}

// The closing event of zone z (0..2).
int closingZone(const ObjectState &o, int z)
{
    // The closing events follow Zone1Close in zones, so z = 2 reads zones[Zone1Close + 2].
    return o.zones[size_t(int(Zone::Zone1Close) + z)];
}

} // namespace

// ---- text --------------------------------------------------------------------------

QString DescribeObject(const ObjectState &r, const std::optional<QString> &firmware)
{
    QString out;
    QTextStream ts(&out);
    ts << "Объект: " << r.name << "\n";
    if (firmware) {
        ts << "Версия МК: " << *firmware << "\n";
        ts << "Номер прибора: " << r.devNumber << "\n";
    }
    ts << "\nНастройки:\n";
    for (Spin s : kTimingSpins) {
        const SpinInfo &info = SpinInfoOf(s);
        // The label is left-aligned in 42 columns and the value right-aligned in 6. The width is
        // reset to 0 before the unit, so the unit and remark are not padded.
        ts << "  " << qSetFieldWidth(42) << Qt::left << info.label << qSetFieldWidth(6) << Qt::right
           << r.timing(s) << qSetFieldWidth(0) << Qt::left
           << (info.unit.isEmpty() ? QString() : QStringLiteral(" ") + info.unit)
           << PanelHoldsRemark(s, r.timing(s)) << "\n";
    }
    ts << "\nОпции:\n";
    for (int c = 0; c < kCheckCount; ++c)
        ts << "  [" << (r.flag(Check(c)) ? 'x' : ' ') << "] " << CheckInfoOf(Check(c)).caption << "\n";
    ts << "\nЗоны (событие при размыкании):\n";
    for (int z = 0; z < 3; ++z) {
        const int index = r.zones[size_t(z)];
        ts << "  " << z + 1 << ". " << qSetFieldWidth(3) << Qt::right << index << qSetFieldWidth(0) << Qt::left
           << "  " << eventText(index) << "\n";
    }
    if (firmware) {
        ts << "\nЗоны (событие при замыкании):\n";
        for (int z = 0; z < 3; ++z) {
            const int index = closingZone(r, z);
            ts << "  " << z + 1 << ". " << qSetFieldWidth(3) << Qt::right << index << qSetFieldWidth(0) << Qt::left
               << "  " << eventText(index) << "\n";
        }
    }
    ts << "\nКлючи:\n";
    for (int s = 0; s < kSlotCount; ++s)
        ts << "  " << KeySlotNumber(s) << "  " << slotText(r, s) << "\n";
    // Flushing moves the stream's buffered text into out before it is returned.
    ts.flush();
    return out;
}

// ---- differences ---------------------------------------------------------------------

QStringList DifferenceLines(const std::vector<FieldDifference> &differences, const QString &aLabel,
                            const QString &bLabel)
{
    QStringList out;
    for (const FieldDifference &d : differences)
        out << QStringLiteral("%1: %2 %3; %4 %5").arg(d.caption, aLabel, d.was, bLabel, d.now);
    return out;
}

} // namespace lavron3::cli
