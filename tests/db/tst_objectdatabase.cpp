// The object database: the stored port, the object list, saving and
// restoring objects on the window's settings and key table.

#include "ui/FormDatabase.h"
#include "TestFiles.h"
#include "TestConfiguration.h"

#include "db/ObjectDiff.h"
#include "model/Cp1251.h"
#include "model/EventNames.h"

#include <QCollator>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace lavron3;
using testfiles::cp;
using testfiles::readBytes;
using testfiles::writeBytes;

namespace {

// Used both to fill the saved object and to check that saving lists it under this exact text; it
// contains "№", which the file's code page can hold.
const QString kName = QStringLiteral("Склад №1");

// The window right after start-up.
void startUp(FormState &f)
{
    // Start-up as the window performs it: the start events are chosen first, then the no-lock
    // reaction runs with no sender, so every later test starts from the same enabled states and
    // marks.
    f.settings().selectStartEvents();
    f.WithoutLockClick(Sender::None);
}

// Writes all 8 bytes of a key slot in one step; byte 7 is the mark and bytes 0..6 the code, as the
// key entries written by a save show: slot {1,2,3,4,5,6,7,1} is saved as "0107060504030201", the
// mark first and then the code bytes from 6 down to 0.
void setSlot(KeyTable &t, int slot, std::array<std::uint8_t, 8> bytes)
{
    std::copy(bytes.begin(), bytes.end(), t.slot(slot));
}

// Copies a slot out of the table into an array, so QCOMPARE can compare two slots by value and
// print them when they differ.
std::array<std::uint8_t, 8> slotBytes(const KeyTable &t, int slot)
{
    // Zero-initialised, so that every byte of the result comes from the slot copy below.
    std::array<std::uint8_t, 8> b{};
    std::copy(t.slot(slot), t.slot(slot) + 8, b.begin());
    return b;
}

// The object of data/saved_object.dat: the limits of the numbers, a zone
// list without a selection (-1) and an odd mark among the keys.
void fillObject(FormState &f)
{
    // Static, so the configuration is built only once, however many tests fill a form from it.
    // Each key row gives a slot index, its seven code bytes and its mark. Slot 2's mark of 7 is
    // neither 0 nor 1, and a restore shows that slot as empty.
    static const testsupport::TestConfiguration saved{
        kName,
        {{Spin::DevNumber, 7}, {Spin::ComPort, 3}, {Spin::GlitchDelay, 480}, {Spin::ArmDelay, 7},
         {Spin::DisarmDelay, 44}, {Spin::IgnoreRepTime, 0}, {Spin::SirenTime, 500}, {Spin::LockTime, 1}},
        {{Check::AC_Check, false}, {Check::OpenWhenDisarm, true}, {Check::Console, true},
         {Check::InverseLock, false}, {Check::SilentArm, true}, {Check::WithoutLock, false},
         {Check::AcciOpenDoor, true}, {Check::DoorBell, true}, {Check::SpectraSim, false},
         {Check::ArmCheckZone1, true}, {Check::FireZone3, false}, {Check::AtHomeAlone, true},
         {Check::SilentAlarm3, true}},
        {{Zone::Zone1Open, 12}, {Zone::Zone2Open, 0}, {Zone::Zone3Open, -1}},
        {{0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 1},
         {1, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}, 0},
         {2, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}, 7}},
    };
    // Writes the values straight into the settings and the key table, so the form holds exactly
    // the object that the fixture file stores.
    testsupport::Apply(saved, f.settings(), f.keyTable());
}

// Every stored setting of two forms, side by side.
void compareStored(const FormState &a, const FormState &b)
{
    // DevNumber is left out because a restore does not touch it; restoreAppliesEveryStoredValue
    // checks that it keeps its earlier value.
    for (Spin s : {Spin::GlitchDelay, Spin::ArmDelay, Spin::DisarmDelay, Spin::IgnoreRepTime,
                   Spin::SirenTime, Spin::LockTime, Spin::ComPort})
        QCOMPARE(a.settings().value(s), b.settings().value(s));
    for (int c = 0; c < kCheckCount; ++c)
        QCOMPARE(a.settings().checked(Check(c)), b.settings().checked(Check(c)));
    for (Zone z : {Zone::Zone1Open, Zone::Zone2Open, Zone::Zone3Open})
        QCOMPARE(a.settings().zoneIndex(z), b.settings().zoneIndex(z));
    // Compares whole slots, marks included, so a mark that is lost between save and restore fails
    // here.
    for (int i = 0; i < kSlotCount; ++i)
        QCOMPARE(slotBytes(a.keyTable(), i), slotBytes(b.keyTable(), i));
}

// Turns an IniError (or a type derived from it) into its message, so a test can compare a failure
// by its text. Any other exception is not caught and leaves the test.
QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const IniError &e) {
        return e.message();
    }
    // A sentinel that no real message matches, so "no error" can be compared like any other
    // result.
    return QStringLiteral("<no error>");
}

} // namespace

class TestObjectDatabase : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> m_dir;
    // The database path inside the current test's temporary folder; init() sets it before every
    // test function.
    QString m_db;

private slots:
    // A section's name stands for a device number only as an unnamed
    // object's save writes it: "1" to "32", nothing else.
    void deviceNumberOfSection_data()
    {
        // Raw bytes as they would stand between the brackets of a header, not decoded text.
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<int>("number");   // 0: none
        QTest::newRow("1") << QByteArray("1") << 1;
        QTest::newRow("32") << QByteArray("32") << 32;
        QTest::newRow("0") << QByteArray("0") << 0;
        QTest::newRow("33") << QByteArray("33") << 0;
        QTest::newRow("99: a name") << QByteArray("99") << 0;
        QTest::newRow("05: a name") << QByteArray("05") << 0;
        QTest::newRow("+5: a name") << QByteArray("+5") << 0;
        QTest::newRow("a name") << cp(QStringLiteral("Склад")) << 0;
        QTest::newRow("5") << QByteArray("5") << 5;
        // The range check must run on the whole number. Narrowing it to a byte first would turn
        // 256 into 0.
        QTest::newRow("256: would wrap to a byte") << QByteArray("256") << 0;
        QTest::newRow("-1") << QByteArray("-1") << 0;
        QTest::newRow("blank before") << QByteArray(" 5") << 0;
        QTest::newRow("blank after") << QByteArray("5 ") << 0;
        QTest::newRow("5.0") << QByteArray("5.0") << 0;
        QTest::newRow("0x5") << QByteArray("0x5") << 0;
        // The file's integer reader accepts "$" hexadecimal, but a section name is matched only in
        // the exact decimal form a save writes.
        QTest::newRow("$5: the file's hexadecimal") << QByteArray("$5") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        // An Arabic-Indic five, as a file edited elsewhere might hold it
        // (Windows-1251 has no such character).
        QTest::newRow("٥") << QStringLiteral("٥").toUtf8() << 0;
    }
    void deviceNumberOfSection()
    {
        QFETCH(QByteArray, section);
        QFETCH(int, number);
        // value_or(0) folds "no device number" into the column's 0, so one comparison covers both
        // cases.
        QCOMPARE(DeviceNumberOfSection(section).value_or(0), number);
        // What the window does: a save without a name stores device n under
        // exactly the section that names n, and no other device under it.
        for (int n = SpinInfoOf(Spin::DevNumber).min; n <= SpinInfoOf(Spin::DevNumber).max; ++n) {
            // A fresh form for every number, so no earlier save's name or list can affect the
            // section name.
            FormState f;
            startUp(f);
            f.settings().setValue(Spin::DevNumber, n);
            // Checked in both directions: the number of this row must produce this section, and no
            // other number may. A row with number 0 passes only if no device in the range maps to
            // it.
            QCOMPARE(ObjectSectionName(f.settings()) == section, n == number);
        }
        // A stored object read back names that device; any other, device 1
        // (the field's start-up value). The command line's `program` sends
        // this number when it is not given one.
        if (section.isEmpty())
            return;
        // A one-key section, so the only things read back are the device number and this one
        // value.
        writeBytes(m_db, "[" + section + "]\r\n" + cp(QStringLiteral("Дребезг=40\r\n")));
        const ObjectState read = FetchObjectState(m_db, section);
        // Example: "33" gives number 0, so the read object names device 1; "5" gives device 5.
        QCOMPARE(read.devNumber, number == 0 ? 1 : number);
        QCOMPARE(read.timing(Spin::GlitchDelay), 40);
    }

    // A headless reader gets from the file exactly what a restore into the
    // window holds afterwards, hostile files included: out-of-range values
    // clamped, indexes outside 0..255 unselected, flags by their low byte,
    // the restore's defaults for missing keys (SilentArm clear, unlike the
    // window at start-up), key entries short, long or in lower case, the
    // same error at the same key.
    void readStraightIntoValuesAsTheWindowRestores_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");        // as the file keeps it
        QTest::addColumn<int>("devNumber");
        QTest::addColumn<bool>("fails");
        QTest::newRow("out of range")
            << QStringLiteral("[Склад]\r\nДребезг=6000\r\nЗадержка постановки=-5\r\nЗадержка снятия=501\r\n"
                              "Время блокировки=2147483647\r\nВремя звучания сирены=1\r\n"
                              "Время включения замка=-2147483648\r\nРазмыкание шлейф 1=256\r\n"
                              "Размыкание шлейф 2=-7\r\nРазмыкание шлейф 3=255\r\n")
            << QStringLiteral("Склад") << QStringLiteral("Склад") << 1 << false;
        QTest::newRow("hexadecimal, signs, flags by their low byte")
            << QStringLiteral("[Склад]\r\nДребезг=$1F4\r\nЗадержка снятия=+40\r\nРазмыкание шлейф 1=$0A\r\n"
                              "Контроль 220 в=256\r\nПультовая охрана=2\r\nТихая постановка=-1\r\n"
                              "Пожарная зона 3=512\r\n\"Тихая\" тревога зоны 3=257\r\n")
            << QStringLiteral("Склад") << QStringLiteral("Склад") << 1 << false;
        QTest::newRow("every key missing")
            << QStringLiteral("[Общие]\r\nComPort=4\r\n[Склад]\r\n") << QStringLiteral("Склад")
            << QStringLiteral("Склад") << 1 << false;
        QTest::newRow("no such section")
            << QStringLiteral("[Общие]\r\nComPort=4\r\n") << QStringLiteral("Склад") << QStringLiteral("Склад") << 1
            << false;
        QTest::newRow("key entries: long, lower case, 15 digits, odd marks")
            << QStringLiteral("[Склад]\r\nКлюч1=0170605040302010ZZZ\r\nКлюч2=00eeddccbbaa0100\r\n"
                              "Ключ3=077060504030201\r\nКлюч4=FF00000000000000\r\nКлюч32=8011223344556677\r\n")
            << QStringLiteral("Склад") << QStringLiteral("Склад") << 1 << false;
        QTest::newRow("other letter case, commented and repeated keys")
            << QStringLiteral("[склад №1]\r\n;Дребезг=100\r\nДребезг=300\r\nДребезг=320\r\nНет замка=0\r\n")
            << QStringLiteral("СКЛАД №1") << QStringLiteral("склад №1") << 1 << false;
        QTest::newRow("a device's section")
            << QStringLiteral("[12]\r\nЗадержка постановки=44\r\n") << QStringLiteral("12") << QStringLiteral("12")
            << 12 << false;
        QTest::newRow("not an integer, midway")
            << QStringLiteral("[Склад]\r\nДребезг=100\r\nПожарная зона 3=нет\r\n") << QStringLiteral("Склад")
            << QString() << 0 << true;
        QTest::newRow("a key pair that is not hexadecimal")
            << QStringLiteral("[Склад]\r\nКлюч3=07706050403020zz\r\n") << QStringLiteral("Склад") << QString() << 0
            << true;
        QTest::newRow("a key entry cut short")
            << QStringLiteral("[Склад]\r\nКлюч3=0770\r\n") << QStringLiteral("Склад") << QString() << 0 << true;
    }
    void readStraightIntoValuesAsTheWindowRestores()
    {
        QFETCH(QString, file);
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(int, devNumber);
        QFETCH(bool, fails);
        // cp turns the test's text into the bytes the file holds, so both readers meet the same
        // bytes a real file would give them.
        writeBytes(m_db, cp(file));
        // Kept to show afterwards that neither the window's restore nor the headless read rewrote
        // the file.
        const QByteArray before = readBytes(m_db);

        // The window: start-up, then the restore (reactions included).
        FormState f;
        startUp(f);
        // The query as typed, which may differ in letter case from the header; the expected name
        // column holds the header's own spelling.
        f.settings().setObjName(query);
        // The window's restore runs first, with its reactions, and any error is kept as text so it
        // can be compared with the headless reader's error.
        const QString windowError = messageOf([&] { RestoreClick(f, m_db); });

        ObjectState read;
        // The headless reader gets the query as the file's bytes, the same conversion a save
        // applies to a name.
        const QString readError = messageOf([&] { read = FetchObjectState(m_db, cp(query)); });
        QCOMPARE(readBytes(m_db), before);   // neither writes the file
        if (fails) {
            QVERIFY(windowError != QStringLiteral("<no error>"));
            // The failing rows require the same message from both paths, so both stop at the same
            // key with the same text.
            QCOMPARE(readError, windowError);
            return;
        }
        QCOMPARE(readError, QStringLiteral("<no error>"));
        QCOMPARE(windowError, QStringLiteral("<no error>"));
        QCOMPARE(read.name, name);
        QCOMPARE(read.devNumber, devNumber);
        // The window's state is captured in the same form the reader returns, so one comparison
        // covers every field.
        ObjectState window = ObjectState::capture(f.settings(), f.keyTable());
        // The window keeps the typed name and does not restore the device number, so these two are
        // taken from the reader, and checked above, before the rest is compared.
        window.name = read.name;
        window.devNumber = read.devNumber;
        QStringList differ;
        // Each differing field becomes a readable line, so a failure names the fields instead of
        // only reporting two unequal objects.
        for (const FieldDifference &d : Differences(window, read))
            differ << DifferenceLine(d);
        QVERIFY2(differ.isEmpty(), qPrintable(differ.join(QLatin1Char('\n'))));
        QVERIFY(window == read);   // code bytes of empty slots too
    }

    void initTestCase()
    {
        // The list's order is the user's locale's; tests fix it to Russian.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }
    void init()
    {
        // emplace destroys the previous test's folder before making a new one, so every test
        // starts without a database file.
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        // The trailing separator is given on purpose; databasePath shows that the path comes out
        // the same with or without it.
        m_db = ObjectDatabasePath(m_dir->path() + QLatin1Char('/'));
    }

    void databasePath()
    {
        // A separator is added only where the folder lacks one, so both spellings give one path
        // with exactly one slash before the file name.
        QCOMPARE(ObjectDatabasePath(QStringLiteral("/opt/lavron3/")), QStringLiteral("/opt/lavron3/VavoVedi3_F.dat"));
        QCOMPARE(ObjectDatabasePath(QStringLiteral("/opt/lavron3")), QStringLiteral("/opt/lavron3/VavoVedi3_F.dat"));
    }

    // ---- start-up ------------------------------------------------------------------

    void firstStart()
    {
        FormState f;
        startUp(f);
        // A stale list, so the test can see that loading from a missing file clears it instead of
        // leaving it as it was.
        f.settings().setObjectList({QStringLiteral("stale")});
        LoadObjectList(f, m_db);
        QCOMPARE(f.settings().objectList(), QStringList());
        QCOMPARE(ReadStoredPort(m_db), 1);
        // After the first load and the port read, the file holds only the general section, port 1,
        // with CRLF line ends.
        QCOMPARE(readBytes(m_db), cp(QStringLiteral("[Общие]\r\nComPort=1\r\n")));
        // A second load, now from a file that exists but has only the general section, still lists
        // nothing.
        LoadObjectList(f, m_db);
        QCOMPARE(f.settings().objectList(), QStringList());
    }

    void storedPortIsWrittenBack()
    {
        // LF line ends, and the section and key in lower case, as an editor might leave them.
        writeBytes(m_db, cp(QStringLiteral("[X]\nk=1\n[общие]\ncomport=7\n")));
        // The general section and its key are found without regard to letter case.
        QCOMPARE(ReadStoredPort(m_db), 7);
        // Reading the port writes the file back: every line end becomes CRLF, the section keeps
        // its own spelling and the key takes the spelling "ComPort".
        QCOMPARE(readBytes(m_db), cp(QStringLiteral("[X]\r\nk=1\r\n[общие]\r\nComPort=7\r\n")));

        const QByteArray bad = cp(QStringLiteral("[Общие]\nComPort=COM2\n"));
        writeBytes(m_db, bad);
        // A port that is not an integer stops the read with the integer reader's message.
        QCOMPARE(messageOf([&] { ReadStoredPort(m_db); }), QStringLiteral("'COM2' is not a valid integer value"));
        // Once the read has failed, nothing is written back, so the file keeps its LF line ends.
        QCOMPARE(readBytes(m_db), bad);
    }

    // ---- saving ------------------------------------------------------------------------

    void saveWritesEveryKeyInOrder()
    {
        FormState f;
        startUp(f);
        fillObject(f);
        SaveObject(f, m_db);
        // Compared byte by byte with the fixture, so the order of keys, their spelling, line ends
        // and the encoding must all match.
        QCOMPARE(readBytes(m_db), testfiles::fixture("saved_object.dat"));
        // The list is filled from the file after the write; the typed name stays in the field.
        QCOMPARE(f.settings().objectList(), QStringList{kName});
        QCOMPARE(f.settings().objName(), kName);
    }

    void saveWithEmptyNameUsesDeviceNumber()
    {
        FormState f;
        startUp(f);
        f.settings().setValue(Spin::DevNumber, 5);
        SaveObject(f, m_db);
        const QByteArray text = readBytes(m_db);
        // With no name, the section is named by the device number and written after the general
        // section.
        QVERIFY(text.startsWith(cp(QStringLiteral("[Общие]\r\nComPort=1\r\n[5]\r\n"))));
        // Only one "\r\n[" in the file: the general header stands at the very start with no line
        // end before it, so the file has exactly two sections.
        QCOMPARE(text.count("\r\n["), 1);
        QCOMPARE(f.settings().objectList(), QStringList{QStringLiteral("5")});
        // The name field stays empty, although the list shows the number.
        QCOMPARE(f.settings().objName(), QString());
    }

    void secondSaveInOtherCaseUpdatesInPlace()
    {
        FormState f;
        startUp(f);
        f.settings().setObjName(QStringLiteral("Склад"));
        // Two objects are saved, so the one updated later sits between other lines and not at the
        // end of the file.
        SaveObject(f, m_db);
        f.settings().setObjName(QStringLiteral("Другой"));
        SaveObject(f, m_db);
        const QByteArray first = readBytes(m_db);

        // The same name in other letter case matches the existing section, which is updated where
        // it stands and keeps its header spelling.
        f.settings().setObjName(QStringLiteral("СКЛАД"));
        f.settings().setValue(Spin::SirenTime, 222);
        // Mark 0 on slot 4, whose code bytes are all 0xFF, so its entry Ключ5 becomes "00"
        // followed by seven "FF".
        f.keyTable().mark(4) = 0;
        SaveObject(f, m_db);
        const QByteArray second = readBytes(m_db);

        // Same lines in the same places: only the two values differ.
        const QByteArrayList a = first.split('\n'), b = second.split('\n');
        // The same number of lines shows that no section was added and no key was added or
        // dropped.
        QCOMPARE(b.size(), a.size());
        QByteArrayList changed;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                changed << b[i];
        QCOMPARE(changed, (QByteArrayList{cp(QStringLiteral("Время звучания сирены=222\r")),
                                          cp(QStringLiteral("Ключ5=00FFFFFFFFFFFFFF\r"))}));
        // Still two names, sorted, and "Склад" keeps its first spelling, not the typed "СКЛАД".
        QCOMPARE(f.settings().objectList(), (QStringList{QStringLiteral("Другой"), QStringLiteral("Склад")}));
    }

    void namesAreNotTrimmed()
    {
        FormState f;
        startUp(f);
        f.settings().setObjName(QStringLiteral("Склад"));
        f.settings().setValue(Spin::GlitchDelay, 100);
        SaveObject(f, m_db);
        // A leading blank makes a different name, so this save adds a second section instead of
        // updating the first.
        f.settings().setObjName(QStringLiteral(" Склад"));
        f.settings().setValue(Spin::GlitchDelay, 200);
        SaveObject(f, m_db);
        QCOMPARE(f.settings().objectList().size(), 2);

        // Restoring the name without the blank must find the first section, with its value of 100.
        f.settings().setObjName(QStringLiteral("Склад"));
        RestoreClick(f, m_db);
        QCOMPARE(f.settings().value(Spin::GlitchDelay), 100);
    }

    void generalSectionNames()
    {
        // "Общие" itself is stored next to ComPort; it and every name that
        // begins with it are saved and restored but never listed.
        FormState f;
        startUp(f);
        for (const QString &name : {QStringLiteral("Общие"), QStringLiteral("Общие склады"), QStringLiteral("Офис")}) {
            f.settings().setObjName(name);
            // The lock time is set to the name's length (5, 12 and 4), so each section's value
            // shows which save wrote it.
            f.settings().setValue(Spin::LockTime, name.size());
            SaveObject(f, m_db);
        }
        QCOMPARE(f.settings().objectList(), QStringList{QStringLiteral("Офис")});
        const QByteArray text = readBytes(m_db);
        // Saving "Общие" puts the object's keys into the general section, straight after ComPort.
        QVERIFY(text.startsWith(cp(QStringLiteral("[Общие]\r\nComPort=1\r\nДребезг=500\r\n"))));

        // Reset first, so that each restore below visibly loads its own value.
        f.settings().setValue(Spin::LockTime, 1);
        f.settings().setObjName(QStringLiteral("Общие"));
        RestoreClick(f, m_db);
        // 5, the length of "Общие", read back from the general section.
        QCOMPARE(f.settings().value(Spin::LockTime), 5);
        f.settings().setObjName(QStringLiteral("Общие склады"));
        RestoreClick(f, m_db);
        // 12, the length of "Общие склады", read from its own section although that section is not
        // listed.
        QCOMPARE(f.settings().value(Spin::LockTime), 12);
        // Only "Общие" in this letter case is hidden.
        f.settings().setObjName(QStringLiteral("ОБЩИЕ ДЕЛА"));
        SaveObject(f, m_db);
        // The upper-case name is listed and sorted without regard to case: "ОБЩИЕ ДЕЛА" comes
        // before "Офис", since Б sorts before Ф.
        QCOMPARE(f.settings().objectList(), (QStringList{QStringLiteral("ОБЩИЕ ДЕЛА"), QStringLiteral("Офис")}));
    }

    void namesTheFileCannotHold_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("not in the code page") << QStringLiteral("Склад 東京")
            << QStringLiteral("Имя объекта содержит символ «東», которого нет в кодировке Windows-1251");
        // A line break inside the name would start a new line of the file and could open a section
        // header of its own.
        QTest::newRow("line break") << QStringLiteral("a\r\n[Общие]") << QStringLiteral("Недопустимый символ в имени объекта");
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) << QStringLiteral("Недопустимый символ в имени объекта");
        // A "]" would end the section header early, so the name could not be read back.
        QTest::newRow("]") << QStringLiteral("a]b") << QStringLiteral("Недопустимый символ в имени объекта");
    }
    void namesTheFileCannotHold()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // The old file stays on disk during the failed save, so the test can show that it is left
        // byte for byte as it was.
        const QByteArray old = testfiles::fixture("saved_object.dat");
        writeBytes(m_db, old);
        FormState f;
        startUp(f);
        f.settings().setObjName(name);
        // The whole message is compared, including the character that the code page lacks.
        QCOMPARE(messageOf([&] { SaveObject(f, m_db); }), message);
        QCOMPARE(readBytes(m_db), old);
    }

    void restoreOfUnconvertibleNameChangesNothing()
    {
        writeBytes(m_db, testfiles::fixture("saved_object.dat"));
        FormState f;
        startUp(f);
        f.settings().setObjName(QStringLiteral("東京"));
        f.settings().setValue(Spin::GlitchDelay, 20);
        // The name is checked before anything is read, so the restore stops with ObjectNameError
        // before it applies any value.
        QVERIFY_THROWS_EXCEPTION(ObjectNameError, RestoreClick(f, m_db));
        // The value set just before the restore is kept.
        QCOMPARE(f.settings().value(Spin::GlitchDelay), 20);
        // The fixture stores port 3, so a port of 1 shows that not even the stored port was
        // applied.
        QCOMPARE(f.settings().value(Spin::ComPort), 1);
    }

    void saveFailureKeepsOldFile_data()
    {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("read-only folder and file") << true;
        QTest::newRow("disk full") << false;
    }
    void saveFailureKeepsOldFile()
    {
        QFETCH(bool, readOnlyFolder);
        const QByteArray old = testfiles::fixture("saved_object.dat");
        writeBytes(m_db, old);
        FormState f;
        startUp(f);
        f.settings().setObjectList({QStringLiteral("shown before")});
        f.settings().setObjName(QStringLiteral("Новый объект"));

        // Returns the save's message only if the list shown before is still there; otherwise it
        // returns a marker that fails the prefix check below.
        auto attempt = [&] {
            const QString m = messageOf([&] { SaveObject(f, m_db); });
            // The list is refreshed only after a successful write.
            return f.settings().objectList() == QStringList{QStringLiteral("shown before")} ? m : QStringLiteral("<list changed>");
        };
        QString message;
        if (readOnlyFolder) {
            // A writable file in a read-only folder is written in place;
            // here neither can be written.
            QFile::setPermissions(m_db, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            // Runs the attempt with the folder made read-only; an empty result means that no such
            // folder could be made for the user running the test.
            const std::optional<QString> m = testfiles::attemptInReadOnlyFolder(m_dir->path(), attempt);
            // Write permission is given back before any check, so that the temporary folder can
            // still be removed when the test ends.
            QFile::setPermissions(m_db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (!m)
                QSKIP("no user here for whom a folder can be read-only");
            message = *m;
        } else {
            // Caps the size of any file the process writes at the old file's length (a POSIX
            // rlimit), so writing the longer new file fails partway, as on a full disk.
            testfiles::FileSizeLimit limit(rlim_t(old.size()));  // the new file is longer than the old one
            message = attempt();
        }

        // The message begins with this prefix, with the path in native separators, and must go on
        // with a reason after it.
        const QString prefix = QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(m_db));
        QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size(), qPrintable(message));
        QCOMPARE(readBytes(m_db), old);
        // No file besides the database is left in the folder, so a failed save leaves nothing
        // behind it.
        QCOMPARE(testfiles::otherFiles(m_dir->path(), QStringLiteral("VavoVedi3_F.dat")), QStringList());
    }

    // ---- the object list -----------------------------------------------------------------

    void listOrder_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("names");
        // The header lines are sorted whole, brackets included: a name that
        // another extends by a blank or a punctuation mark comes before it,
        // since those sort before "]" ("Дом 2" before "Дом", "alpha 2"
        // before "Alpha"). Russian: Cyrillic first, Ё beside Е, letter case
        // ignored (byte order would put capitals and Ё first).
        QTest::newRow("ru_RU") << QLocale(QLocale::Russian, QLocale::Russia)
                               << QStringList{"10", "9", "а", "Б", "Дом (склад)", "Дом 2", "Дом-2", "Дом.2", "Дом",
                                              "Дома", "еда", "Ёж", "Жук", "жук", "ОБЩИЕ-2",
                                              "alpha 2", "Alpha", "beta", "Zeta"};
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << QStringList{"10", "9", "alpha 2", "Alpha", "beta", "Zeta",
                                              "а", "Б", "Дом (склад)", "Дом 2", "Дом-2", "Дом.2", "Дом",
                                              "Дома", "еда", "Ёж", "Жук", "жук", "ОБЩИЕ-2"};
        // Without a language the order is by character, still without
        // regard to letter case.
        QTest::newRow("C") << QLocale::c()
                           << QStringList{"10", "9", "alpha 2", "Alpha", "beta", "Zeta",
                                          "а", "Б", "Дом (склад)", "Дом 2", "Дом-2", "Дом.2", "Дом",
                                          "Дома", "еда", "Жук", "жук", "ОБЩИЕ-2", "Ёж"};
    }
    void listOrder()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, names);
        // Set before loading, because the list is sorted in the default locale's order.
        QLocale::setDefault(locale);
        // Header lines only; names equal but for case keep their file order;
        // "Общие" and names that begin with it (in that letter case) are
        // left out; the typed name stays.
        writeBytes(m_db, cp(QStringLiteral(
            "[Общие]\r\nComPort=2\r\n[Жук]\r\n[Дом]\r\n[beta]\r\nk=1\r\n[Дом.2]\r\n[Ёж]\r\n [not]\r\n[Alpha]\r\n"
            "[Дом-2]\r\n[еда]\r\n[ОБЩИЕ-2]\r\n[Общие 2]\r\n[Дома]\r\n[alpha 2]\r\n[Zeta]\r\n[Дом 2]\r\n[а]\r\n[Б]\r\n"
            "[10]\r\n[Дом (склад)]\r\n[9]\r\n[жук]\r\n")));
        FormState f;
        f.settings().setObjName(QStringLiteral("typed"));
        // Watches the name field, since loading the list must not even emit a change for it.
        QSignalSpy nameChanges(&f.settings(), &Settings::objNameChanged);
        LoadObjectList(f, m_db);
        // Set back before the comparisons: a failing QCOMPARE returns at once and would otherwise
        // leave this row's locale in place for the tests after it.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(f.settings().objectList(), names);
        QCOMPARE(f.settings().objName(), QStringLiteral("typed"));
        QCOMPARE(nameChanges.count(), 0);
    }

    // Every character of the code page, in names that differ by it alone or
    // by its letter case: the list (with and without a kept list) is the
    // order that the locale's collator gives the case-folded header lines,
    // file order kept between equal ones.
    void listOrderOfEveryCharacter_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("ru_RU") << QLocale(QLocale::Russian, QLocale::Russia);
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("C") << QLocale::c();
    }
    void listOrderOfEveryCharacter()
    {
        QFETCH(QLocale, locale);
        QLocale::setDefault(locale);
        QByteArray file;
        QStringList inFileOrder;
        // Every byte of the code page from the blank upwards; "]" is skipped because it would end
        // the header.
        for (int b = 0x20; b < 0x100; ++b) {
            if (b == ']')
                continue;
            const char c = char(b);
            // Four names for each byte: the byte alone, the byte between two letters, the byte
            // before "Z", and its upper-case form (by Cp1251Upper) before "z". Names that differ
            // only in case must keep their file order.
            for (const QByteArray &name : {QByteArray(1, c), "a" + QByteArray(1, c) + "b", QByteArray(1, c) + "Z",
                                           QByteArray(1, char(Cp1251Upper(uchar(c)))) + "z"}) {
                file += "[" + name + "]\r\n";
                // The expected list holds decoded text, as the object list does.
                inFileOrder << FromCp1251(name);
            }
        }
        writeBytes(m_db, file);
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        QStringList expected = inFileOrder;
        // stable_sort keeps names that the collator finds equal in file order, as the list must.
        std::stable_sort(expected.begin(), expected.end(), [&](const QString &a, const QString &b) {
            // The same rule the list follows: the whole header line with its brackets,
            // case-folded, compared by the locale's collator without regard to case.
            return collator.compare((QLatin1Char('[') + a + QLatin1Char(']')).toCaseFolded(),
                                    (QLatin1Char('[') + b + QLatin1Char(']')).toCaseFolded()) < 0;
        });
        // Loaded once into bare settings and once into a whole form; the two calls must give the
        // same list.
        Settings fresh;
        LoadObjectList(fresh, m_db);
        FormState kept;
        LoadObjectList(kept, m_db);
        // The locale is set back before comparing, so that a failure does not carry this row's
        // locale into later tests.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(fresh.objectList(), expected);
        QCOMPARE(kept.settings().objectList(), expected);
    }

    // The list of a file that gained or lost sections at its end is brought
    // up to date from the list before (only the new names are collated);
    // it must be exactly the list that a fresh collation gives.
    void listAfterSectionsAddedOrRemovedAtTheEnd_data()
    {
        QTest::addColumn<QStringList>("steps");   // the file's headers at each step, "|" between them
        // Its first header and the names that equal one another but for case ("Жук" and "жук") let
        // the steps check that the list is rebuilt from the earlier one.
        const QString base = QStringLiteral("[Общие]|[Жук]|[Дом]|[beta]|[Дом.2]|[Ёж]|[alpha 2]|[Дом 2]|[жук]");
        QTest::newRow("one new name, in the middle") << QStringList{base, base + "|[Дом-2]"};
        QTest::newRow("new first and last") << QStringList{base, base + "|[0 первый]|[яя последний]"};
        QTest::newRow("equal but for case, after the earlier ones")
            << QStringList{base, base + "|[ЖУК]|[ДОМ]", base + "|[ЖУК]|[ДОМ]|[жУк]"};
        QTest::newRow("general sections added are not listed")
            << QStringList{base, base + "|[Общие]|[Общие 2]|[общие]"};
        QTest::newRow("removed at the end, then others added")
            << QStringList{base + "|[Дом-2]|[ЖУК]", base, base + "|[аа]", "[Общие]|[Жук]"};
        QTest::newRow("a changed middle builds afresh") << QStringList{base, "[Общие]|[Жук]|[Дом 3]|[beta]|[ЖУК]"};
        QTest::newRow("from nothing") << QStringList{"", "[б]|[А]", "[б]|[А]|[а]"};
    }
    void listAfterSectionsAddedOrRemovedAtTheEnd()
    {
        QFETCH(QStringList, steps);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const QString other = m_dir->filePath(QStringLiteral("other.dat"));
        // Each header gets one key line, so every step's file is made of real sections;
        // SkipEmptyParts makes the empty step an empty file.
        auto fileOf = [](const QString &step) {
            QString text;
            for (const QString &h : step.split(QLatin1Char('|'), Qt::SkipEmptyParts))
                text += h + QStringLiteral("\r\nk=1\r\n");
            return cp(text);
        };
        FormState f;
        for (const QString &step : steps) {
            writeBytes(m_db, fileOf(step));
            // Loaded on top of the previous step's list, which the loader may update only at the
            // file's end.
            LoadObjectList(f, m_db);   // from the list before
            const QStringList incremental = f.settings().objectList();
            // A file that shares no first header makes the next list fresh.
            writeBytes(other, cp(QStringLiteral("[zzz]\r\n")));
            LoadObjectList(f, other);
            LoadObjectList(f, m_db);
            // The list built from the earlier one must equal the one collated afresh, order of
            // equal names included.
            QCOMPARE(incremental, f.settings().objectList());
            // Loaded once more, so that the next step builds on this file's list and not on the
            // one from the other file.
            LoadObjectList(f, m_db);   // and again from this one
        }
    }

    void listFollowsTheFile()
    {
        // Loaded again and again, the list still follows every change of the
        // file: a renamed header, one in another letter case, one more.
        FormState f;
        // Raw bytes: only ASCII names, so no conversion is needed.
        writeBytes(m_db, "[b]\r\n[a]\r\n");
        LoadObjectList(f, m_db);
        QCOMPARE(f.settings().objectList(), (QStringList{"a", "b"}));
        writeBytes(m_db, "[b]\r\n[c]\r\n");
        LoadObjectList(f, m_db);
        QCOMPARE(f.settings().objectList(), (QStringList{"b", "c"}));
        // Only the letter case of a header changes, and the list must show the new spelling.
        writeBytes(m_db, "[B]\r\n[c]\r\n");
        LoadObjectList(f, m_db);
        QCOMPARE(f.settings().objectList(), (QStringList{"B", "c"}));
        // A name added at the end that sorts first must still land first in the list.
        writeBytes(m_db, "[B]\r\n[c]\r\n[A]\r\n");
        LoadObjectList(f, m_db);
        QCOMPARE(f.settings().objectList(), (QStringList{"A", "B", "c"}));
    }

    void listOfUnreadableFile()
    {
        // A folder at the database's path makes opening the file fail in a way that is the same
        // for every user.
        QVERIFY(QDir().mkpath(m_db));  // a folder cannot be read as the file
        FormState f;
        f.settings().setObjectList({QStringLiteral("old")});
        const QString message = messageOf([&] { LoadObjectList(f, m_db); });
        QVERIFY2(message.startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(QDir::toNativeSeparators(m_db))),
                 qPrintable(message));
        // The old list is cleared even though loading failed.
        QCOMPARE(f.settings().objectList(), QStringList());
    }

    // ---- restoring ------------------------------------------------------------------------------

    void restoreAppliesEveryStoredValue()
    {
        writeBytes(m_db, testfiles::fixture("saved_object.dat"));
        FormState expected;
        startUp(expected);
        fillObject(expected);

        FormState f;
        startUp(f);
        // A lower-case query still finds the fixture's "Склад №1" section; the name field keeps
        // the typed spelling afterwards.
        f.settings().setObjName(QStringLiteral("склад №1"));
        // The device number, a closing zone and an enrolment byte are not stored, so each is set
        // to a distinct value to show that the restore leaves it alone.
        f.settings().setValue(Spin::DevNumber, 30);
        f.settings().setZoneIndex(Zone::Zone1Close, 5);
        f.keyTable().enrolment()[0] = 0x42;
        RestoreClick(f, m_db);

        // Every stored value, marks included, must equal a form filled straight from the
        // configuration the fixture was saved from.
        compareStored(f, expected);
        // Not stored, not touched.
        QCOMPARE(f.settings().objName(), QStringLiteral("склад №1"));
        QCOMPARE(f.settings().value(Spin::DevNumber), 30);
        QCOMPARE(f.settings().zoneIndex(Zone::Zone1Close), 5);
        QCOMPARE(f.settings().zoneIndex(Zone::Zone2Close), 0);
        QCOMPARE(f.keyTable().enrolment()[0], 0x42);
        // Every slot is redrawn.
        QCOMPARE(f.keyList().item(0).text, QStringLiteral("01  07 06 05 04 03 02 01"));
        QVERIFY(f.keyList().item(0).checked);
        QCOMPARE(f.keyList().item(1).text, QStringLiteral("02  00 FF EE DD CC BB AA"));
        QVERIFY(!f.keyList().item(1).checked);
        QCOMPARE(f.keyList().item(2).text, QStringLiteral("03 "));  // mark 7 shows as empty
        // Slot 32 is not in the file, so it is drawn empty as well.
        QCOMPARE(f.keyList().item(31).text, QStringLiteral("32 "));
        // Nothing was stored, so nothing was written.
        QCOMPARE(readBytes(m_db), testfiles::fixture("saved_object.dat"));
    }

    void markBytesSurviveSaveAndRestore_data()
    {
        QTest::addColumn<int>("mark");
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("present, not marked") << 0 << QByteArray("00EEDDCCBBAA0100");
        QTest::newRow("marked") << 1 << QByteArray("01EEDDCCBBAA0100");
        QTest::newRow("other value") << 0x80 << QByteArray("80EEDDCCBBAA0100");
        QTest::newRow("empty, code kept") << 0xFF << QByteArray("FFEEDDCCBBAA0100");
    }
    void markBytesSurviveSaveAndRestore()
    {
        QFETCH(int, mark);
        QFETCH(QByteArray, entry);
        FormState f;
        startUp(f);
        // Slot 9 is saved as Ключ10, since the entries are numbered from 1; its entry shows the
        // mark first and then bytes 6..0: EE DD CC BB AA 01 00.
        setSlot(f.keyTable(), 9, {0x00, 0x01, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, std::uint8_t(mark)});
        // The last slot is set too, so the highest entry number, Ключ32, is written and read back.
        setSlot(f.keyTable(), 31, {1, 2, 3, 4, 5, 6, 7, 1});
        SaveObject(f, m_db);
        // Read again for each check, so that each one looks at the file as written.
        QVERIFY(readBytes(m_db).contains(cp(QStringLiteral("\r\nКлюч10=")) + entry + "\r\n"));
        QVERIFY(readBytes(m_db).contains(cp(QStringLiteral("\r\nКлюч32=0107060504030201\r\n"))));

        FormState g;
        startUp(g);
        RestoreClick(g, m_db);
        // A fresh form restored from the file must equal the saved one, so marks such as 0x80 and
        // 0xFF survive along with code bytes under a 0xFF mark.
        compareStored(g, f);
    }

    void restoreOfMissingObjectGivesDefaults_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("no file") << false;
        QTest::newRow("no such section") << true;
    }
    void restoreOfMissingObjectGivesDefaults()
    {
        QFETCH(bool, fileExists);
        if (fileExists)
            writeBytes(m_db, testfiles::fixture("saved_object.dat"));
        FormState f;
        startUp(f);
        // The form is filled first, so every default below shows as a change made by the restore.
        fillObject(f);
        f.settings().setObjName(QStringLiteral("Нет такого"));
        // No section of this name exists, so every stored field gets the restore's default.
        RestoreClick(f, m_db);

        const std::pair<Spin, int> spins[] = {{Spin::GlitchDelay, 500}, {Spin::ArmDelay, 30}, {Spin::DisarmDelay, 30},
                                              {Spin::IgnoreRepTime, 180}, {Spin::SirenTime, 120}, {Spin::LockTime, 4},
                                              {Spin::ComPort, fileExists ? 3 : 1}};
        for (auto [s, v] : spins)
            QCOMPARE(f.settings().value(s), v);
        const std::pair<Check, bool> checks[] = {
            {Check::AC_Check, true}, {Check::OpenWhenDisarm, true}, {Check::Console, false},
            {Check::InverseLock, false}, {Check::SilentArm, false}, {Check::WithoutLock, true},
            {Check::AcciOpenDoor, false}, {Check::DoorBell, false}, {Check::SpectraSim, false},
            {Check::ArmCheckZone1, false}, {Check::FireZone3, true}, {Check::AtHomeAlone, false},
            {Check::SilentAlarm3, false}};
        for (auto [c, on] : checks)
            QCOMPARE(f.settings().checked(c), on);
        QCOMPARE(f.settings().zoneIndex(Zone::Zone1Open), 98);
        QCOMPARE(f.settings().zoneIndex(Zone::Zone2Open), 99);
        QCOMPARE(f.settings().zoneIndex(Zone::Zone3Open), 196);
        // Every byte of the key table becomes 0xFF, marks included.
        for (int i = 0; i < kSlotBytes; ++i)
            QCOMPARE(f.keyTable().bytes[size_t(i)], 0xFF);
        for (int i = 0; i < kSlotCount; ++i)
            QCOMPARE(f.keyList().item(i).text, QStringLiteral("%1 ").arg(i + 1, 2, 10, QLatin1Char('0')));
        // Restoring a missing object creates no file.
        QCOMPARE(QFile::exists(m_db), fileExists);
    }

    void storedValuesWinOverReactions_data()
    {
        QTest::addColumn<bool>("fire");        // stored FireZone3; the window starts with the opposite
        QTest::addColumn<int>("zone3");
        QTest::addColumn<bool>("atHome");
        QTest::addColumn<bool>("silent3");
        QTest::addColumn<bool>("noLock");      // stored WithoutLock; the window starts with the opposite
        QTest::newRow("fire zone cleared, lock fitted") << false << 150 << true << true << false;
        QTest::newRow("fire zone ticked, no lock") << true << 7 << false << true << true;
        QTest::newRow("no selection") << false << -1 << false << false << true;
    }
    void storedValuesWinOverReactions()
    {
        QFETCH(bool, fire);
        QFETCH(int, zone3);
        QFETCH(bool, atHome);
        QFETCH(bool, silent3);
        QFETCH(bool, noLock);
        // The keys are written in the file in this order; slots 0, 1 and 19 have entries, and
        // every other slot is missing.
        writeBytes(m_db, cp(QStringLiteral("[Obj]\r\n"
                                           "Размыкание шлейф 3=%1\r\n"
                                           "Нет замка=%2\r\n"
                                           "Пожарная зона 3=%3\r\n"
                                           "Пожарный датчик 1 дома=%4\r\n"
                                           "\"Тихая\" тревога зоны 3=%5\r\n"
                                           "Ключ1=01A1A2A3A4A5A6A7\r\n"
                                           "Ключ2=00B1B2B3B4B5B6B7\r\n"
                                           "Ключ20=01C1C2C3C4C5C6C7\r\n")
                                .arg(zone3).arg(int(noLock)).arg(int(fire)).arg(int(atHome)).arg(int(silent3))));
        FormState f;
        startUp(f);
        // Each box starts opposite to its stored value, so the restore changes it and its reaction
        // runs.
        f.settings().setChecked(Check::FireZone3, !fire);
        f.settings().setChecked(Check::WithoutLock, !noLock);
        f.settings().setChecked(Check::AtHomeAlone, !atHome);
        f.settings().setChecked(Check::SilentAlarm3, !silent3);
        // Keys present in the window, so that the no-lock reaction has marks to recompute.
        for (int i = 0; i < kSlotCount; ++i) {
            setSlot(f.keyTable(), i, {9, 9, 9, 9, 9, 9, 9, 0});
            f.ShowKeySlot(i);
        }
        // The query differs from the header "[Obj]" in case only.
        f.settings().setObjName(QStringLiteral("obj"));
        RestoreClick(f, m_db);

        // The restored values stand in the end, even where a reaction of another box would have
        // changed them.
        QCOMPARE(f.settings().checked(Check::FireZone3), fire);
        QCOMPARE(f.settings().zoneIndex(Zone::Zone3Open), zone3);
        QCOMPARE(f.settings().checked(Check::AtHomeAlone), atHome);
        QCOMPARE(f.settings().checked(Check::SilentAlarm3), silent3);
        QCOMPARE(f.settings().checked(Check::WithoutLock), noLock);
        // The reactions did run: the enabled states follow the restored boxes.
        QCOMPARE(f.settings().zoneEnabled(Zone::Zone3Open), !fire);
        // Enabled states follow FireZone3: the third zone and "silent alarm 3" are enabled only
        // without the fire zone, "at home alone" only with it.
        QCOMPARE(f.settings().checkEnabled(Check::AtHomeAlone), fire);
        QCOMPARE(f.settings().checkEnabled(Check::SilentAlarm3), !fire);
        QCOMPARE(f.keyList().item(0).enabled, !noLock);
        QCOMPARE(f.keyList().item(19).enabled, false);
        // The stored marks, not the ones the no-lock reaction computed.
        QCOMPARE(slotBytes(f.keyTable(), 0), (std::array<std::uint8_t, 8>{0xA7, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1, 1}));
        QCOMPARE(f.keyTable().mark(1), 0);
        QCOMPARE(f.keyTable().mark(19), 1);
        // Slot 2 has no entry, so the window's key 9s are replaced by an empty slot.
        QCOMPARE(f.keyTable().mark(2), 0xFF);
        QCOMPARE(f.keyList().item(0).checked, !noLock);  // ticked only while enabled
    }

    void invalidValueStopsRestore_data()
    {
        QTest::addColumn<QString>("line");      // replaced line of saved_object.dat
        QTest::addColumn<QString>("badLine");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("stage");         // 0: stopped among the numbers, 1: among the flags, 2: among the keys
        // A trailing blank is enough to make the number invalid; the message quotes the value with
        // the blank.
        QTest::newRow("number") << QStringLiteral("Задержка снятия=44") << QStringLiteral("Задержка снятия=44 ")
                                << QStringLiteral("'44 ' is not a valid integer value") << 0;
        QTest::newRow("empty number") << QStringLiteral("Задержка снятия=44") << QStringLiteral("Задержка снятия=")
                                      << QStringLiteral("'' is not a valid integer value") << 0;
        QTest::newRow("flag") << QStringLiteral("Пожарная зона 3=0") << QStringLiteral("Пожарная зона 3=нет")
                              << QStringLiteral("'нет' is not a valid integer value") << 1;
        // A key entry is read in pairs, each passed to the integer reader with a "$", so the
        // message quotes "$zz".
        QTest::newRow("key pair") << QStringLiteral("Ключ3=0770605040302010") << QStringLiteral("Ключ3=07706050403020zz")
                                  << QStringLiteral("'$zz' is not a valid integer value") << 2;
        // With only 14 characters the eighth pair is empty, and the reader gets a lone "$".
        QTest::newRow("short key entry") << QStringLiteral("Ключ3=0770605040302010") << QStringLiteral("Ключ3=07706050403020")
                                         << QStringLiteral("'$' is not a valid integer value") << 2;
    }
    void invalidValueStopsRestore()
    {
        QFETCH(QString, line);
        QFETCH(QString, badLine);
        QFETCH(QString, message);
        QFETCH(int, stage);
        QByteArray file = testfiles::fixture("saved_object.dat");
        // Makes sure the line being replaced exists, so that the test cannot pass without the bad
        // line in the file.
        QVERIFY(file.contains(cp(line + QStringLiteral("\r\n"))));
        file.replace(cp(line + QStringLiteral("\r\n")), cp(badLine + QStringLiteral("\r\n")));
        writeBytes(m_db, file);

        FormState f;
        startUp(f);
        for (int i = 0; i < kSlotCount; ++i) {
            setSlot(f.keyTable(), i, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0});
            f.ShowKeySlot(i);  // present keys keep mark 0 when the lock reaction runs
        }
        f.settings().setObjName(kName);
        // The restore's message is compared in full.
        QCOMPARE(messageOf([&] { RestoreClick(f, m_db); }), message);

        // Applied up to the bad key, and nothing from it on.
        const Settings &s = f.settings();
        // Port and arm delay come before every bad line in the fixture, so all rows restore them.
        QCOMPARE(s.value(Spin::ComPort), 3);
        QCOMPARE(s.value(Spin::ArmDelay), 7);
        // Each value is expected as the fixture stores it when its key comes before the bad line,
        // and as it was before the restore when its key comes after.
        QCOMPARE(s.value(Spin::DisarmDelay), stage >= 1 ? 44 : 30);
        QCOMPARE(s.checked(Check::ArmCheckZone1), stage >= 1);
        QCOMPARE(s.checked(Check::FireZone3), stage < 2);
        QCOMPARE(s.zoneIndex(Zone::Zone1Open), stage >= 2 ? 12 : 98);
        QCOMPARE(s.checked(Check::AtHomeAlone), stage >= 2);
        const std::array<std::uint8_t, 8> untouched{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0};
        const std::array<std::uint8_t, 8> restored{1, 2, 3, 4, 5, 6, 7, 1};
        // Slot 0 (Ключ1) comes before Ключ3, so it is restored only when the error is among the
        // keys.
        QCOMPARE(slotBytes(f.keyTable(), 0), stage >= 2 ? restored : untouched);
        QCOMPARE(slotBytes(f.keyTable(), 2), untouched);  // the bad entry changes no byte of its slot
        QCOMPARE(slotBytes(f.keyTable(), 3), untouched);
        // A failed restore writes nothing.
        QCOMPARE(readBytes(m_db), file);
    }

    void keyEntries_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("bytes");  // slot bytes 0..7
        // Upper- and lower-case hexadecimal are read alike; the first pair is the mark (byte 7),
        // then bytes 6 down to 0.
        QTest::newRow("lower case") << QByteArray("01aabbccddeeff00") << QByteArray::fromHex("00ffeeddccbbaa01");
        QTest::newRow("after 16 ignored") << QByteArray("0001020304050607zz") << QByteArray::fromHex("0706050403020100");
        // A final single digit is read as one hexadecimal digit: "0" becomes byte 0, the 15
        // characters giving mark 00 and bytes 06 down to 00.
        QTest::newRow("15 characters") << QByteArray("000102030405060") << QByteArray::fromHex("0006050403020100");
        // An empty bytes column marks a row that must fail with IniIntegerError.
        QTest::newRow("a sign is no digit") << QByteArray("00010203040506-1") << QByteArray();
        QTest::newRow("blank pair") << QByteArray("000102030405 607") << QByteArray();
        QTest::newRow("empty") << QByteArray("") << QByteArray();
    }
    void keyEntries()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, bytes);
        writeBytes(m_db, cp(QStringLiteral("[k]\r\nКлюч1=")) + entry + "\r\n");
        FormState f;
        startUp(f);
        f.settings().setObjName(QStringLiteral("K"));
        if (bytes.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(IniIntegerError, RestoreClick(f, m_db));
            // A failing entry changes no byte of its slot, so slot 0 stays empty.
            QCOMPARE(f.keyTable().mark(0), 0xFF);
        } else {
            RestoreClick(f, m_db);
            // The slot is read as raw bytes in memory order, byte 0 first, to match the column.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.keyTable().slot(0)), 8), bytes);
        }
    }

    void restoreThatChangesThePortRunsStartUpInside()
    {
        // The window restarts the link and reruns start-up when the port
        // changes; start-up writes the file through an instance of its own
        // while the restore's instance is still open.
        writeBytes(m_db, cp(QStringLiteral("[Общие]\nComPort=5\n[Obj]\nДребезг=40\n")));
        FormState f;
        startUp(f);
        int startUps = 0;
        // Acts as the window's start-up on a port change: the list is loaded again, then the
        // stored port read, and both write the database through their own instance.
        connect(&f.settings(), &Settings::spinChanged, this, [&](Spin s) {
            if (s != Spin::ComPort)
                return;
            ++startUps;
            LoadObjectList(f, m_db);
            // Setting the same port again emits no change, or this handler would have run more
            // than once.
            f.settings().setValue(Spin::ComPort, ReadStoredPort(m_db));
        });
        f.settings().setObjName(QStringLiteral("obj"));
        RestoreClick(f, m_db);
        QCOMPARE(startUps, 1);
        QCOMPARE(f.settings().value(Spin::ComPort), 5);
        // The restore goes on after the start-up inside it and still applies the keys that follow.
        QCOMPARE(f.settings().value(Spin::GlitchDelay), 40);  // the restore went on
        QCOMPARE(f.settings().objectList(), QStringList{QStringLiteral("Obj")});
        // Written once, by start-up; the restore's own instance wrote nothing.
        QCOMPARE(readBytes(m_db), cp(QStringLiteral("[Общие]\r\nComPort=5\r\n[Obj]\r\nДребезг=40\r\n")));

        // Same port: no restart.
        RestoreClick(f, m_db);
        QCOMPARE(startUps, 1);
    }

    void restoreClampsNumbers()
    {
        writeBytes(m_db, cp(QStringLiteral("[Общие]\r\nComPort=12\r\n[o]\r\nДребезг=6000\r\nЗадержка постановки=-5\r\n"
                                           "Размыкание шлейф 1=256\r\nРазмыкание шлейф 2=$FF\r\n")));
        FormState f;
        startUp(f);
        f.settings().setObjName(QStringLiteral("o"));
        RestoreClick(f, m_db);
        // A stored port of 12 is clamped to the field's maximum, 9.
        QCOMPARE(f.settings().value(Spin::ComPort), 9);
        QCOMPARE(f.settings().value(Spin::GlitchDelay), 5000);
        // A negative arm delay is raised to the field's minimum, 2.
        QCOMPARE(f.settings().value(Spin::ArmDelay), 2);
        // A zone index above 255 becomes -1, no selection, rather than being clamped.
        QCOMPARE(f.settings().zoneIndex(Zone::Zone1Open), -1);
        // "$FF" is hexadecimal 255, the highest index that is kept.
        QCOMPARE(f.settings().zoneIndex(Zone::Zone2Open), 255);
    }
};

// Runs the tests with a QCoreApplication and no GUI, since the form state is driven without any
// widgets.
QTEST_GUILESS_MAIN(TestObjectDatabase)
#include "tst_objectdatabase.moc"
