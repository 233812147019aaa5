#pragma once
// The object database: "VavoVedi3_F.dat" beside the executable. It keeps the
// programmer's port number in the general section "Общие" and, for every
// programmed object, the settings last written into its panel, in a section
// named after the object (or after its device number when it has no name).
//
// Every procedure throws the engine's errors (IniError and its kinds); the
// window shows them in an error box and the procedure ends there.

#include "db/ObjectState.h"
#include "db/TSimpleIniFile.h"
#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCollator;
class QCollatorSortKey;

namespace lavron3 {

// An object name that cannot become a section of the file: a character that
// Windows-1251 lacks, or one that would break the file's lines (a line break,
// a NUL, "]").
class ObjectNameError : public IniError
{
public:
    using IniError::IniError;
};

// appDir, with a trailing separator, followed by "VavoVedi3_F.dat".
QString ObjectDatabasePath(const QString &appDir);

// The section of an object: its name in Windows-1251, or the device number
// in decimal when the name is empty. Throws ObjectNameError for a name that
// the file cannot hold as a section of its own.
QByteArray ObjectSectionName(const Settings &settings);
QByteArray ObjectSectionName(const QString &objName, int devNumber);

// True when the file's text holds the section (names match without regard
// to letter case).
bool HasObjectSection(const TSimpleIniFile &ini, QByteArrayView section);
// The section's name as the file keeps it (its letter case), when the file
// holds it.
std::optional<QByteArray> StoredSectionName(const TSimpleIniFile &ini, QByteArrayView section);
// The section of an object saved without a name: its device number in
// decimal ("1" to "32").
QByteArray DeviceSectionName(int devNumber);
// The device number that a section's name stands for: the number whose
// DeviceSectionName it is; nothing for any other name ("05" and "+5" are
// names an object was given, not the window's name of device 5).
std::optional<int> DeviceNumberOfSection(QByteArrayView section);

// Stores every key of an object's section into an open engine, in the order
// of the section's lines (SaveObject's step; the port number is not stored).
void StoreObject(TSimpleIniFile &ini, QByteArrayView section, const Settings &settings, const KeyTable &keys);

// Fetches an object's section from an open engine and applies each value at
// once to the window's settings, in the restore's order (see RestoreClick);
// missing keys give their restore defaults. showKeySlot, when given, is
// called for each slot once read.
void FetchObject(const TSimpleIniFile &ini, QByteArrayView section, Settings &settings, KeyTable &keys,
                 const std::function<void(int)> &showKeySlot = {});
// The 32 key slots of an object's section alone.
void FetchKeySlots(const TSimpleIniFile &ini, QByteArrayView section, KeyTable &keys);

// The port number stored in "Общие" (default 1, also when there is no
// file), without writing anything.
int FetchStoredPort(const QString &dbPath);

// Start-up: the port number stored in "Общие" (default 1), written back at
// once, so that every start-up writes the file and creates it when missing.
int ReadStoredPort(const QString &dbPath);

// The object list as collated last, kept by its owner (the window) between
// one listing and the next. Collating the names (ICU sort keys in the
// user's locale) costs several times reading the whole file, so each name's
// key is computed once: a file that gained sections at its end (a new
// object saved) or lost them there only inserts or drops those names; any
// other change, or another locale, collates afresh. The result is always
// the list a fresh collation gives.
class ObjectListCache
{
public:
    ObjectListCache();
    ~ObjectListCache();
    ObjectListCache(const ObjectListCache &) = delete;
    ObjectListCache &operator=(const ObjectListCache &) = delete;
    // A cache made on another thread (a sync's) is handed over whole.
    ObjectListCache(ObjectListCache &&);
    ObjectListCache &operator=(ObjectListCache &&);

    // The listed names of the header lines ("[name]", in file order), in
    // the list's order.
    QStringList names(const std::vector<QByteArrayView> &headers);
    // The same, collated afresh and kept nowhere; with order, also the index
    // of each listed name's header line.
    static QStringList collate(const std::vector<QByteArrayView> &headers, std::vector<qsizetype> *order = nullptr);

private:
    struct Entry;
    Entry entryOf(qsizetype index, QByteArrayView header, QString *name) const;
    static bool sortsBefore(const Entry &a, const Entry &b);
    void insert(qsizetype index, QByteArrayView header);
    bool extends(const std::vector<QByteArrayView> &headers);
    void rebuild(const std::vector<QByteArrayView> &headers, const QLocale &locale);

    QLocale m_locale;
    std::unique_ptr<QCollator> m_collator;
    std::vector<QByteArray> m_headers;   // every header line, in file order
    std::vector<Entry> m_entries;        // the listed names' keys, in list order
    QStringList m_names;                 // the list, in its order
    bool m_keepHeaders = true;
};

// Fills the object list of settings (the list of ObjName) with the names of
// the stored objects, in the locale's alphabetical order of their header
// lines ("[name]", brackets included) without regard to letter case.
// Sections whose name begins with "Общие" are not listed. The typed ObjName
// text is kept. No file: the list is empty. With a cache, only what changed
// since the list it holds is collated; without one, every name.
void LoadObjectList(Settings &settings, const QString &dbPath, ObjectListCache *cache = nullptr);
// The same names without a window: those LoadObjectList lists (none when
// there is no file). Throws when the file cannot be read.
QStringList StoredObjectNames(const QString &dbPath, ObjectListCache *cache = nullptr);

// One name of the object list, with the index of its header line among
// the engine's HeaderLines().
struct ListedObject
{
    QString name;
    qsizetype header = -1;
};

// Whether the object list holds the name of a header line: every one but
// "Общие" and those that begin with it.
bool IsListedHeader(QByteArrayView header);

// The object list of the file an engine holds, as LoadObjectList lists it.
// With include (called with the index of a header line), only the names of
// the header lines it accepts: each in the place it has in the whole list.
std::vector<ListedObject> ListObjects(const TSimpleIniFile &ini, const std::function<bool(qsizetype)> &include = {});

// Whether a save stores the port number in "Общие" (the window: always) or
// leaves the file's port as it is (lavron3-cli, which never changes it).
enum class PortNumber { Stored, LeftAsItIs };

// Programming: stores the port number and the object's whole section (named
// by ObjName, or by DevNumber when the name is empty), writes the file and
// refreshes the object list (through the cache, when given).
void SaveObject(Settings &settings, const KeyTable &keys, const QString &dbPath, ObjectListCache *cache = nullptr,
                PortNumber port = PortNumber::Stored);

// The restore button: sets the port number stored in "Общие", then applies
// the object's stored settings and key slots, in an order that makes the
// stored values win over the reactions of FireZone3 and WithoutLock. A value
// that is not an integer stops the restore at that key; what was applied
// before it stays. The file is not written.
// showKeySlot, when given, is called for each key slot as soon as it has
// been read.
void RestoreClick(Settings &settings, KeyTable &keys, const QString &dbPath,
                  const std::function<void(int)> &showKeySlot = {});

// ---- one object's section as values (history, rollback, report) -------------

// Stores every key of the object's section from the values, in the order and
// the text that a save uses (StoreObject stores the window's values this way).
void StoreObjectState(TSimpleIniFile &ini, QByteArrayView section, const ObjectState &state);

// The object's section as a restore would apply it, read straight into
// values (no settings object, no window): a missing key gives its restore
// default, a value outside a field's range is clamped, an event index
// outside 0..255 is no selection; the closing events are "not used". The
// name is the section's name in the letter case of the file; the device
// number is the section's when DeviceNumberOfSection gives one, otherwise
// the field's start-up value. Throws the engine's errors (a value that is
// not an integer).
ObjectState ReadObjectState(const TSimpleIniFile &ini, QByteArrayView section);
// The same from the file (which it opens and closes); also throws when the
// file cannot be read.
ObjectState FetchObjectState(const QString &dbPath, QByteArrayView section);
// True when the file has the section.
bool ObjectIsStored(const QString &dbPath, QByteArrayView section);

// Stores the state as the object's section and writes the file; the port
// number and every other section stay as they are.
void StoreObjectVersion(const QString &dbPath, QByteArrayView section, const ObjectState &state);

} // namespace lavron3
