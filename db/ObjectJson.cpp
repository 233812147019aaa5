#include "ObjectJson.h"

#include "model/EventNames.h"
#include "model/ObjectName.h"
#include "model/PanelValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace lavron3 {

namespace {

const QString kFormat = QStringLiteral("lavron3-objects");
constexpr int kFormatVersion = 1;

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

// ---- JSON ----------------------------------------------------------------------------

QJsonObject ObjectToJson(const ObjectState &r, const std::optional<QString> &firmware)
{
    QJsonObject o;
    o[QStringLiteral("name")] = r.name;
    QJsonObject settings;
    for (Spin s : kTimingSpins)
        settings[SpinInfoOf(s).jsonKey()] = r.timing(s);
    o[QStringLiteral("settings")] = settings;
    // The values as stored stay above; what the panel will hold of those it
    // cannot hold exactly ("ArmDelay": 45 is sent as 44) is said beside them.
    QJsonObject held;
    for (Spin s : kTimingSpins)
        if (PanelHeldValue(s, r.timing(s)) != r.timing(s))
            held[SpinInfoOf(s).jsonKey()] = PanelHeldValue(s, r.timing(s));
    if (!held.isEmpty())
        o[QStringLiteral("inPanel")] = held;
    QJsonObject options;
    for (int c = 0; c < kCheckCount; ++c)
        options[CheckInfoOf(Check(c)).jsonKey()] = r.flag(Check(c));
    o[QStringLiteral("options")] = options;
    QJsonObject zones;
    for (Zone z : kStoredZones)
        zones[ZoneInfoOf(z).jsonKey()] = r.zones[size_t(z)];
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
            p[ZoneInfoOf(Zone(int(Zone::Zone1Close) + z)).jsonKey()] = closingZone(r, z);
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
    // Start from the values the window holds after start-up (the closing
    // events "not used"); every stored one is required below, so none of
    // these reaches the database unchecked.
    KeyTable keyTable;
    ObjectState r;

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
    for (Spin s : kTimingSpins)
        spinNames << SpinInfoOf(s).jsonKey();
    if (!rd.object(o, QStringLiteral("settings"), path, &settings) || !rd.onlyKnown(settings, spinNames, settingsPath))
        return std::nullopt;
    for (size_t i = 0; i < kTimingSpins.size(); ++i) {
        const SpinInfo &info = SpinInfoOf(kTimingSpins[i]);
        int value = 0;
        if (!rd.integer(settings.value(info.jsonKey()), Reader::join(settingsPath, info.jsonKey()),
                        info.min, info.max, &value))
            return std::nullopt;
        r.setTiming(kTimingSpins[i], value);
    }

    // options
    QJsonObject options;
    const QString optionsPath = Reader::join(path, QStringLiteral("options"));
    QStringList checkNames;
    for (int c = 0; c < kCheckCount; ++c)
        checkNames << CheckInfoOf(Check(c)).jsonKey();
    if (!rd.object(o, QStringLiteral("options"), path, &options) || !rd.onlyKnown(options, checkNames, optionsPath))
        return std::nullopt;
    for (int c = 0; c < kCheckCount; ++c) {
        const QString key = CheckInfoOf(Check(c)).jsonKey();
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
        zoneNames << ZoneInfoOf(z).jsonKey();
    if (!rd.object(o, QStringLiteral("zones"), path, &zones) || !rd.onlyKnown(zones, zoneNames, zonesPath))
        return std::nullopt;
    for (Zone z : kStoredZones) {
        const QString key = ZoneInfoOf(z).jsonKey();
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

} // namespace lavron3
