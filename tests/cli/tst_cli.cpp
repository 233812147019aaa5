// Every verb of lavron3-cli that works on the database alone, run in
// process on a temporary database: usage errors, the listings, show, the
// JSON round trip, refused imports, diff and the key register.

#include "CliTestDb.h"

#include "cli/ObjectFormat.h"
#include "db/TSimpleIniFile.h"
#include "tests/support/FakePortCatalogue.h"
#include "model/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace lavron3;
using namespace lavron3::cli;
using lavron3::testing::ResolvePortDevice;

using clitest::Run;

// Runs lavron3-cli in process against a database that init rebuilds before each test function. The
// temporary folder lives as long as this object, so files that tests leave there (JSON files,
// fresh.dat, port links) stay between tests, and tests that make them again remove them first.
class TstCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of objects.dat inside the temporary folder, set by init.
    QString m_db;

    // With withDb, --db and m_db go before the caller's arguments. Without it the test passes its
    // own --db or relies on the default database. The temporary folder is given as the program's
    // folder, and its user subfolder as the user's data folder.
    Run run(QStringList args, bool withDb = true)
    {
        if (withDb)
            args = QStringList{QStringLiteral("--db"), m_db} + args;
        return clitest::runCli(args, m_dir.path(), m_dir.path() + QStringLiteral("/user"));
    }

    QString writeJson(const QString &name, const QByteArray &json)
    {
        // The bytes are written under name in the temporary folder, and the whole run stops
        // through qFatal if the write fails. The path is returned for use as an import argument.
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        clitest::writeAll(path, json);
        return path;
    }

    // The lines of one section of a database file, header included.
    static QByteArray section(const QByteArray &file, const QString &name)
    {
        // The header is looked up in Windows-1251, the database's encoding, and must be followed
        // by CRLF, so only a whole header line matches.
        const QByteArray header = '[' + *ToCp1251(name) + ']';
        const qsizetype at = file.indexOf(header + "\r\n");
        if (at < 0)
            return {};
        // Worked: in "[A]\r\nx=1\r\n[B]\r\n", at = 0 and end = 8, so mid(0, 10) gives
        // "[A]\r\nx=1\r\n" with its last line ending kept. A section with no following header runs
        // to the end of the file.
        const qsizetype end = file.indexOf("\r\n[", at + 1);
        return file.mid(at, end < 0 ? -1 : end + 2 - at);
    }

private slots:
    void init()
    {
        // init runs before every test function, so each one starts from the same three objects.
        QVERIFY(m_dir.isValid());
        m_db = m_dir.path() + QStringLiteral("/objects.dat");
        // makeDb saves into whatever file is there, so without the removal one test's writes would
        // carry into the next.
        QFile::remove(m_db);
        clitest::makeDb(m_db);
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");
        auto row = [](const char *tag, QStringList args, int code, const QString &err) {
            QTest::newRow(tag) << args << code << err;
        };
        // Every row expects exit code 2 and a fragment of the error text. The rows include a port
        // of 12, slot 33, device 33, --arm together with --no-arm, and a two-byte --find code.
        row("no verb", {}, 2, QStringLiteral("Использование"));
        row("unknown verb", {QStringLiteral("frobnicate")}, 2, QStringLiteral("неизвестная команда «frobnicate»"));
        row("show without name", {QStringLiteral("show")}, 2, QStringLiteral("не хватает аргументов"));
        row("show two names", {QStringLiteral("show"), QStringLiteral("Дом"), QStringLiteral("Дача")}, 2,
            QStringLiteral("лишний аргумент «Дача»"));
        row("unknown option", {QStringLiteral("objects"), QStringLiteral("--colour")}, 2,
            QStringLiteral("неизвестный параметр --colour"));
        row("flag with a value", {QStringLiteral("objects"), QStringLiteral("--json=yes")}, 2,
            QStringLiteral("не принимает значения"));
        row("option without value", {QStringLiteral("read"), QStringLiteral("--port")}, 2,
            QStringLiteral("нужно значение"));
        row("port out of range", {QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("12")}, 2,
            QStringLiteral("--port"));
        row("enrol without slot", {QStringLiteral("enrol"), QStringLiteral("Дом")}, 2, QStringLiteral("--slot"));
        row("enrol slot 33", {QStringLiteral("enrol"), QStringLiteral("Дом"), QStringLiteral("--slot"), QStringLiteral("33")}, 2,
            QStringLiteral("--slot"));
        row("arm and no-arm", {QStringLiteral("enrol"), QStringLiteral("Дом"), QStringLiteral("--slot"), QStringLiteral("3"),
                               QStringLiteral("--arm"), QStringLiteral("--no-arm")}, 2, QStringLiteral("исключают"));
        row("bad key code", {QStringLiteral("keys"), QStringLiteral("--find"), QStringLiteral("12 34")}, 2,
            QStringLiteral("--find"));
        row("device 33", {QStringLiteral("program"), QStringLiteral("Дом"), QStringLiteral("--device"), QStringLiteral("33")}, 2,
            QStringLiteral("--device"));
        row("save with forbidden name", {QStringLiteral("read"), QStringLiteral("--save"), QStringLiteral("a=b")}, 2,
            QStringLiteral("--save"));
    }

    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, err);
        // A snapshot of the database bytes, so the run can be shown to leave the file untouched
        // when it ends in a usage error.
        const QByteArray before = clitest::readAll(m_db);
        const Run r = run(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        QCOMPARE(clitest::readAll(m_db), before);
    }

    void help()
    {
        const Run all = run({QStringLiteral("--help")});
        QCOMPARE(all.code, 0);
        // Each verb listed by Verbs() must appear in the general help, indented by two spaces.
        for (const Verb &v : Verbs())
            QVERIFY2(all.out.contains(QStringLiteral("  ") + v.name), qPrintable(v.name));
        QVERIFY(all.out.contains(QStringLiteral("Коды выхода")));
        for (const Verb &v : Verbs()) {
            // A verb's own help exits 0, writes to stdout only, and its usage line carries that
            // verb's synopsis.
            const Run one = run({v.name, QStringLiteral("--help")});
            QCOMPARE(one.code, 0);
            QVERIFY2(one.out.contains(QStringLiteral("Использование: lavron3-cli ") + v.synopsis), qPrintable(one.out));
            QVERIFY(one.err.isEmpty());
        }
        // --version is run without --db.
        const Run version = run({QStringLiteral("--version")}, false);
        QCOMPARE(version.code, 0);
        QVERIFY(version.out.startsWith(QStringLiteral("lavron3-cli ")));
    }

    void objectsInListOrder()
    {
        const Run r = run({QStringLiteral("objects")});
        QCOMPARE(r.code, 0);
        Settings s;
        LoadObjectList(s, m_db);
        // The plain listing follows the object order that LoadObjectList gives, one name per line
        // with a final newline.
        QCOMPARE(r.out, s.objectList().join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QCOMPARE(s.objectList().size(), 3);

        const Run j = run({QStringLiteral("objects"), QStringLiteral("--json")});
        QCOMPARE(j.code, 0);
        // The JSON form is an array of the same names in the same order.
        QCOMPARE(QJsonDocument::fromJson(j.out.toUtf8()).array().toVariantList(), QVariant(s.objectList()).toList());

        // No database: an empty list, and no file is made.
        QFile::remove(m_db);
        const Run none = run({QStringLiteral("objects")});
        QCOMPARE(none.code, 0);
        QVERIFY(none.out.isEmpty());
        // Listing a database that does not exist must not create it.
        QVERIFY(!QFile::exists(m_db));
    }

    void show()
    {
        const Run r = run({QStringLiteral("show"), QStringLiteral("дом")});   // any letter case
        QCOMPARE(r.code, 0);
        // Key codes print in the reverse of the order setKey stored them: index 0 holds 01 A2 … 07
        // and shows as 07 E6 D5 C4 B3 A2 01 under slot 01, since slots are numbered from one. Zone
        // 3 was not set in makeDb, so its 196 comes from the defaults.
        for (const QString &line : {QStringLiteral("Объект: Дом"), QStringLiteral("Дребезг"), QStringLiteral("300 мс"),
                                    QStringLiteral("40 сек"), QStringLiteral("[ ] Все ключи для постановки-снятия (нет замка)"),
                                    QStringLiteral("[x] Пожарная зона 3"), QStringLiteral("2.  27  ПРИНУЖДЕНИЕ."),
                                    QStringLiteral("3. 196  ПОЖАР В ЗОНЕ 3."),
                                    QStringLiteral("01  07 E6 D5 C4 B3 A2 01  постановка/снятие"),
                                    QStringLiteral("02  77 66 55 44 33 22 11  без отметки"), QStringLiteral("03  пусто"),
                                    QStringLiteral("32  пусто")})
            QVERIFY2(r.out.contains(line), qPrintable(line + QStringLiteral("\n") + r.out));

        const Run j = run({QStringLiteral("show"), QStringLiteral("Дом"), QStringLiteral("--json")});
        QCOMPARE(j.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(j.out.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Дом"));
        QCOMPARE(o.value(QStringLiteral("settings")).toObject().value(QStringLiteral("GlitchDelay")).toInt(), 300);
        QCOMPARE(o.value(QStringLiteral("options")).toObject().value(QStringLiteral("WithoutLock")).toBool(), false);
        QCOMPARE(o.value(QStringLiteral("zones")).toObject().value(QStringLiteral("Zone2Open")).toInt(), 27);
        const QJsonArray keys = o.value(QStringLiteral("keys")).toArray();
        // The JSON keeps all 32 slots. The deleted slot 3 (index 2) keeps its code bytes, reversed
        // as in the text, with mark 255, while the text shows that slot as empty.
        QCOMPARE(keys.size(), 32);
        QCOMPARE(keys.at(2).toObject().value(QStringLiteral("code")).toString(), QStringLiteral("93949596979899"));
        QCOMPARE(keys.at(2).toObject().value(QStringLiteral("mark")).toInt(), 255);

        const Run missing = run({QStringLiteral("show"), QStringLiteral("Склад")});
        // An unknown object exits 1 and writes only to stderr.
        QCOMPARE(missing.code, 1);
        QVERIFY(missing.err.contains(QStringLiteral("объекта «Склад» нет в базе")));
        QVERIFY(missing.out.isEmpty());
    }

    // A value the panel cannot hold exactly (typed 45 s where the panel
    // counts 2 s steps): shown as stored, with what the panel will hold, in
    // the text, the JSON, diff and compare alike; only the values that differ.
    void valuesThePanelCannotHold()
    {
        {
            Settings s;
            s.selectStartEvents();
            KeyTable t;
            s.setObjName(QStringLiteral("Нечёт"));
            s.setValue(Spin::ComPort, 2);
            // typeText followed by leaveField enters 45 the way typing in the field would, and the
            // stored value stays 45.
            s.typeText(Spin::ArmDelay, QStringLiteral("45"));
            s.leaveField(Spin::ArmDelay);
            s.setValue(Spin::GlitchDelay, 510);
            SaveObject(s, t, m_db);
        }
        const Run r = run({QStringLiteral("show"), QStringLiteral("Нечёт")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("45 сек (в приборе будет 44)\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("510 мс (в приборе будет 500)\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("30 сек\n")), qPrintable(r.out));   // the disarming delay: exact
        // Exactly two remarks: only the two inexact values get one.
        QCOMPARE(r.out.count(QStringLiteral("в приборе будет")), 2);

        const Run j = run({QStringLiteral("show"), QStringLiteral("Нечёт"), QStringLiteral("--json")});
        QCOMPARE(j.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(j.out.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("settings")).toObject().value(QStringLiteral("ArmDelay")).toInt(), 45);
        QCOMPARE(o.value(QStringLiteral("settings")).toObject().value(QStringLiteral("GlitchDelay")).toInt(), 510);
        // inPanel holds only the inexact fields, each with the value the panel will hold.
        QCOMPARE(o.value(QStringLiteral("inPanel")).toObject(),
                 (QJsonObject{{QStringLiteral("ArmDelay"), 44}, {QStringLiteral("GlitchDelay"), 500}}));
        // Dom's values are all held exactly: no "inPanel".
        const Run dom = run({QStringLiteral("show"), QStringLiteral("Дом"), QStringLiteral("--json")});
        QVERIFY(!QJsonDocument::fromJson(dom.out.toUtf8()).object().contains(QStringLiteral("inPanel")));
        // The JSON goes back in as it came out: the remark is not stored.
        std::optional<QList<ObjectState>> back = ObjectsFromJson(j.out.toUtf8(), nullptr);
        QVERIFY(back && back->size() == 1);
        QCOMPARE(back->at(0).timing(Spin::ArmDelay), 45);

        const Run d = run({QStringLiteral("diff"), QStringLiteral("Нечёт"), QStringLiteral("Дом")});
        // diff exits 1 when the objects differ. The remark follows the stored value of the object
        // that has it.
        QCOMPARE(d.code, 1);
        QVERIFY2(d.out.contains(QStringLiteral("Задержка постановки, сек: Нечёт 45 (в приборе будет 44); Дом 40\n")), qPrintable(d.out));
        QVERIFY2(d.out.contains(QStringLiteral("Дребезг, мс: Нечёт 510 (в приборе будет 500); Дом 300\n")), qPrintable(d.out));

        // compare: the stored value is the stored 45, as show calls it;
        // equal to a panel that holds 44, different from one that holds 30.
        ObjectState stored;
        stored.name = QStringLiteral("Нечёт");
        stored.setTiming(Spin::ArmDelay, 45);
        ObjectState panel = stored;
        panel.setTiming(Spin::ArmDelay, 44);
        // With AsThePanelHoldsIt the stored 45 is taken as the panel's 44 before comparing, so a
        // panel holding 44 gives no difference line.
        QCOMPARE(DifferenceLines(Differences(stored, panel, DiffScope::StoredSection, CompareMode::AsThePanelHoldsIt),
                                 QStringLiteral("в базе"), QStringLiteral("в приборе")),
                 QStringList());
        panel.setTiming(Spin::ArmDelay, 30);
        QCOMPARE(DifferenceLines(Differences(stored, panel, DiffScope::StoredSection, CompareMode::AsThePanelHoldsIt),
                                 QStringLiteral("в базе"), QStringLiteral("в приборе")),
                 QStringList{QStringLiteral("Задержка постановки, сек: в базе 45 (в приборе будет 44); в приборе 30")});
        // Two stored objects compare as stored: 45 and 44 differ.
        QCOMPARE(DifferenceLines(Differences(stored, panel, DiffScope::StoredSection), QStringLiteral("А"), QStringLiteral("Б")),
                 QStringList{QStringLiteral("Задержка постановки, сек: А 45 (в приборе будет 44); Б 30")});
    }

    void exportImportRoundTrip()
    {
        // Baseline for the byte comparisons after each import.
        const QByteArray before = clitest::readAll(m_db);
        const QString file = m_dir.path() + QStringLiteral("/all.json");
        const Run ex = run({QStringLiteral("export"), QStringLiteral("Дом"), QStringLiteral("Дача"), QStringLiteral("5"),
                            QStringLiteral("--output"), file});
        // --output writes the JSON for all three objects to the file.
        QCOMPARE(ex.code, 0);

        // Imported over themselves, the objects leave the file as it was.
        const Run same = run({QStringLiteral("import"), file});
        QCOMPARE(same.code, 0);
        QVERIFY(same.out.contains(QStringLiteral("Записано объектов: 3")));
        QCOMPARE(clitest::readAll(m_db), before);

        // Into an empty database: each section byte for byte as before, and
        // the export from there is the same JSON.
        const QString fresh = m_dir.path() + QStringLiteral("/fresh.dat");
        QFile::remove(fresh);
        // withDb is false, so the import's own --db points at the fresh file.
        const Run imp = run({QStringLiteral("import"), file, QStringLiteral("--db"), fresh}, false);
        QCOMPARE(imp.code, 0);
        const QByteArray copy = clitest::readAll(fresh);
        // The files are compared section by section, not as a whole. Each section must exist in
        // the original, so two empty results cannot pass as equal.
        for (const QString &name : {QStringLiteral("Дом"), QStringLiteral("Дача"), QStringLiteral("5")}) {
            QVERIFY(!section(before, name).isEmpty());
            QCOMPARE(section(copy, name), section(before, name));
        }
        const Run again = run({QStringLiteral("export"), QStringLiteral("Дом"), QStringLiteral("Дача"), QStringLiteral("5"),
                               QStringLiteral("--db"), fresh}, false);
        QCOMPARE(again.code, 0);
        // Without --output the export goes to stdout, and its text must equal the bytes written to
        // the file earlier.
        QCOMPARE(again.out.toUtf8(), clitest::readAll(file));

        // A missing object: nothing is exported.
        const QString other = m_dir.path() + QStringLiteral("/none.json");
        const Run bad = run({QStringLiteral("export"), QStringLiteral("Дом"), QStringLiteral("Склад"), QStringLiteral("--output"), other});
        // One missing object fails the whole export with code 1, and the output file is never
        // created.
        QCOMPARE(bad.code, 1);
        QVERIFY(!QFile::exists(other));
    }

    void importRefused_data()
    {
        QTest::addColumn<QString>("path");   // where in the first object
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("problem");
        auto row = [](const char *tag, const QString &path, const QJsonValue &v, const QString &field, const QString &problem) {
            QTest::newRow(tag) << path << v << field << problem;
        };
        // Errors name a field by its place in the JSON, and the second object is objects[1].
        const QString o0 = QStringLiteral("objects[1].");
        // The path column is slash-separated within the second object. A leading minus removes the
        // field instead of setting it, and numeric parts index arrays.
        row("out of range", QStringLiteral("settings/GlitchDelay"), 6000, o0 + QStringLiteral("settings.GlitchDelay"),
            QStringLiteral("6000 вне диапазона 0…5000"));
        row("below range", QStringLiteral("settings/ArmDelay"), 1, o0 + QStringLiteral("settings.ArmDelay"),
            QStringLiteral("вне диапазона 2…500"));
        row("fraction", QStringLiteral("settings/LockTime"), 2.5, o0 + QStringLiteral("settings.LockTime"),
            QStringLiteral("ожидается целое число"));
        row("unknown key", QStringLiteral("options/DoorChime"), true, o0 + QStringLiteral("options.DoorChime"),
            QStringLiteral("неизвестное поле"));
        row("unknown top key", QStringLiteral("colour"), QStringLiteral("red"), o0 + QStringLiteral("colour"),
            QStringLiteral("неизвестное поле"));
        row("wrong type flag", QStringLiteral("options/AC_Check"), 1, o0 + QStringLiteral("options.AC_Check"),
            QStringLiteral("ожидается true или false"));
        row("wrong type number", QStringLiteral("settings/SirenTime"), QStringLiteral("120"), o0 + QStringLiteral("settings.SirenTime"),
            QStringLiteral("ожидается целое число"));
        row("zone 256", QStringLiteral("zones/Zone1Open"), 256, o0 + QStringLiteral("zones.Zone1Open"),
            QStringLiteral("вне диапазона -1…255"));
        row("missing field", QStringLiteral("-settings/IgnoreRepTime"), QJsonValue(), o0 + QStringLiteral("settings.IgnoreRepTime"),
            QStringLiteral("поле отсутствует"));
        // A key code must be 14 hex digits: a code with non-hex characters and a code of 4 digits
        // are both refused.
        row("bad key code", QStringLiteral("keys/0/code"), QStringLiteral("07E6D5C4B3A2ZZ"), o0 + QStringLiteral("keys[0].code"),
            QStringLiteral("14 шестнадцатеричных"));
        row("short key code", QStringLiteral("keys/0/code"), QStringLiteral("07E6"), o0 + QStringLiteral("keys[0].code"),
            QStringLiteral("14 шестнадцатеричных"));
        row("mark 256", QStringLiteral("keys/0/mark"), 256, o0 + QStringLiteral("keys[0].mark"),
            QStringLiteral("вне диапазона 0…255"));
        // keys[1] is given slot 1, and the error reports that slot as given twice.
        row("slot twice", QStringLiteral("keys/1/slot"), 1, o0 + QStringLiteral("keys[1].slot"),
            QStringLiteral("ячейка 1 указана дважды"));
        row("name not in Windows-1251", QStringLiteral("name"), QStringLiteral("Дом ☃"), o0 + QStringLiteral("name"),
            QStringLiteral("Недопустимый символ"));
        // Besides characters outside Windows-1251, the = sign is refused in a name, with the same
        // error text.
        row("forbidden name", QStringLiteral("name"), QStringLiteral("a=b"), o0 + QStringLiteral("name"),
            QStringLiteral("Недопустимый символ"));
        row("empty name", QStringLiteral("name"), QString(), o0 + QStringLiteral("name"), QStringLiteral("пустое имя"));
    }

    void importRefused()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, field);
        QFETCH(QString, problem);
        // Two objects, the second spoilt: the first (a new one) is not
        // written either.
        const Run ex = run({QStringLiteral("export"), QStringLiteral("Дом"), QStringLiteral("Дача")});
        QCOMPARE(ex.code, 0);
        // The first object is renamed, so importing it would add a new section. A partial import
        // would therefore change the database bytes checked at the end.
        QJsonObject top = QJsonDocument::fromJson(ex.out.toUtf8()).object();
        QJsonArray objects = top.value(QStringLiteral("objects")).toArray();
        QJsonObject first = objects.at(0).toObject();
        first[QStringLiteral("name")] = QStringLiteral("Новый");
        objects[0] = first;

        const bool remove = path.startsWith(QLatin1Char('-'));
        const QStringList parts = (remove ? path.mid(1) : path).split(QLatin1Char('/'));
        // Sets (or removes) value at parts inside v.
        std::function<QJsonValue(QJsonValue, int)> set = [&](QJsonValue v, int i) -> QJsonValue {
            if (i == parts.size() - 1) {
                // At the last part an array element is always set; the minus form removes only
                // object fields.
                if (v.isArray()) {
                    QJsonArray a = v.toArray();
                    a[parts[i].toInt()] = value;
                    return a;
                }
                QJsonObject o = v.toObject();
                if (remove)
                    o.remove(parts[i]);
                else
                    o[parts[i]] = value;
                return o;
            }
            if (v.isArray()) {
                QJsonArray a = v.toArray();
                a[parts[i].toInt()] = set(a.at(parts[i].toInt()), i + 1);
                return a;
            }
            QJsonObject o = v.toObject();
            o[parts[i]] = set(o.value(parts[i]), i + 1);
            return o;
        };
        // objects is also a copy, so it is put back into top before the file is written.
        objects[1] = set(objects.at(1), 0);
        top[QStringLiteral("objects")] = objects;
        const QString file = writeJson(QStringLiteral("bad.json"), QJsonDocument(top).toJson());

        const QByteArray before = clitest::readAll(m_db);
        const Run r = run({QStringLiteral("import"), file});
        QCOMPARE(r.code, 1);
        // The error must name the field followed by ": ", give the problem and say that nothing
        // was written, and the database bytes must not change.
        QVERIFY2(r.err.contains(field + QStringLiteral(": ")), qPrintable(r.err));
        QVERIFY2(r.err.contains(problem), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("Ничего не записано")));
        QCOMPARE(clitest::readAll(m_db), before);
    }

    void importNotJson()
    {
        const QByteArray before = clitest::readAll(m_db);
        // Truncated JSON is refused with code 1 and an error saying it is not JSON.
        const Run r = run({QStringLiteral("import"), writeJson(QStringLiteral("x.json"), "{ \"objects\": [ ")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("не JSON")));
        // A missing file also fails with code 1, and neither run writes to the database.
        const Run missing = run({QStringLiteral("import"), m_dir.path() + QStringLiteral("/nothing.json")});
        QCOMPARE(missing.code, 1);
        QCOMPARE(clitest::readAll(m_db), before);
    }

    void diff()
    {
        // The same object named in two letter cases compares equal and exits 0.
        const Run same = run({QStringLiteral("diff"), QStringLiteral("Дом"), QStringLiteral("дом")});
        QCOMPARE(same.code, 0);
        QVERIFY(same.out.contains(QStringLiteral("Различий нет")));

        const Run d = run({QStringLiteral("diff"), QStringLiteral("Дом"), QStringLiteral("Дача")});
        QCOMPARE(d.code, 1);
        const QStringList lines = d.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Fields that makeDb left unset show their defaults here: Дача's arm delay of 30, Дом's
        // lock time of 4 and Дача's zone 2 event of 99.
        for (const QString &expected :
             {QStringLiteral("Дребезг, мс: Дом 300; Дача 1000"), QStringLiteral("Задержка постановки, сек: Дом 40; Дача 30"),
              QStringLiteral("Время включения электромагнита замка, сек: Дом 4; Дача 9"),
              QStringLiteral("Все ключи для постановки-снятия (нет замка): Дом нет; Дача да"),
              QStringLiteral("Пожарная зона 3: Дом да; Дача нет"),
              QStringLiteral("Зона 2. Событие: Дом 27 ПРИНУЖДЕНИЕ.; Дача 99 ТРЕВОГА ЗОНЫ 2"),
              QStringLiteral("Зона 3. Событие: Дом 196 ПОЖАР В ЗОНЕ 3.; Дача 100 ТРЕВОГА ЗОНЫ 3"),
              QStringLiteral("Ключ 01: Дом 07 E6 D5 C4 B3 A2 01, постановка/снятие; Дача пусто"),
              QStringLiteral("Ключ 07: Дом пусто; Дача 07 E6 D5 C4 B3 A2 01, постановка/снятие")})
            QVERIFY2(lines.contains(expected), qPrintable(expected + QStringLiteral("\n") + d.out));
        // A deleted key against an empty slot is no difference.
        QVERIFY(!d.out.contains(QStringLiteral("Ключ 03")));
        QCOMPARE(lines.size(), 10);   // the nine above and Ключ 02
    }

    // The whole text of keys and objects where a faster path could differ:
    // names equal but for letter case and one name twice (list order = file
    // order between them; a name is read from the first section of that
    // name; the same text counts as one object), a key line in other letter
    // case, a second line of a key, keys that only look like slot keys, a
    // present key without a mark, lower-case digits and a short entry.
    void keysAndObjectsWholeText()
    {
        // The file is written directly in Windows-1251 with CRLF. Each key value is a two-digit
        // mark followed by the code as listed, and [Общие] is not listed as an object.
        clitest::writeAll(m_db, *ToCp1251(QStringLiteral(
            "[Общие]\r\nComPort=1\r\n"
            "[Склад]\r\nКлюч1=0107E6D5C4B3A201\r\nКЛЮЧ2=00aabbccddeeff00\r\nКлюч2=01FFFFFFFFFFFFFF\r\n"
            "Ключ03=0111111111111111\r\n"
            "[склад]\r\nКлюч1=0122222222222222\r\n"
            "[Бокс]\r\nКлюч32=0107E6D5C4B3A201\r\nКлюч5 =0133333333333333\r\nключ7=01CCDDEEFF00112\r\n"
            "[Склад]\r\n")));
        const Run k = run({QStringLiteral("keys")});
        QCOMPARE(k.code, 0);
        // Going by the expected text: the second Ключ2 line, Ключ03 and Ключ5 with a space before
        // = add no entries, and lower-case ключ7 counts as slot 07. Rows sort by code, then by
        // list order. A key in several objects ends with a count in which names of the same text
        // count once.
        QCOMPARE(k.out, QStringLiteral(
            "07 E6 D5 C4 B3 A2 01  32  постановка/снятие  Бокс  [в 3 объектах]\n"
            "07 E6 D5 C4 B3 A2 01  01  постановка/снятие  Склад  [в 3 объектах]\n"
            "07 E6 D5 C4 B3 A2 01  01  постановка/снятие  склад  [в 3 объектах]\n"
            "07 E6 D5 C4 B3 A2 01  01  постановка/снятие  Склад  [в 3 объектах]\n"
            "AA BB CC DD EE FF 00  02  без отметки    Склад  [в 2 объектах]\n"
            "AA BB CC DD EE FF 00  02  без отметки    склад  [в 2 объектах]\n"
            "AA BB CC DD EE FF 00  02  без отметки    Склад  [в 2 объектах]\n"
            "CC DD EE FF 00 11 02  07  постановка/снятие  Бокс\n"));
        const Run o = run({QStringLiteral("objects")});
        QCOMPARE(o.code, 0);
        // Names sort without regard to letter case. Names equal but for case keep their file
        // order, and the repeated Склад appears twice.
        QCOMPARE(o.out, QStringLiteral("Бокс\nСклад\nсклад\nСклад\n"));
    }

    void keysRegister()
    {
        const Run r = run({QStringLiteral("keys")});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);   // Дом 01, Дача 07, Дом 02; the deleted key is not there
        QVERIFY(lines[0].startsWith(QStringLiteral("07 E6 D5 C4 B3 A2 01  ")));
        QVERIFY(lines[1].startsWith(QStringLiteral("07 E6 D5 C4 B3 A2 01  ")));
        // Keys found in more than one object end with the object count. Дом's slot 02 key is in
        // one object only, so its line ends with the name instead.
        for (int i = 0; i < 2; ++i)
            QVERIFY2(lines[i].endsWith(QStringLiteral("  [в 2 объектах]")), qPrintable(lines[i]));
        QVERIFY(lines[2].startsWith(QStringLiteral("77 66 55 44 33 22 11  02  без отметки")));
        QVERIFY(lines[2].endsWith(QStringLiteral("Дом")));

        // --find takes lower-case digits without spaces. With --json each match is an object
        // carrying object, slot and the objects count.
        const Run f = run({QStringLiteral("keys"), QStringLiteral("--find"), QStringLiteral("07e6d5c4b3a201"), QStringLiteral("--json")});
        QCOMPARE(f.code, 0);
        const QJsonArray found = QJsonDocument::fromJson(f.out.toUtf8()).array();
        QCOMPARE(found.size(), 2);
        QStringList where;
        for (const QJsonValue &e : found) {
            QCOMPARE(e.toObject().value(QStringLiteral("objects")).toInt(), 2);
            where << QStringLiteral("%1/%2").arg(e.toObject().value(QStringLiteral("object")).toString())
                         .arg(e.toObject().value(QStringLiteral("slot")).toInt());
        }
        where.sort();
        QCOMPARE(where, (QStringList{QStringLiteral("Дача/7"), QStringLiteral("Дом/1")}));

        // The spaced form of a code is accepted by --find, so this run fails with 1 (not found)
        // and not with the usage code 2.
        const Run none = run({QStringLiteral("keys"), QStringLiteral("--find"), QStringLiteral("93 94 95 96 97 98 99")});
        QCOMPARE(none.code, 1);   // the deleted key opens nothing
        QVERIFY(none.out.isEmpty());
        QVERIFY(none.err.contains(QStringLiteral("не найден")));
    }

    void ports()
    {
        // The database stores COM2.
#ifndef Q_OS_WIN
        // ports/COM3 beside it links to a file (links are Linux's and the
        // other Unix systems' way of numbering; Windows numbers ports itself).
        QDir(m_dir.path()).mkpath(QStringLiteral("ports"));
        const QString target = m_dir.path() + QStringLiteral("/adapter");
        clitest::writeAll(target, "");
        // QFile::link does not replace an existing file, so old links are removed before they are
        // made again.
        QFile::remove(m_dir.path() + QStringLiteral("/ports/COM3"));
        const QString byId = m_dir.path() + QStringLiteral("/by-id-adapter");
        QFile::remove(byId);
        // A chain of two links: ports/COM3 leads to by-id-adapter, which leads to adapter.
        QVERIFY(QFile::link(target, byId));
        QVERIFY(QFile::link(byId, m_dir.path() + QStringLiteral("/ports/COM3")));
        QFile::remove(m_dir.path() + QStringLiteral("/ports/COM4"));
        // COM4 links to a path that does not exist.
        QVERIFY(QFile::link(m_dir.path() + QStringLiteral("/unplugged"), m_dir.path() + QStringLiteral("/ports/COM4")));
#endif
        // COM6 stands for a serial device server (ports/COM6-server.txt), on every
        // system.
        QDir(m_dir.path()).mkpath(QStringLiteral("ports"));
        // The file holds the server URL followed by a newline; the listing shows that URL as
        // COM6's device.
        clitest::writeAll(m_dir.path() + QStringLiteral("/ports/COM6-server.txt"), "rfc2217://10.0.0.7:4001\n");
        const Run r = run({QStringLiteral("ports")});
        QCOMPARE(r.code, 0);
        // The stored port, COM2 from makeDb, is marked with an asterisk.
        QVERIFY2(r.out.contains(QStringLiteral("* COM2")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("  COM6  rfc2217://10.0.0.7:4001")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("сетевой порт (RFC 2217)  [назначен]")), qPrintable(r.out));
#ifndef Q_OS_WIN
        // The link and the device it leads to (through a second link, as
        // ports/COMn -> /dev/serial/by-id/… -> /dev/ttyUSB0); a dangling link
        // names the device that is missing.
        QVERIFY2(r.out.contains(QStringLiteral("  COM3  ") + m_dir.path() + QStringLiteral("/ports/COM3 → ") + target + QStringLiteral("  ")),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("  COM4  ") + m_dir.path() + QStringLiteral("/ports/COM4 → ") + m_dir.path()
                                + QStringLiteral("/unplugged  (нет устройства)")),
                 qPrintable(r.out));
        // COM5 has no link or file in ports, so it shows a plain device path with no arrow.
        QVERIFY2(r.out.contains(QStringLiteral("  COM5  /dev/ttyS4 ")), qPrintable(r.out));
#endif
        const Run j = run({QStringLiteral("ports"), QStringLiteral("--json")});
        QCOMPARE(j.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(j.out.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("stored")).toInt(), 2);
        const QJsonArray ports = o.value(QStringLiteral("ports")).toArray();
        // Nine ports, COM1 to COM9, each at index n − 1.
        QCOMPARE(ports.size(), 9);
        // Each number's device by this platform's naming (COMn on Windows).
        for (int n = 1; n <= 9; ++n)
            QCOMPARE(ports.at(n - 1).toObject().value(QStringLiteral("device")).toString(),
                     ResolvePortDevice(n, m_dir.path()));
#ifndef Q_OS_WIN
        // COM3's chain ends at the target file, so it is present. COM4's link dangles, so it is
        // not present, yet it still reports where it points.
        QCOMPARE(ports.at(2).toObject().value(QStringLiteral("present")).toBool(), true);
        QCOMPARE(ports.at(2).toObject().value(QStringLiteral("target")).toString(), target);
        QCOMPARE(ports.at(3).toObject().value(QStringLiteral("present")).toBool(), false);
        QCOMPARE(ports.at(3).toObject().value(QStringLiteral("target")).toString(), m_dir.path() + QStringLiteral("/unplugged"));
        QCOMPARE(ports.at(4).toObject().value(QStringLiteral("target")).toString(), QString());
#endif
        // The stored flag sits on COM2 at index 1. COM6's device is the server URL, and it counts
        // as both network and present.
        QCOMPARE(ports.at(1).toObject().value(QStringLiteral("stored")).toBool(), true);
        QCOMPARE(ports.at(5).toObject().value(QStringLiteral("device")).toString(), QStringLiteral("rfc2217://10.0.0.7:4001"));
        QCOMPARE(ports.at(5).toObject().value(QStringLiteral("network")).toBool(), true);
        QCOMPARE(ports.at(5).toObject().value(QStringLiteral("present")).toBool(), true);
        QCOMPARE(ports.at(4).toObject().value(QStringLiteral("network")).toBool(), false);
    }

    void defaultDatabaseBesideTheExecutable()
    {
        // Without --db the database of the program's folder is used (here a
        // writable one, so beside the "executable").
        const QString own = ObjectDatabasePath(m_dir.path());
        QFile::remove(own);
        QVERIFY(QFile::copy(m_db, own));
        const Run r = run({QStringLiteral("objects")}, false);
        QCOMPARE(r.code, 0);
        // Three lines, one for each object in the copy.
        QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
