// lavron3-cli and the journal: history, diff of versions, rollback and the
// printed report, in process on a temporary database and journal.

#include "CliTestDb.h"

#include "db/ObjectDatabase.h"
#include "db/ObjectDiff.h"
#include "db/ObjectJournal.h"
#include "db/ObjectJson.h"
#include "model/Cp1251.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace lavron3;
using namespace lavron3::cli;
using clitest::Run;

namespace {

ObjectState version(int v)
{
    ObjectState s;
    s.name = QStringLiteral("Дом");
    s.devNumber = 4;
    s.setTiming(Spin::ArmDelay, 10 * v);
    s.flags[size_t(Check::Console)] = v == 2;
    const std::uint8_t key[8] = {std::uint8_t(v), 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07, kMarkArmed};
    std::copy(key, key + 8, s.keySlots.begin());
    return s;
}

} // namespace

class TstCliHistory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;
    QString m_journal;

    Run run(QStringList args)
    {
        // lavron3-report is built beside this test (bin/).
        return clitest::runCli(QStringList{QStringLiteral("--db"), m_db} + args,
                               QCoreApplication::applicationDirPath(),
                               m_dir.path() + QStringLiteral("/user"));
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.path() + QStringLiteral("/objects.dat");
        m_journal = ObjectJournal::pathFor(m_db);
        QFile::remove(m_db);
        QFile::remove(m_journal);
        clitest::makeDb(m_db);
        // Three versions of "Дом": two programmings (the first sent whole),
        // then a read-back.
        const ObjectJournal j(m_journal);
        const QByteArray section = *ToCp1251(QStringLiteral("Дом"));
        for (int v = 1; v <= 3; ++v) {
            JournalRecord r = JournalRecord::stamped(v == 3 ? JournalKind::ReadBack : JournalKind::Programming);
            r.user = QStringLiteral("installer");
            r.host = QStringLiteral("laptop");
            r.port = QStringLiteral("/dev/ttyUSB0");
            r.section = section;
            r.state = version(v);
            r.firmware = QStringLiteral("V02.03");
            j.append(r);
            if (v == 1) {
                JournalRecord sent = JournalRecord::stamped(JournalKind::TransferSent);
                sent.section = section;
                j.append(sent);
            }
        }
    }

    void history()
    {
        const Run r = run({QStringLiteral("history"), QStringLiteral("дом")});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("   1  ")));
        QVERIFY(lines[0].contains(QStringLiteral("Программирование, передано  installer@laptop  /dev/ttyUSB0")));
        QVERIFY(lines[1].contains(QStringLiteral("Программирование, передача не завершена")));
        QVERIFY(lines[2].contains(QStringLiteral("Чтение из прибора (V02.03)")));

        const Run none = run({QStringLiteral("history"), QStringLiteral("Дача")});
        QCOMPARE(none.code, 1);
        QVERIFY(none.err.contains(QStringLiteral("в журнале нет записей объекта «Дача»")));

        // Damage in the journal is said, the records around it are listed.
        QFile f(m_journal);
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray(100, 'x'));
        f.close();
        const Run damaged = run({QStringLiteral("history"), QStringLiteral("Дом")});
        QCOMPARE(damaged.code, 0);
        QCOMPARE(damaged.out.count(QLatin1Char('\n')), 3);
        QVERIFY(damaged.err.contains(QStringLiteral("Журнал: ")));
    }

    // An import is a record of each object it stores, made on the object's
    // newest record; a refused import and a journal that cannot take the
    // records change nothing.
    void importIsJournaled()
    {
        ObjectState s = version(2);
        s.name = QStringLiteral("Дача");
        const QString file = m_dir.path() + QStringLiteral("/in.json");
        ObjectState dom = version(1);
        dom.name = QStringLiteral("Дом");
        clitest::writeAll(file, ObjectsToJson({dom, s}));
        const ObjectJournal j(m_journal);
        const QUuid before = j.newestId(*ToCp1251(QStringLiteral("Дом")));
        const Run r = run({QStringLiteral("import"), file});
        QCOMPARE(r.code, 0);
        const JournalScan h = j.history(*ToCp1251(QStringLiteral("Дом")));
        QCOMPARE(h.records.size(), size_t(4));
        QCOMPARE(int(h.records[3].kind), int(JournalKind::Import));
        QCOMPARE(h.records[3].parent, before);
        JsonRefusal refusal;
        QVERIFY(h.records[3].state == ObjectsFromJson(ObjectsToJson({dom}), &refusal)->first());
        const JournalScan dacha = j.history(*ToCp1251(QStringLiteral("Дача")));
        QCOMPARE(dacha.records.size(), size_t(1));
        QVERIFY(dacha.records[0].parent.isNull());
        const Run listed = run({QStringLiteral("history"), QStringLiteral("Дача")});
        QVERIFY2(listed.out.contains(QStringLiteral("Импорт  ")), qPrintable(listed.out));

        // A journal that cannot be written: the database stays as it was.
        const QByteArray db = clitest::readAll(m_db), journal = clitest::readAll(m_journal);
        QFile::remove(m_journal);
        QVERIFY(QDir().mkdir(m_journal));   // a folder where the journal should be
        const Run refused = run({QStringLiteral("import"), file});
        QVERIFY(QDir().rmdir(m_journal));
        QCOMPARE(refused.code, 1);
        QCOMPARE(clitest::readAll(m_db), db);
        clitest::writeAll(m_journal, journal);
    }

    void diffOfVersions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("expected");   // lines that must be printed
        QTest::newRow("two versions") << QStringList{"Дом@1", "Дом@2"} << 1
                                      << QStringList{"Дом@1 → Дом@2", "Задержка постановки, сек: 10 → 20",
                                                     "Пультовая охрана: нет → да",
                                                     "Ключ 01: 07 E6 D5 C4 B3 A2 01, постановка/снятие → "
                                                     "07 E6 D5 C4 B3 A2 02, постановка/снятие"};
        QTest::newRow("same version") << QStringList{"Дом@3", "дом@3"} << 0 << QStringList{"Различий нет."};
        QTest::newRow("against the stored object") << QStringList{"Дом@1", "Дом"} << 1
                                                   << QStringList{"Задержка постановки, сек: 10 → 40"};
        QTest::newRow("no such version") << QStringList{"Дом@9", "Дом"} << 1 << QStringList{};
        QTest::newRow("two stored objects") << QStringList{"Дом", "Дача"} << 1 << QStringList{};
    }
    void diffOfVersions()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, expected);
        const Run r = run(QStringList{QStringLiteral("diff")} + args);
        QCOMPARE(r.code, code);
        for (const QString &e : expected)
            QVERIFY2(r.out.contains(e), qPrintable(r.out));
        if (args.first() == QLatin1String("Дом@9"))
            QVERIFY(r.err.contains(QStringLiteral("в журнале нет версии 9 объекта «Дом»")));
        // Only the stored values count against the database: no device number.
        if (args.last() == QLatin1String("Дом"))
            QVERIFY(!r.out.contains(QStringLiteral("Номер прибора")));
    }

    void rollback()
    {
        const QByteArray before = clitest::readAll(m_db);
        const Run bad = run({QStringLiteral("rollback"), QStringLiteral("Дом"), QStringLiteral("--to"), QStringLiteral("0")});
        QCOMPARE(bad.code, 2);
        const Run missing = run({QStringLiteral("rollback"), QStringLiteral("Дом"), QStringLiteral("--to"), QStringLiteral("7")});
        QCOMPARE(missing.code, 1);
        QCOMPARE(clitest::readAll(m_db), before);

        const Run r = run({QStringLiteral("rollback"), QStringLiteral("Дом"), QStringLiteral("--to"), QStringLiteral("2")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("версия 2")));
        const ObjectState stored = FetchObjectState(m_db, *ToCp1251(QStringLiteral("Дом")));
        QVERIFY(Differences(version(2), stored, DiffScope::StoredSection).empty());
        // The other objects are as they were.
        QVERIFY(clitest::readAll(m_db).contains(*ToCp1251(QStringLiteral("[Дача]"))));
        const Run h = run({QStringLiteral("history"), QStringLiteral("Дом")});
        QVERIFY(h.out.contains(QStringLiteral("   4  ")));
        QVERIFY(h.out.contains(QStringLiteral("Откат к версии 2")));
        QCOMPARE(run({QStringLiteral("diff"), QStringLiteral("Дом@2"), QStringLiteral("Дом")}).code, 0);
    }

    void report()
    {
        const QString pdf = m_dir.path() + QStringLiteral("/дом.pdf");
        const Run r = run({QStringLiteral("report"), QStringLiteral("Дом"), QStringLiteral("--pdf"), pdf});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(QFileInfo(pdf).size() > 1000);
        const Run missing = run({QStringLiteral("report"), QStringLiteral("Нет"), QStringLiteral("--pdf"), pdf});
        QCOMPARE(missing.code, 1);
        QVERIFY2(missing.err.contains(QStringLiteral("lavron3-cli: объекта «Нет» нет в базе")), qPrintable(missing.err));
        QCOMPARE(run({QStringLiteral("report"), QStringLiteral("Дом")}).code, 2);
    }
};

QTEST_GUILESS_MAIN(TstCliHistory)
#include "tst_cli_history.moc"
