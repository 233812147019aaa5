/*
 * Converts objects between ObjectState and JSON in both directions. ObjectsToJson wraps each
 * object's form in a document carrying kFormat and kFormatVersion. ObjectsFromJson takes either
 * that wrapper or one bare object and passes each object to ObjectFromJson. ObjectFromJson drives
 * an ObjectReader through the unknown-key check, name, settings, options, zones, keys and extras,
 * in that order, stopping at the first failure. Every step reports through Reader::fail into the
 * caller's one JsonRefusal, and field paths are built by lambdas only when a refusal needs them.
 */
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

// On import these are checked only when the wrapper gives them; a different value refuses the
// whole file.
const QString kFormat = QStringLiteral("lavron3-objects");
constexpr int kFormatVersion = 1;

// The closing event of zone z (0..2).
int closingZone(const ObjectState &o, int z)
{
    // Relies on the closing events of the three zones being consecutive enumerators starting at
    // Zone1Close, so z = 2 reads zones[Zone1Close + 2].
    return o.zones[size_t(int(Zone::Zone1Close) + z)];
}

} // namespace

bool ParseKeyCode(const QString &text, std::array<std::uint8_t, kCodeBytes> *code)
{
    // Hexadecimal digits only, blanks between them ignored: 14 digits, byte
    // 6 first.
    std::array<std::uint8_t, kCodeBytes> bytes{};
    // Digit n is written into bytes[kCodeBytes - 1 - n/2], so the first pair fills the last byte:
    // "07 E6 ..." puts 0x07 into bytes[6] and 0xE6 into bytes[5].
    int digits = 0;
    for (QChar c : text) {
        if (c == QLatin1Char(' '))
            continue;
        // isDigit is also true for non-ASCII digits; the < 0x80 test confines digits to '0'..'9'.
        // Letters a–f are accepted in either case.
        const int v = c.isDigit() && c.unicode() < 0x80 ? c.unicode() - '0'
                      : (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ? c.unicode() - 'a' + 10
                      : (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ? c.unicode() - 'A' + 10
                                                                         : -1;
        // Any other character refuses, tabs included, since only the plain space is skipped. A
        // digit beyond the 14th refuses before it is written, so the index never goes below 0.
        if (v < 0 || digits == 2 * kCodeBytes)
            return false;
        std::uint8_t &b = bytes[size_t(kCodeBytes - 1 - digits / 2)];
        // The first digit of each pair ends up as the high nibble: '0' then '7' gives 0x00, then
        // 0x07.
        b = std::uint8_t(b << 4 | v);
        ++digits;
    }
    // A code with too few digits refuses. On every refusal *code is left untouched, because the
    // digits go into a local array.
    if (digits != 2 * kCodeBytes)
        return false;
    *code = bytes;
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
    // inPanel appears only when at least one timing differs from what the panel can hold.
    // ObjectFromJson accepts it without reading its values.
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
    // Every slot is listed, empty ones included, numbered from 1 as the import expects.
    for (int s = 0; s < kSlotCount; ++s) {
        QJsonObject k;
        k[QStringLiteral("slot")] = s + 1;
        k[QStringLiteral("code")] = KeyCodeText(r.slot(s), QString());
        k[QStringLiteral("mark")] = r.mark(s);
        keys.append(k);
    }
    o[QStringLiteral("keys")] = keys;
    // Only a caller that passes firmware gets "panel". ObjectsToJson passes none, so export files
    // never carry it.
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

// Holds where failures go. fail returns false so that checks chain as "return fail(...)". With a
// null refusal, failures still return false but record nothing. Since each chain stops at its
// first failure, the refusal holds that first failure.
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
        return onlyKnownAt(o, allowed, [&] { return path; });
    }
    // The same, the path made only for a refusal (a read that passes makes
    // no text of its own).
    template <typename PathOf>
    bool onlyKnownAt(const QJsonObject &o, const QStringList &allowed, PathOf pathOf)
    {
        // As many of the allowed keys as o has keys: none is unknown. (Asking
        // for each allowed key makes no text; listing o's keys makes one per
        // key, and a download checks tens of thousands of objects.)
        qsizetype known = 0;
        // JSON object keys are unique, so when the count of allowed keys present equals the
        // object's size, no key is unknown. Example: an object with name and foo counts 1 against
        // a size of 2, and the loop below then names foo.
        for (const QString &key : allowed)
            known += o.contains(key) ? 1 : 0;
        if (known == o.size())
            return true;
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!allowed.contains(it.key()))
                return fail(join(pathOf(), it.key()), QStringLiteral("неизвестное поле"));
        return true;
    }

    bool object(const QJsonObject &parent, const QString &key, const QString &path, QJsonObject *out)
    {
        // A missing key gives Undefined and a JSON null gives Null, so null is refused as
        // "ожидается объект" rather than as missing.
        const QJsonValue v = parent.value(key);
        if (v.isUndefined())
            return fail(join(path, key), QStringLiteral("поле отсутствует"));
        if (!v.isObject())
            return fail(join(path, key), QStringLiteral("ожидается объект"));
        *out = v.toObject();
        return true;
    }

    // A whole number in [min, max]; the field's path made only for a refusal.
    template <typename FieldOf>
    bool integer(const QJsonValue &v, FieldOf field, int min, int max, int *out)
    {
        // JSON numbers arrive as doubles: 3.5 is refused, while 1e3 passes as 1000. Once d lies
        // within [min, max], int(d) is exact.
        if (v.isUndefined())
            return fail(field(), QStringLiteral("поле отсутствует"));
        if (!v.isDouble())
            return fail(field(), QStringLiteral("ожидается целое число"));
        const double d = v.toDouble();
        if (d != std::floor(d))
            return fail(field(), QStringLiteral("ожидается целое число"));
        if (d < min || d > max)
            return fail(field(), QStringLiteral("%1 вне диапазона %2…%3").arg(d, 0, 'g', 12).arg(min).arg(max));
        *out = int(d);
        return true;
    }

    static QString join(const QString &path, const QString &key)
    {
        // An empty path gives the bare key, so a single-object import refuses "name" while a list
        // refuses "objects[0].name".
        return path.isEmpty() ? key : path + QLatin1Char('.') + key;
    }

private:
    JsonRefusal *m_refusal;
};

// One object read field by field, in the order of its JSON form; each step
// refuses with the path of the field that is wrong.
class ObjectReader : public Reader
{
public:
    // Keeps references to o and path, so the reader must not outlive them. ObjectFromJson keeps
    // both alive for the reader's whole use.
    ObjectReader(const QJsonObject &o, const QString &path, JsonRefusal *refusal)
        : Reader(refusal), m_o(o), m_path(path) {}

    bool topLevel()
    {
        // Checked before any field, so an unknown key is reported ahead of any wrong value.
        return onlyKnown(m_o, {QStringLiteral("name"), QStringLiteral("settings"), QStringLiteral("options"),
                               QStringLiteral("zones"), QStringLiteral("keys"), QStringLiteral("panel"),
                               QStringLiteral("inPanel")}, m_path);
    }

    bool name(ObjectState &r)
    {
        // Empty names are refused before CheckObjectName, whose own refusal text is passed on when
        // it yields no bytes.
        const QString field = join(m_path, QStringLiteral("name"));
        const QJsonValue name = m_o.value(QStringLiteral("name"));
        if (name.isUndefined())
            return fail(field, QStringLiteral("поле отсутствует"));
        if (!name.isString())
            return fail(field, QStringLiteral("ожидается строка"));
        r.name = name.toString();
        if (r.name.isEmpty())
            return fail(field, QStringLiteral("пустое имя"));
        const CheckedObjectName checked = CheckObjectName(r.name);
        if (!checked.bytes)
            return fail(field, checked.refusal);
        return true;
    }

    bool settings(ObjectState &r)
    {
        // The lists of allowed keys are built once, on first call, from the same key tables the
        // export uses.
        static const QStringList names = [] {
            QStringList n;
            for (Spin s : kTimingSpins)
                n << SpinInfoOf(s).jsonKey();
            return n;
        }();
        QJsonObject settings;
        QString at;
        if (!section(QStringLiteral("settings"), names, &settings, &at))
            return false;
        for (Spin s : kTimingSpins) {
            const SpinInfo &info = SpinInfoOf(s);
            int value = 0;
            const QString key = info.jsonKey();
            // Every timing is required and range-checked against its SpinInfo min and max.
            if (!integer(settings.value(key), [&] { return join(at, key); }, info.min, info.max, &value))
                return false;
            r.setTiming(s, value);
        }
        return true;
    }

    bool options(ObjectState &r)
    {
        static const QStringList names = [] {
            QStringList n;
            for (int c = 0; c < kCheckCount; ++c)
                n << CheckInfoOf(Check(c)).jsonKey();
            return n;
        }();
        QJsonObject options;
        QString at;
        if (!section(QStringLiteral("options"), names, &options, &at))
            return false;
        for (int c = 0; c < kCheckCount; ++c) {
            const QString key = CheckInfoOf(Check(c)).jsonKey();
            const QJsonValue f = options.value(key);
            if (f.isUndefined())
                return fail(join(at, key), QStringLiteral("поле отсутствует"));
            if (!f.isBool())
                return fail(join(at, key), QStringLiteral("ожидается true или false"));
            r.flags[size_t(c)] = f.toBool();
        }
        return true;
    }

    // An event index each, or -1 for a list with no selection.
    bool zones(ObjectState &r)
    {
        static const QStringList names = [] {
            QStringList n;
            for (Zone z : kStoredZones)
                n << ZoneInfoOf(z).jsonKey();
            return n;
        }();
        QJsonObject zones;
        QString at;
        if (!section(QStringLiteral("zones"), names, &zones, &at))
            return false;
        for (Zone z : kStoredZones) {
            const QString key = ZoneInfoOf(z).jsonKey();
            // The value is written straight into r. A later failure discards r, so a partial write
            // never escapes.
            if (!integer(zones.value(key), [&] { return join(at, key); }, -1, kEventCount - 1, &r.zones[size_t(z)]))
                return false;
        }
        return true;
    }

    // Slots not given stay empty (every byte 0xFF).
    bool keys(KeyTable &table)
    {
        // A missing "keys" is allowed and leaves the table as constructed. A present non-array is
        // refused, and an empty array stores nothing.
        const QString at = join(m_path, QStringLiteral("keys"));
        const QJsonValue keys = m_o.value(QStringLiteral("keys"));
        if (keys.isUndefined())
            return true;
        if (!keys.isArray())
            return fail(at, QStringLiteral("ожидается массив"));
        // Remembers the slots already given so a repeated slot is refused; the entries may come in
        // any order.
        std::array<bool, kSlotCount> seen{};
        const QJsonArray list = keys.toArray();
        for (qsizetype i = 0; i < list.size(); ++i)
            if (!key(list.at(i), [&] { return QStringLiteral("%1[%2]").arg(at).arg(i); }, seen, table))
                return false;
        return true;
    }

    // "panel" (the facts of a read-back) and "inPanel" (what the panel
    // holds of the settings) are accepted and not stored: they follow from
    // the rest.
    bool extras()
    {
        // Only the type is checked: any object passes with its content unread, while null or a
        // scalar is refused.
        for (const QString &extra : {QStringLiteral("panel"), QStringLiteral("inPanel")}) {
            const QJsonValue given = m_o.value(extra);
            if (!given.isUndefined() && !given.isObject())
                return fail(join(m_path, extra), QStringLiteral("ожидается объект"));
        }
        return true;
    }

private:
    // The object under key, with no key of its own but the allowed ones.
    bool section(const QString &key, const QStringList &allowed, QJsonObject *out, QString *at)
    {
        *at = join(m_path, key);
        // The && skips the key check when the section is missing or is not an object.
        return object(m_o, key, m_path, out) && onlyKnown(*out, allowed, *at);
    }

    // One key of the list; at() makes its path ("keys[3]") for a refusal.
    template <typename PathOf>
    bool key(const QJsonValue &v, PathOf at, std::array<bool, kSlotCount> &seen, KeyTable &table)
    {
        if (!v.isObject())
            return fail(at(), QStringLiteral("ожидается объект"));
        const QJsonObject k = v.toObject();
        static const QStringList names{QStringLiteral("slot"), QStringLiteral("code"), QStringLiteral("mark")};
        if (!onlyKnownAt(k, names, at))
            return false;
        // Each lambda returned by field builds a path such as "keys[3].slot", and only on a
        // refusal.
        auto field = [&](const QString &name) { return [&at, name] { return join(at(), name); }; };
        int slot = 0, mark = 0;
        if (!integer(k.value(QStringLiteral("slot")), field(QStringLiteral("slot")), 1, kSlotCount, &slot))
            return false;
        // The range check above keeps slot - 1 within seen's bounds.
        if (seen[size_t(slot - 1)])
            return fail(join(at(), QStringLiteral("slot")), QStringLiteral("ячейка %1 указана дважды").arg(slot));
        seen[size_t(slot - 1)] = true;
        // The field order fixes which fault is reported first: a key missing every field is
        // refused for its slot.
        if (!integer(k.value(QStringLiteral("mark")), field(QStringLiteral("mark")), 0, 255, &mark))
            return false;
        const QJsonValue code = k.value(QStringLiteral("code"));
        KeyCode bytes{};
        if (code.isUndefined())
            return fail(join(at(), QStringLiteral("code")), QStringLiteral("поле отсутствует"));
        if (!code.isString() || !ParseKeyCode(code.toString(), &bytes))
            return fail(join(at(), QStringLiteral("code")), QStringLiteral("ожидается код ключа из 14 шестнадцатеричных цифр"));
        // putKey takes a zero-based slot, so the JSON's slot 1 is index 0.
        table.putKey(slot - 1, bytes, std::uint8_t(mark));
        return true;
    }

    const QJsonObject &m_o;
    const QString &m_path;
};

} // namespace

std::optional<ObjectState> ObjectFromJson(const QJsonValue &v, const QString &path, JsonRefusal *refusal)
{
    if (!v.isObject()) {
        // The object's own path names the refusal, for example "objects[2]".
        Reader(refusal).fail(path, QStringLiteral("ожидается объект"));
        return std::nullopt;
    }
    const QJsonObject o = v.toObject();
    ObjectReader rd(o, path, refusal);
    // Start from the values the window holds after start-up (the closing
    // events "not used"); every stored one is required below, so none of
    // these reaches the database unchecked.
    ObjectState r;
    KeyTable keyTable;
    // The steps run in the order of the JSON form and stop at the first failure, which leaves that
    // refusal in place.
    if (!rd.topLevel() || !rd.name(r) || !rd.settings(r) || !rd.options(r) || !rd.zones(r) || !rd.keys(keyTable)
        || !rd.extras())
        return std::nullopt;
    // Keys reach r only after every step has passed. Only the table's first kSlotBytes bytes
    // become the object's key slots.
    std::copy(keyTable.bytes.begin(), keyTable.bytes.begin() + kSlotBytes, r.keySlots.begin());
    return r;
}

std::optional<QList<ObjectState>> ObjectsFromJson(const QByteArray &text, JsonRefusal *refusal)
{
    Reader rd(refusal);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // On a parse error the refusal has an empty field, so text() shows only Qt's message and its
    // byte offset.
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
    // Without "objects" the whole document is read as one object with an empty path, so a refusal
    // reads like "settings.ArmDelay". A document that has "objects" beside object fields is
    // refused by onlyKnown below.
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
    // Both values are compared as JSON values; numbers are doubles, so a version written as 1.0
    // equals 1.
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
    // The first bad object refuses the whole file, and no partial list is returned. An empty array
    // yields an empty list.
    for (qsizetype i = 0; i < a.size(); ++i) {
        auto r = ObjectFromJson(a.at(i), QStringLiteral("objects[%1]").arg(i), refusal);
        if (!r)
            return std::nullopt;
        out << *r;
    }
    return out;
}

} // namespace lavron3
