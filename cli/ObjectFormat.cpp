#include "ObjectFormat.h"

#include "db/ObjectDiff.h"
#include "link/ConfigImage.h"
#include "model/EventNames.h"
#include "model/ObjectName.h"
#include "model/PanelValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextStream>

#include <cmath>

namespace lavron3::cli {

namespace {

const QString kFormat = QStringLiteral("lavron3-objects");
constexpr int kFormatVersion = 1;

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

bool ParseKeyCode(const QString &text, std::array<std::uint8_t, kCodeBytes> *code)
{
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    if (digits.size() != 2 * kCodeBytes)
        return false;
    for (int i = 0; i < kCodeBytes; ++i) {
        bool ok = false;
        const uint v = digits.mid(2 * i, 2).toUInt(&ok, 16);
        if (!ok || digits.at(2 * i) == QLatin1Char('+') || digits.at(2 * i) == QLatin1Char('-'))
            return false;
        (*code)[size_t(kCodeBytes - 1 - i)] = std::uint8_t(v);
    }
    return true;
}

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
    for (Spin s : kStoredSpins) {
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
            for (Spin s : kStoredSpins)
                if (d.field == QLatin1String(SpinInfoOf(s).name))
                    d.was = StoredValueText(s, stored.timing(s));
        out << QStringLiteral("%1: %2 %3; %4 %5").arg(d.caption, aLabel, d.was, bLabel, d.now);
    }
    return out;
}

// ---- JSON ----------------------------------------------------------------------------

QJsonObject ObjectToJson(const ObjectState &r, const std::optional<QString> &firmware)
{
    QJsonObject o;
    o[QStringLiteral("name")] = r.name;
    QJsonObject settings;
    for (Spin s : kStoredSpins)
        settings[QLatin1String(SpinInfoOf(s).name)] = r.timing(s);
    o[QStringLiteral("settings")] = settings;
    // The values as stored stay above; what the panel will hold of those it
    // cannot hold exactly ("ArmDelay": 45 is sent as 44) is said beside them.
    QJsonObject held;
    for (Spin s : kStoredSpins)
        if (PanelHeldValue(s, r.timing(s)) != r.timing(s))
            held[QLatin1String(SpinInfoOf(s).name)] = PanelHeldValue(s, r.timing(s));
    if (!held.isEmpty())
        o[QStringLiteral("inPanel")] = held;
    QJsonObject options;
    for (int c = 0; c < kCheckCount; ++c)
        options[QLatin1String(CheckInfoOf(Check(c)).name)] = r.flag(Check(c));
    o[QStringLiteral("options")] = options;
    QJsonObject zones;
    for (Zone z : kStoredZones)
        zones[QLatin1String(ZoneInfoOf(z).name)] = r.zones[size_t(z)];
    o[QStringLiteral("zones")] = zones;
    QJsonArray keys;
    for (int s = 0; s < kSlotCount; ++s) {
        QJsonObject k;
        k[QStringLiteral("slot")] = s + 1;
        k[QStringLiteral("code")] = KeyCodeText(r.slot(s), QString());
        k[QStringLiteral("mark")] = r.mark(s);
        keys.append(k);
    }
    o[QStringLiteral("keys")] = keys;
    if (firmware) {
        QJsonObject p;
        p[QStringLiteral("firmware")] = *firmware;
        p[QStringLiteral("DevNumber")] = r.devNumber;
        for (int z = 0; z < 3; ++z)
            p[QLatin1String(ZoneInfoOf(Zone(int(Zone::Zone1Close) + z)).name)] = closingZone(r, z);
        o[QStringLiteral("panel")] = p;
    }
    return o;
}

QByteArray ObjectsToJson(const QList<ObjectState> &objects)
{
    QJsonArray list;
    for (const ObjectState &r : objects)
        list.append(ObjectToJson(r));
    QJsonObject top;
    top[QStringLiteral("format")] = kFormat;
    top[QStringLiteral("version")] = kFormatVersion;
    top[QStringLiteral("objects")] = list;
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

namespace {

class Reader
{
public:
    explicit Reader(JsonRefusal *refusal) : m_refusal(refusal) {}

    bool fail(const QString &field, const QString &problem)
    {
        if (m_refusal)
            *m_refusal = {field, problem};
        return false;
    }

    // Refuses every key of o that is not in allowed.
    bool onlyKnown(const QJsonObject &o, const QStringList &allowed, const QString &path)
    {
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!allowed.contains(it.key()))
                return fail(join(path, it.key()), QStringLiteral("неизвестное поле"));
        return true;
    }

    bool object(const QJsonObject &parent, const QString &key, const QString &path, QJsonObject *out)
    {
        const QJsonValue v = parent.value(key);
        if (v.isUndefined())
            return fail(join(path, key), QStringLiteral("поле отсутствует"));
        if (!v.isObject())
            return fail(join(path, key), QStringLiteral("ожидается объект"));
        *out = v.toObject();
        return true;
    }

    // A whole number in [min, max].
    bool integer(const QJsonValue &v, const QString &field, int min, int max, int *out)
    {
        if (v.isUndefined())
            return fail(field, QStringLiteral("поле отсутствует"));
        if (!v.isDouble())
            return fail(field, QStringLiteral("ожидается целое число"));
        const double d = v.toDouble();
        if (d != std::floor(d))
            return fail(field, QStringLiteral("ожидается целое число"));
        if (d < min || d > max)
            return fail(field, QStringLiteral("%1 вне диапазона %2…%3").arg(d, 0, 'g', 12).arg(min).arg(max));
        *out = int(d);
        return true;
    }

    static QString join(const QString &path, const QString &key)
    {
        return path.isEmpty() ? key : path + QLatin1Char('.') + key;
    }

private:
    JsonRefusal *m_refusal;
};

} // namespace

std::optional<ObjectState> ObjectFromJson(const QJsonValue &v, const QString &path, JsonRefusal *refusal)
{
    Reader rd(refusal);
    if (!v.isObject()) {
        rd.fail(path, QStringLiteral("ожидается объект"));
        return std::nullopt;
    }
    const QJsonObject o = v.toObject();
    // Start from the values a fresh window holds; every stored one is
    // required below, so none of these reaches the database unchecked.
    KeyTable keyTable;
    ObjectState r = ObjectState::capture(Settings(), keyTable);

    if (!rd.onlyKnown(o, {QStringLiteral("name"), QStringLiteral("settings"), QStringLiteral("options"),
                          QStringLiteral("zones"), QStringLiteral("keys"), QStringLiteral("panel"),
                          QStringLiteral("inPanel")}, path))
        return std::nullopt;

    // name
    const QString nameField = Reader::join(path, QStringLiteral("name"));
    const QJsonValue name = o.value(QStringLiteral("name"));
    if (name.isUndefined()) {
        rd.fail(nameField, QStringLiteral("поле отсутствует"));
        return std::nullopt;
    }
    if (!name.isString()) {
        rd.fail(nameField, QStringLiteral("ожидается строка"));
        return std::nullopt;
    }
    r.name = name.toString();
    if (r.name.isEmpty()) {
        rd.fail(nameField, QStringLiteral("пустое имя"));
        return std::nullopt;
    }
    const CheckedObjectName checked = CheckObjectName(r.name);
    if (!checked.bytes) {
        rd.fail(nameField, checked.refusal);
        return std::nullopt;
    }

    // settings
    QJsonObject settings;
    const QString settingsPath = Reader::join(path, QStringLiteral("settings"));
    QStringList spinNames;
    for (Spin s : kStoredSpins)
        spinNames << QLatin1String(SpinInfoOf(s).name);
    if (!rd.object(o, QStringLiteral("settings"), path, &settings) || !rd.onlyKnown(settings, spinNames, settingsPath))
        return std::nullopt;
    for (size_t i = 0; i < kStoredSpins.size(); ++i) {
        const SpinInfo &info = SpinInfoOf(kStoredSpins[i]);
        int value = 0;
        if (!rd.integer(settings.value(QLatin1String(info.name)), Reader::join(settingsPath, QLatin1String(info.name)),
                        info.min, info.max, &value))
            return std::nullopt;
        r.setTiming(kStoredSpins[i], value);
    }

    // options
    QJsonObject options;
    const QString optionsPath = Reader::join(path, QStringLiteral("options"));
    QStringList checkNames;
    for (int c = 0; c < kCheckCount; ++c)
        checkNames << QLatin1String(CheckInfoOf(Check(c)).name);
    if (!rd.object(o, QStringLiteral("options"), path, &options) || !rd.onlyKnown(options, checkNames, optionsPath))
        return std::nullopt;
    for (int c = 0; c < kCheckCount; ++c) {
        const QString key = QLatin1String(CheckInfoOf(Check(c)).name);
        const QJsonValue f = options.value(key);
        if (f.isUndefined()) {
            rd.fail(Reader::join(optionsPath, key), QStringLiteral("поле отсутствует"));
            return std::nullopt;
        }
        if (!f.isBool()) {
            rd.fail(Reader::join(optionsPath, key), QStringLiteral("ожидается true или false"));
            return std::nullopt;
        }
        r.flags[size_t(c)] = f.toBool();
    }

    // zones: an event index, or -1 for a list with no selection
    QJsonObject zones;
    const QString zonesPath = Reader::join(path, QStringLiteral("zones"));
    QStringList zoneNames;
    for (Zone z : kStoredZones)
        zoneNames << QLatin1String(ZoneInfoOf(z).name);
    if (!rd.object(o, QStringLiteral("zones"), path, &zones) || !rd.onlyKnown(zones, zoneNames, zonesPath))
        return std::nullopt;
    for (Zone z : kStoredZones) {
        const QString key = QLatin1String(ZoneInfoOf(z).name);
        if (!rd.integer(zones.value(key), Reader::join(zonesPath, key), -1, kEventCount - 1, &r.zones[size_t(z)]))
            return std::nullopt;
    }

    // keys: slots not given stay empty (every byte 0xFF)
    const QString keysPath = Reader::join(path, QStringLiteral("keys"));
    const QJsonValue keys = o.value(QStringLiteral("keys"));
    if (!keys.isUndefined()) {
        if (!keys.isArray()) {
            rd.fail(keysPath, QStringLiteral("ожидается массив"));
            return std::nullopt;
        }
        std::array<bool, kSlotCount> seen{};
        const QJsonArray list = keys.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString kp = QStringLiteral("%1[%2]").arg(keysPath).arg(i);
            if (!list.at(i).isObject()) {
                rd.fail(kp, QStringLiteral("ожидается объект"));
                return std::nullopt;
            }
            const QJsonObject k = list.at(i).toObject();
            if (!rd.onlyKnown(k, {QStringLiteral("slot"), QStringLiteral("code"), QStringLiteral("mark")}, kp))
                return std::nullopt;
            int slot = 0, mark = 0;
            if (!rd.integer(k.value(QStringLiteral("slot")), Reader::join(kp, QStringLiteral("slot")), 1, kSlotCount, &slot))
                return std::nullopt;
            if (seen[size_t(slot - 1)]) {
                rd.fail(Reader::join(kp, QStringLiteral("slot")), QStringLiteral("ячейка %1 указана дважды").arg(slot));
                return std::nullopt;
            }
            seen[size_t(slot - 1)] = true;
            if (!rd.integer(k.value(QStringLiteral("mark")), Reader::join(kp, QStringLiteral("mark")), 0, 255, &mark))
                return std::nullopt;
            const QJsonValue code = k.value(QStringLiteral("code"));
            KeyCode bytes{};
            if (code.isUndefined()) {
                rd.fail(Reader::join(kp, QStringLiteral("code")), QStringLiteral("поле отсутствует"));
                return std::nullopt;
            }
            if (!code.isString() || !ParseKeyCode(code.toString(), &bytes)) {
                rd.fail(Reader::join(kp, QStringLiteral("code")),
                        QStringLiteral("ожидается код ключа из 14 шестнадцатеричных цифр"));
                return std::nullopt;
            }
            keyTable.putKey(slot - 1, bytes, std::uint8_t(mark));
        }
    }
    // "panel" (the facts of a read-back) and "inPanel" (what the panel
    // holds of the settings) are accepted and not stored: they follow from
    // the rest.
    for (const QString &extra : {QStringLiteral("panel"), QStringLiteral("inPanel")}) {
        const QJsonValue given = o.value(extra);
        if (!given.isUndefined() && !given.isObject()) {
            rd.fail(Reader::join(path, extra), QStringLiteral("ожидается объект"));
            return std::nullopt;
        }
    }
    std::copy(keyTable.bytes.begin(), keyTable.bytes.begin() + kSlotBytes, r.keySlots.begin());
    return r;
}

std::optional<QList<ObjectState>> ObjectsFromJson(const QByteArray &text, JsonRefusal *refusal)
{
    Reader rd(refusal);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (doc.isNull()) {
        rd.fail(QString(), QStringLiteral("не JSON: %1 (позиция %2)").arg(error.errorString()).arg(error.offset));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        rd.fail(QString(), QStringLiteral("ожидается объект JSON"));
        return std::nullopt;
    }
    const QJsonObject top = doc.object();
    QList<ObjectState> out;
    if (!top.contains(QStringLiteral("objects"))) {
        auto r = ObjectFromJson(top, QString(), refusal);
        if (!r)
            return std::nullopt;
        out << *r;
        return out;
    }
    if (!rd.onlyKnown(top, {QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("objects")}, QString()))
        return std::nullopt;
    if (top.contains(QStringLiteral("format")) && top.value(QStringLiteral("format")) != QJsonValue(kFormat)) {
        rd.fail(QStringLiteral("format"), QStringLiteral("ожидается \"%1\"").arg(kFormat));
        return std::nullopt;
    }
    if (top.contains(QStringLiteral("version")) && top.value(QStringLiteral("version")) != QJsonValue(kFormatVersion)) {
        rd.fail(QStringLiteral("version"), QStringLiteral("поддерживается версия %1").arg(kFormatVersion));
        return std::nullopt;
    }
    const QJsonValue list = top.value(QStringLiteral("objects"));
    if (!list.isArray()) {
        rd.fail(QStringLiteral("objects"), QStringLiteral("ожидается массив"));
        return std::nullopt;
    }
    const QJsonArray a = list.toArray();
    for (qsizetype i = 0; i < a.size(); ++i) {
        auto r = ObjectFromJson(a.at(i), QStringLiteral("objects[%1]").arg(i), refusal);
        if (!r)
            return std::nullopt;
        out << *r;
    }
    return out;
}

} // namespace lavron3::cli
