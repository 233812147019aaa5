/*
 * Turns two object states into a list of FieldDifference entries and formats each value as the
 * window shows it. Differences checks the name, the device number, the timings, the flags, the
 * zone events and the key slots in that order. It skips the name, the device number and the zones
 * past kStoredZones unless the scope is Everything. The text helpers above it fill each entry's
 * was and now columns, and DifferenceLine joins one entry into a line.
 */
#include "ObjectDiff.h"

#include "model/EventNames.h"
#include "model/Hex.h"
#include "model/PanelValue.h"

namespace lavron3 {

QString FlagText(bool on)
{
    return on ? QStringLiteral("да") : QStringLiteral("нет");
}

QString ZoneEventText(int index)
{
    // Any index outside 0 to kEventCount - 1, including -1, shows as not chosen.
    if (index < 0 || index >= kEventCount)
        return QStringLiteral("не выбрано");
    return QStringLiteral("%1 %2").arg(index).arg(EventNames(index).trimmed());
}

QString KeySlotNumber(int slot)
{
    // The slot is zero-based and padded to two decimal digits, so slot 4 gives "05".
    return QStringLiteral("%1").arg(slot + 1, 2, 10, QLatin1Char('0'));
}

QString KeySlotCaption(int slot)
{
    return QStringLiteral("Ключ ") + KeySlotNumber(slot);
}

QString KeyCodeText(const ObjectState &s, int slot)
{
    return KeyCodeText(s.slot(slot));
}

QString KeyMarkText(std::uint8_t mark)
{
    switch (mark) {
    case kMarkArmed:
        return QStringLiteral("постановка/снятие");
    case kMarkPresent:
        return QStringLiteral("без отметки");
    case kMarkEmpty:
        return QStringLiteral("пусто");
    default:
        // Any other mark byte shows as empty, followed by its value in hex.
        return QStringLiteral("пусто (отметка %1)").arg(HexByte(mark));
    }
}

QString KeySlotText(const ObjectState &s, int slot)
{
    // An empty slot shows only its mark, so code bytes left behind in it are never printed.
    if (!s.keyPresent(slot))
        return KeyMarkText(s.mark(slot));
    return KeyCodeText(s, slot) + QStringLiteral(", ") + KeyMarkText(s.mark(slot));
}

QString DifferenceLine(const FieldDifference &d)
{
    return QStringLiteral("%1: %2 → %3").arg(d.caption, d.was, d.now);
}

std::vector<FieldDifference> Differences(const ObjectState &was, const ObjectState &now, DiffScope scope,
                                         CompareMode mode)
{
    std::vector<FieldDifference> out;
    const bool all = scope == DiffScope::Everything;
    const bool panel = mode == CompareMode::AsThePanelHoldsIt;
    if (all && was.name != now.name)
        out.push_back({FieldKind::Name, QString::fromLatin1(ObjNameInfo().name), ObjNameInfo().caption, was.name,
                       now.name});
    if (all && was.devNumber != now.devNumber) {
        const SpinInfo &i = SpinInfoOf(Spin::DevNumber);
        out.push_back({FieldKind::Number, QString::fromLatin1(i.name), i.caption(), QString::number(was.devNumber),
                       QString::number(now.devNumber)});
    }
    for (Spin s : kTimingSpins) {
        const SpinInfo &i = SpinInfoOf(s);
        // In panel mode only `was` is converted to what the panel holds and then clamped to the
        // spin's range, because `now` already comes from the panel.
        const int compared = panel ? i.clamp(PanelHeldValue(s, was.timing(s))) : was.timing(s);
        if (compared == now.timing(s))
            continue;
        // A value the panel cannot hold exactly shows what it will hold too.
        out.push_back({FieldKind::Number, QString::fromLatin1(i.name), i.caption(), StoredValueText(s, was.timing(s)),
                       StoredValueText(s, now.timing(s))});
    }
    for (int c = 0; c < kCheckCount; ++c) {
        if (was.flag(Check(c)) == now.flag(Check(c)))
            continue;
        const CheckInfo &i = CheckInfoOf(Check(c));
        out.push_back({FieldKind::Flag, QString::fromLatin1(i.name), i.caption, FlagText(was.flag(Check(c))),
                       FlagText(now.flag(Check(c)))});
    }
    // In StoredSection scope only the first kStoredZones.size() zones are compared.
    for (int z = 0; z < (all ? kZoneCount : int(kStoredZones.size())); ++z) {
        // The compared index is also what is shown as the old value, so an event the panel cannot
        // hold shows as the index the panel holds.
        const int compared = panel ? PanelHeldZoneIndex(was.zone(Zone(z))) : was.zone(Zone(z));
        if (compared == now.zone(Zone(z)))
            continue;
        const ZoneInfo &i = ZoneInfoOf(Zone(z));
        out.push_back({FieldKind::ZoneEvent, QString::fromLatin1(i.name), i.caption, ZoneEventText(compared),
                       ZoneEventText(now.zone(Zone(z)))});
    }
    for (int k = 0; k < kSlotCount; ++k) {
        // Two empty slots are compared by mark alone; in every other case all kSlotSize bytes of
        // the slots decide.
        const bool same = (!was.keyPresent(k) && !now.keyPresent(k))
                              ? was.mark(k) == now.mark(k)
                              : std::equal(was.slot(k), was.slot(k) + kSlotSize, now.slot(k));
        if (same)
            continue;
        // The field name is one-based and unpadded, so slot 4 gives "Ключ5", while its caption
        // reads "Ключ 05".
        out.push_back({FieldKind::KeySlot, QStringLiteral("Ключ%1").arg(k + 1), KeySlotCaption(k),
                       KeySlotText(was, k), KeySlotText(now, k)});
    }
    return out;
}

} // namespace lavron3
