#include "ObjectFormat.h"

#include "db/ObjectDiff.h"
#include "link/ConfigImage.h"
#include "model/EventNames.h"
#include "model/ObjectName.h"
#include "model/PanelValue.h"

#include <QTextStream>

#include <cmath>

namespace lavron3::cli {

namespace {

QString eventText(int index)
{
    if (index < 0 || index >= kEventCount)
        return QStringLiteral("(не выбрано)");
    return EventNames(index).trimmed();
}

// "Дребезг, мс" → "Дребезг" and "мс"; a caption without a unit stays whole.
std::pair<QString, QString> captionAndUnit(const QString &caption)
{
    const qsizetype comma = caption.lastIndexOf(QStringLiteral(", "));
    if (comma < 0)
        return {caption, QString()};
    return {caption.left(comma), caption.mid(comma + 2)};
}

QString markText(std::uint8_t mark) { return KeyMarkText(mark); }

QString slotText(const ObjectState &o, int s)
{
    if (!o.keyPresent(s))
        return markText(o.mark(s));
    return KeyCodeText(o.slot(s)) + QStringLiteral("  ") + markText(o.mark(s));
}

// The closing event of zone z (0..2).
int closingZone(const ObjectState &o, int z)
{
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
        const auto [caption, unit] = captionAndUnit(SpinInfoOf(s).caption);
        ts << "  " << qSetFieldWidth(42) << Qt::left << caption << qSetFieldWidth(6) << Qt::right
           << r.timing(s) << qSetFieldWidth(0) << Qt::left << (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit)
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
        ts << "  " << QStringLiteral("%1").arg(s + 1, 2, 10, QLatin1Char('0')) << "  " << slotText(r, s) << "\n";
    ts.flush();
    return out;
}

// ---- differences ---------------------------------------------------------------------

namespace {

// The values as settings hold them (each clamped to its field's range).
ObjectState stateOf(const ObjectState &r)
{
    Settings s;
    KeyTable t;
    r.applyTo(s, t);
    ObjectState state = ObjectState::capture(s, t);
    state.name = r.name;
    return state;
}

// What the panel holds after receiving the object: each timing and zone
// event as its byte reads back (a bounce time of 510 ms is sent as 500 ms).
ObjectState asThePanelHoldsIt(const ObjectState &r)
{
    Settings s;
    KeyTable t;
    r.applyTo(s, t);
    const DecodedSettings d = DecodeSettingBytes(SettingBytes(s));
    d.applyTimingsTo(s);
    for (Zone z : kStoredZones)
        s.setZoneIndex(z, d.zoneIndex[size_t(z)]);
    ObjectState state = ObjectState::capture(s, t);
    state.name = r.name;
    return state;
}

} // namespace

QStringList Differences(const ObjectState &a, const ObjectState &b, CompareMode mode,
                        const QString &aLabel, const QString &bLabel)
{
    const ObjectState stored = stateOf(a);
    const ObjectState was = mode == CompareMode::AgainstPanel ? asThePanelHoldsIt(a) : stored;
    QStringList out;
    for (FieldDifference d : lavron3::Differences(was, stateOf(b), DiffScope::StoredSection)) {
        // Against the panel the values compare as the panel holds them, but
        // the stored value is named as stored, as `show` names it, with what
        // the panel holds of it: "в базе 45 (в приборе будет 44)".
        if (mode == CompareMode::AgainstPanel && d.kind == FieldKind::Number)
            for (Spin s : kTimingSpins)
                if (d.field == QLatin1String(SpinInfoOf(s).name))
                    d.was = StoredValueText(s, stored.timing(s));
        out << QStringLiteral("%1: %2 %3; %4 %5").arg(d.caption, aLabel, d.was, bLabel, d.now);
    }
    return out;
}

} // namespace lavron3::cli
