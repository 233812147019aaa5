#include "ObjectDatabase.h"

#include "model/Cp1251.h"
#include "model/Hex.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <memory>
#include <array>
#include <vector>

namespace lavron3 {

namespace {

QByteArray cp(const QString &text)
{
    return *ToCp1251(text);  // every key text of this file is Windows-1251
}

// The keys of the file in Windows-1251, each taken once from the fields'
// table.
struct Keys
{
    QByteArray general = cp(QStringLiteral("Общие"));
    QByteArray comPort = cp(SpinInfoOf(Spin::ComPort).iniKey);
    std::array<QByteArray, kSpinCount> spins;     // by Spin; empty when not stored
    std::array<QByteArray, kCheckCount> checks;   // by Check
    std::array<QByteArray, kZoneCount> zones;     // by Zone; empty when not stored

    std::array<QByteArray, kSlotCount> slotKeys;
    QByteArray emptySlot = QByteArrayLiteral("ffffffffffffffff");
    // The 32 slot keys, fetched together.
    TSimpleIniFile::KeySet slotKeySet{slotKeyList()};

    static std::vector<QByteArray> slotKeyList()
    {
        const QByteArray key = cp(QStringLiteral("Ключ"));
        std::vector<QByteArray> list;
        for (int i = 0; i < kSlotCount; ++i)
            list.push_back(key + QByteArray::number(i + 1));
        return list;
    }

    Keys()
    {
        for (int i = 0; i < kSpinCount; ++i)
            spins[size_t(i)] = cp(SpinInfoOf(Spin(i)).iniKey);
        for (int i = 0; i < kCheckCount; ++i)
            checks[size_t(i)] = cp(CheckInfoOf(Check(i)).iniKey);
        for (int i = 0; i < kZoneCount; ++i)
            zones[size_t(i)] = cp(ZoneInfoOf(Zone(i)).iniKey);
        const std::vector<QByteArray> list = slotKeyList();
        std::copy(list.begin(), list.end(), slotKeys.begin());
    }

    const QByteArray &of(Spin s) const { return spins[size_t(s)]; }
    const QByteArray &of(Check c) const { return checks[size_t(c)]; }
    const QByteArray &of(Zone z) const { return zones[size_t(z)]; }
};

const Keys &keys()
{
    static const Keys k;
    return k;
}

// The port number when the general section lacks it.
qint32 storedPortDefault()
{
    return *SpinInfoOf(Spin::ComPort).restoreDefault;
}

// A key entry: 16 hexadecimal digits, two per byte, from the mark byte
// (byte 7) down to code byte 0.
QByteArray slotEntry(const std::uint8_t *slot)
{
    QByteArray entry(2 * kSlotSize, Qt::Uninitialized);
    char *out = entry.data();
    for (int j = kSlotSize - 1; j >= 0; --j)
        out = WriteHexByte(out, slot[j]);
    return entry;
}

using SlotBytes = std::array<std::uint8_t, kSlotSize>;

// Reads a key entry: the slot's eight bytes. Each pair of the first 16
// characters is read as "$" + pair by the integer rules; a short entry ends
// in a one-digit or an empty pair, and an empty pair fails (the engine's
// error, thrown).
SlotBytes readSlotEntry(QByteArrayView entry)
{
    // The common case, 16 hexadecimal digits, gives what the integer rules
    // give for each "$" + pair; it is read here without them, by a table.
    static const std::array<std::int8_t, 256> hexValue = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        for (int c = 0; c < 10; ++c)
            t[size_t('0' + c)] = std::int8_t(c);
        for (int c = 0; c < 6; ++c) {
            t[size_t('A' + c)] = std::int8_t(10 + c);
            t[size_t('a' + c)] = std::int8_t(10 + c);
        }
        return t;
    }();
    SlotBytes bytes{};
    int bad = -1;
    if (entry.size() >= 2 * kSlotSize) {
        bad = 0;
        for (int j = 0; j < kSlotSize; ++j) {
            const int hi = hexValue[static_cast<unsigned char>(entry[2 * j])];
            const int lo = hexValue[static_cast<unsigned char>(entry[2 * j + 1])];
            bad |= hi | lo;   // negative when either is not a digit
            bytes[size_t(kSlotSize - 1 - j)] = std::uint8_t(hi * 16 + lo);
        }
    }
    if (bad < 0) {
        for (int j = 0; j < kSlotSize; ++j) {
            QByteArray pair = QByteArrayLiteral("$");
            if (2 * j < entry.size())
                pair += entry.sliced(2 * j, std::min<qsizetype>(2, entry.size() - 2 * j));
            bytes[size_t(kSlotSize - 1 - j)] = std::uint8_t(TSimpleIniFile::toInteger(pair) & 0xFF);
        }
    }
    return bytes;
}

// Fetches an object's section in the restore's order, handing each value
// to the sink as soon as it is read: the six timings, the flags up to
// FireZone3, the three opening events, the last two flags, the 32 key
// entries. A value that is not an integer throws there, with everything
// before it handed over. A missing key gives its restore default.
template <typename Sink>
void fetchInRestoreOrder(const TSimpleIniFile &ini, QByteArrayView section, Sink &sink)
{
    const Keys &k = keys();
    for (Spin s : kTimingSpins)
        sink.spin(s, ini.FetchNumber(section, k.of(s), *SpinInfoOf(s).restoreDefault));
    // FireZone3 comes before the zone 3 list and before AtHomeAlone and
    // SilentAlarm3, WithoutLock before the key slots: in the window the
    // stored values win over the reactions these two boxes run when their
    // state changes.
    constexpr int kChecksBeforeZones = int(Check::FireZone3) + 1;
    for (int c = 0; c < kChecksBeforeZones; ++c)
        sink.check(Check(c), ini.FetchFlag(section, k.of(Check(c)), CheckInfoOf(Check(c)).restoreDefault));
    for (Zone z : kStoredZones)
        sink.zone(z, ini.FetchNumber(section, k.of(z), *ZoneInfoOf(z).restoreDefault));
    for (int c = kChecksBeforeZones; c < kCheckCount; ++c)
        sink.check(Check(c), ini.FetchFlag(section, k.of(Check(c)), CheckInfoOf(Check(c)).restoreDefault));
    std::array<QByteArrayView, kSlotCount> entries;
    ini.fetchTexts(section, k.slotKeySet, k.emptySlot, entries.data());
    for (int i = 0; i < kSlotCount; ++i)
        sink.slot(i, readSlotEntry(entries[size_t(i)]));
}

// The restore into the window: each value set as the program sets it.
struct WindowSink
{
    Settings &settings;
    KeyTable &table;
    const std::function<void(int)> &showKeySlot;

    void spin(Spin s, qint32 v) { settings.setValue(s, v); }
    void check(Check c, bool on) { settings.setChecked(c, on); }
    void zone(Zone z, qint32 index) { settings.setZoneIndex(z, index); }
    void slot(int i, const SlotBytes &bytes)
    {
        table.putKey(i, bytes.data(), bytes[kMarkByte]);
        if (showKeySlot)
            showKeySlot(i);
    }
};

// The same values as plain values, with the rules the window applies to
// what the program sets: a number clamped to its field, an index outside
// 0..255 no selection, a slot's bytes as read.
struct StateSink
{
    ObjectState &state;

    void spin(Spin s, qint32 v) { state.setTiming(s, SpinInfoOf(s).clamp(v)); }
    void check(Check c, bool on) { state.flags[size_t(c)] = on; }
    void zone(Zone z, qint32 index) { state.zones[size_t(z)] = ZoneIndexOf(index); }
    void slot(int i, const SlotBytes &bytes) { std::copy(bytes.begin(), bytes.end(), state.keySlots.begin() + i * kSlotSize); }
};

// A name that the file could not hold as a section of its own.
void checkStorableName(const QByteArray &section)
{
    for (char c : section)
        if (c == '\r' || c == '\n' || c == '\0' || c == ']')
            throw ObjectNameError(QStringLiteral("Недопустимый символ в имени объекта"));
}

// The section name in Windows-1251 (the device number when the name is
// empty); a character the code page lacks is refused.
QByteArray sectionBytes(const QString &name, int devNumber)
{
    if (name.isEmpty())
        return DeviceSectionName(devNumber);
    qsizetype bad = -1;
    const std::optional<QByteArray> bytes = ToCp1251(name, &bad);
    if (!bytes)
        throw ObjectNameError(
            QStringLiteral("Имя объекта содержит символ «%1», которого нет в кодировке Windows-1251")
                .arg(name.at(bad)));
    return *bytes;
}

} // namespace

// ---- the object list ---------------------------------------------------------------

struct ObjectListCache::Entry
{
    qsizetype index;   // of the header line in the file
    QCollatorSortKey key;
    QString folded;    // the header line case-folded: what the key is made of
};

ObjectListCache::ObjectListCache() = default;
ObjectListCache::~ObjectListCache() = default;
ObjectListCache::ObjectListCache(ObjectListCache &&) = default;
ObjectListCache &ObjectListCache::operator=(ObjectListCache &&) = default;

QStringList ObjectListCache::names(const std::vector<QByteArrayView> &headers)
{
    const QLocale locale;
    if (!m_collator || m_locale != locale || !extends(headers))
        rebuild(headers, locale);
    return m_names;
}

bool IsListedHeader(QByteArrayView header)
{
    static const QByteArray generalPrefix = QByteArrayLiteral("[") + keys().general;
    return !header.startsWith(generalPrefix);
}

namespace {

// Each byte's character and the case-folded form of it. Folding a text is
// folding each of its characters, so a header line is decoded and folded in
// one pass; a byte whose folded form is not one character (none of this
// code page) sends the text through QString's own folding.
struct FoldTable
{
    std::array<char16_t, 256> plain{};
    std::array<char16_t, 256> folded{};
    bool complete = true;

    FoldTable()
    {
        for (int b = 0; b < 256; ++b) {
            const QChar c = Cp1251Char(static_cast<unsigned char>(b));
            const QString f = QString(c).toCaseFolded();
            plain[size_t(b)] = c.unicode();
            folded[size_t(b)] = f.size() == 1 ? f.at(0).unicode() : 0;
            complete = complete && f.size() == 1;
        }
    }
};

const FoldTable &foldTable()
{
    static const FoldTable table;
    return table;
}

// The name between the brackets of a header line, and the whole line
// case-folded: the text that sorts. Folded first because the C locale's
// collator would otherwise tell the letter cases apart (the others ignore
// case anyway).
void decodeHeader(QByteArrayView header, QString *name, QString *folded)
{
    const FoldTable &t = foldTable();
    const qsizetype n = header.size();
    *name = QString(n - 2, Qt::Uninitialized);
    *folded = QString(n, Qt::Uninitialized);
    QChar *out = name->data();
    QChar *fout = folded->data();
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(header[i]);
        if (i > 0 && i < n - 1)
            out[i - 1] = QChar(t.plain[b]);
        fout[i] = QChar(t.folded[b]);
    }
    if (!t.complete)
        *folded = (QLatin1Char('[') + *name + QLatin1Char(']')).toCaseFolded();
}

} // namespace

ObjectListCache::Entry ObjectListCache::entryOf(qsizetype index, QByteArrayView header, QString *name) const
{
    // The whole header line, brackets included, is what sorts.
    QString folded;
    decodeHeader(header, name, &folded);
    QCollatorSortKey key = m_collator->sortKey(folded);
    return Entry{index, std::move(key), std::move(folded)};
}

// Whether a sorts before b. Names equal without regard to case never do, so
// they keep their order in the file; their keys alone would not always say
// so: Qt 6.4's sort keys on Windows fill only half of their buffer, and two
// keys of one text can differ in the rest.
bool ObjectListCache::sortsBefore(const Entry &a, const Entry &b)
{
    return a.key.compare(b.key) < 0 && a.folded != b.folded;
}

// A name goes after every equal one already listed.
void ObjectListCache::insert(qsizetype index, QByteArrayView header)
{
    QString name;
    Entry e = entryOf(index, header, &name);
    const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), e, sortsBefore);
    m_names.insert(qsizetype(at - m_entries.begin()), name);
    m_entries.insert(at, std::move(e));
}

// Whether the headers are the kept ones with lines added or taken away at
// the end; if so, the list is brought up to date.
bool ObjectListCache::extends(const std::vector<QByteArrayView> &headers)
{
    const size_t common = std::min(headers.size(), m_headers.size());
    for (size_t i = 0; i < common; ++i)
        if (headers[i] != QByteArrayView(m_headers[i]))
            return false;
    if (headers.size() < m_headers.size()) {
        for (size_t i = m_entries.size(); i-- > 0;) {
            if (size_t(m_entries[i].index) >= headers.size()) {
                m_entries.erase(m_entries.begin() + qsizetype(i));
                m_names.removeAt(qsizetype(i));
            }
        }
        m_headers.resize(headers.size());
    }
    for (size_t i = m_headers.size(); i < headers.size(); ++i) {
        m_headers.push_back(headers[i].toByteArray());
        if (IsListedHeader(headers[i]))
            insert(qsizetype(i), headers[i]);
    }
    return true;
}

QStringList ObjectListCache::collate(const std::vector<QByteArrayView> &headers, std::vector<qsizetype> *order)
{
    ObjectListCache once;
    once.m_keepHeaders = false;
    once.rebuild(headers, QLocale());
    if (order) {
        order->clear();
        order->reserve(once.m_entries.size());
        for (const Entry &e : once.m_entries)
            order->push_back(e.index);
    }
    return once.m_names;
}

void ObjectListCache::rebuild(const std::vector<QByteArrayView> &headers, const QLocale &locale)
{
    m_locale = locale;
    m_collator = std::make_unique<QCollator>(locale);
    m_collator->setCaseSensitivity(Qt::CaseInsensitive);
    m_headers.clear();
    m_entries.clear();
    if (m_keepHeaders)
        m_headers.reserve(headers.size());
    m_entries.reserve(headers.size());
    QStringList names;
    names.reserve(qsizetype(headers.size()));
    for (size_t i = 0; i < headers.size(); ++i) {
        if (m_keepHeaders)
            m_headers.push_back(headers[i].toByteArray());
        if (!IsListedHeader(headers[i]))
            continue;
        QString name;
        m_entries.push_back(entryOf(qsizetype(i), headers[i], &name));
        names.append(std::move(name));
    }
    std::vector<size_t> order(m_entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return sortsBefore(m_entries[a], m_entries[b]);
    });
    std::vector<Entry> sorted;
    sorted.reserve(m_entries.size());
    m_names.clear();
    m_names.reserve(names.size());
    for (size_t i : order) {
        sorted.push_back(std::move(m_entries[i]));
        m_names.append(names[qsizetype(i)]);
    }
    m_entries = std::move(sorted);
}

namespace {

QStringList objectNames(const std::vector<QByteArrayView> &headers, ObjectListCache *cache)
{
    if (cache)
        return cache->names(headers);
    return ObjectListCache::collate(headers);
}

} // namespace

QByteArray ObjectSectionName(const QString &name, int devNumber)
{
    QByteArray section = sectionBytes(name, devNumber);
    checkStorableName(section);
    return section;
}

QByteArray ObjectSectionName(const Settings &settings)
{
    return ObjectSectionName(settings.objName(), settings.value(Spin::DevNumber));
}

bool HasObjectSection(const TSimpleIniFile &ini, QByteArrayView section)
{
    return StoredSectionName(ini, section).has_value();
}

std::optional<QByteArray> StoredSectionName(const TSimpleIniFile &ini, QByteArrayView section)
{
    for (QByteArrayView header : ini.headerLines()) {
        const QByteArrayView inner = header.sliced(1, header.size() - 2);
        if (TSimpleIniFile::equalIgnoringCase(inner, section))
            return inner.toByteArray();
    }
    return std::nullopt;
}

QByteArray DeviceSectionName(int devNumber)
{
    return QByteArray::number(devNumber);
}

std::optional<int> DeviceNumberOfSection(QByteArrayView section)
{
    // The names DeviceSectionName gives a device number of the field's
    // range, and no other: "05", "+5" or " 5" name an object.
    const SpinInfo &dev = SpinInfoOf(Spin::DevNumber);
    bool numeric = false;
    const int n = section.toByteArray().toInt(&numeric);
    if (numeric && n >= dev.min && n <= dev.max && DeviceSectionName(n) == section)
        return n;
    return std::nullopt;
}

void StoreObject(TSimpleIniFile &ini, QByteArrayView section, const Settings &s, const KeyTable &table)
{
    StoreObjectState(ini, section, ObjectState::capture(s, table));
}

void StoreObjectState(TSimpleIniFile &ini, QByteArrayView section, const ObjectState &state)
{
    // The line order of a section that a save creates: the timings, the
    // opening events, the flags, the key slots.
    const Keys &k = keys();
    for (Spin s : kTimingSpins)
        ini.StoreNumber(section, k.of(s), state.timing(s));
    for (Zone z : kStoredZones)
        ini.StoreNumber(section, k.of(z), state.zone(z));
    for (int c = 0; c < kCheckCount; ++c)
        ini.StoreFlag(section, k.of(Check(c)), state.flag(Check(c)));
    for (int i = 0; i < kSlotCount; ++i)
        ini.StoreText(section, k.slotKeys[size_t(i)], slotEntry(state.slot(i)));
}

void FetchObject(const TSimpleIniFile &ini, QByteArrayView section, Settings &s, KeyTable &table,
                 const std::function<void(int)> &showKeySlot)
{
    // Each value is applied as soon as it is read, so a value that is not an
    // integer stops the restore with everything before it in place.
    WindowSink sink{s, table, showKeySlot};
    fetchInRestoreOrder(ini, section, sink);
}

ObjectState ReadObjectState(const TSimpleIniFile &ini, QByteArrayView section)
{
    // The closing lists, which the file does not hold, stay "not used" as
    // after the window's start-up (a list with no selection would go to the
    // panel as event code 0xFE).
    ObjectState state;
    StateSink sink{state};
    fetchInRestoreOrder(ini, section, sink);
    const QByteArray stored = StoredSectionName(ini, section).value_or(section.toByteArray());
    state.name = FromCp1251(stored);
    state.devNumber = DeviceNumberOfSection(stored).value_or(SpinInfoOf(Spin::DevNumber).windowDefault);
    return state;
}

void FetchKeySlots(const TSimpleIniFile &ini, QByteArrayView section, KeyTable &table)
{
    const Keys &k = keys();
    std::array<QByteArrayView, kSlotCount> entries;
    ini.fetchTexts(section, k.slotKeySet, k.emptySlot, entries.data());
    for (int i = 0; i < kSlotCount; ++i) {
        const SlotBytes bytes = readSlotEntry(entries[size_t(i)]);
        table.putKey(i, bytes.data(), bytes[kMarkByte]);
    }
}

QString ObjectDatabasePath(const QString &appDir)
{
    QString path = appDir;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    return path + QStringLiteral("VavoVedi3_F.dat");
}

int FetchStoredPort(const QString &dbPath)
{
    const Keys &k = keys();
    return TSimpleIniFile::Open(dbPath)->FetchNumber(k.general, k.comPort, storedPortDefault());
}

int ReadStoredPort(const QString &dbPath)
{
    const Keys &k = keys();
    auto ini = TSimpleIniFile::Open(dbPath);
    const qint32 port = ini->FetchNumber(k.general, k.comPort, storedPortDefault());
    ini->StoreNumber(k.general, k.comPort, port);
    ini->Close();
    return port;
}

QStringList StoredObjectNames(const QString &dbPath, ObjectListCache *cache)
{
    QByteArray data;
    if (!TSimpleIniFile::ReadFile(dbPath, &data))
        return {};
    std::vector<QByteArrayView> headers;
    TSimpleIniFile::findHeaderLines(data, &headers);
    return objectNames(headers, cache);
}

void LoadObjectList(Settings &settings, const QString &dbPath, ObjectListCache *cache)
{
    // The typed ObjName text is a separate value and is left as it is.
    try {
        settings.setObjectList(StoredObjectNames(dbPath, cache));
    } catch (...) {
        settings.setObjectList({});
        throw;
    }
}

std::vector<ListedObject> ListObjects(const TSimpleIniFile &ini, const std::function<bool(qsizetype)> &include)
{
    const std::vector<QByteArrayView> all = ini.headerLines();
    // Collating a part of the headers in file order gives those names in the
    // order the whole list has them: ties keep the file order either way.
    std::vector<QByteArrayView> headers;
    std::vector<qsizetype> indexes;
    headers.reserve(all.size());
    indexes.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        if (include && !include(qsizetype(i)))
            continue;
        headers.push_back(all[i]);
        indexes.push_back(qsizetype(i));
    }
    std::vector<qsizetype> order;
    const QStringList names = ObjectListCache::collate(headers, &order);
    std::vector<ListedObject> listed;
    listed.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        listed.push_back(ListedObject{names.at(qsizetype(i)), indexes[size_t(order[i])]});
    return listed;
}

void SaveObject(Settings &settings, const KeyTable &table, const QString &dbPath, ObjectListCache *cache,
                PortNumber port)
{
    const Keys &k = keys();
    const QByteArray section = ObjectSectionName(settings);

    auto ini = TSimpleIniFile::Open(dbPath);
    if (port == PortNumber::Stored)
        ini->StoreNumber(k.general, k.comPort, settings.value(Spin::ComPort));
    StoreObject(*ini, section, settings, table);
    // The list of the file as it is about to be written: its header lines
    // are the sections in memory, so the file need not be read once more.
    const QStringList names = objectNames(ini->headerLines(), cache);
    ini->Close();

    settings.setObjectList(names);
}

void RestoreClick(Settings &settings, KeyTable &table, const QString &dbPath,
                  const std::function<void(int)> &showKeySlot)
{
    const Keys &k = keys();
    // The name is taken before anything changes: a name the file cannot hold
    // ends the restore with nothing applied.
    const QByteArray section = sectionBytes(settings.objName(), settings.value(Spin::DevNumber));

    auto ini = TSimpleIniFile::Open(dbPath);

    // A changed port restarts the link and reruns start-up (which writes the
    // file through its own instance) before the restore goes on.
    settings.setValue(Spin::ComPort, ini->FetchNumber(k.general, k.comPort, storedPortDefault()));
    FetchObject(*ini, section, settings, table, showKeySlot);

    ini->Close();  // nothing was stored: the file is not written
}

ObjectState FetchObjectState(const QString &dbPath, QByteArrayView section)
{
    auto ini = TSimpleIniFile::Open(dbPath);
    ObjectState state = ReadObjectState(*ini, section);
    ini->Close();
    return state;
}

bool ObjectIsStored(const QString &dbPath, QByteArrayView section)
{
    auto ini = TSimpleIniFile::Open(dbPath);
    const bool stored = HasObjectSection(*ini, section);
    ini->Close();
    return stored;
}

void StoreObjectVersion(const QString &dbPath, QByteArrayView section, const ObjectState &state)
{
    checkStorableName(section.toByteArray());
    auto ini = TSimpleIniFile::Open(dbPath);
    StoreObjectState(*ini, section, state);
    ini->Close();
}

} // namespace lavron3
