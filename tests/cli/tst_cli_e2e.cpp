// lavron3-cli against lavron3-panel-sim on a pseudo-terminal: program,
// compare, read (and --save), enrol; and the failures of a panel that is not
// there or misbehaves, which end with exit 3 and leave the database as it was.

#include "CliTestDb.h"

#include "db/ObjectJournal.h"
#include "model/Cp1251.h"

#include "tests/support/SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Matches the simulator's "ready" line anywhere in its accumulated output (MultilineOption lets ^
// and $ match at each line). Capture 1 is passed later as a --port value to the command-line
// program; capture 2 is not used here.
const QRegularExpression kReady(QStringLiteral("^ready: (\\S+) -> (\\S+)$"), QRegularExpression::MultilineOption);

using clitest::Result;

// Runs the command-line program with the given arguments and gives back its exit code, stdout and
// stderr as a Result. The default 60-second limit also covers the enrol runs, which wait up to 20
// seconds for a key.
Result cli(const QStringList &args, int timeoutMs = 60000)
{
    return clitest::runProgram(QStringLiteral(LAVRON3_CLI), args, timeoutMs);
}

} // namespace

// Each test function runs the command-line program as a separate process against a simulator child
// process. Both use the one temporary directory: the simulator gets it as --dir, and the database
// lies in it. init() rebuilds the database before every test and every data row, so no test sees
// another's changes.
class TstCliE2e : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Database path, rebuilt in the shared temporary directory before each test.
    QString m_db;

    // Takes the list by value and appends "--db" and the test database after the caller's
    // arguments, so every run of the command-line program works on this test's file.
    QStringList withDb(QStringList args) const { return args << QStringLiteral("--db") << m_db; }

private slots:
    void init()
    {
        // The temporary directory is created once with the object; if it could not be made, every
        // test stops here.
        QVERIFY(m_dir.isValid());
        m_db = m_dir.path() + QStringLiteral("/VavoVedi3_F.dat");
        // Drops whatever an earlier test left behind before makeDb builds the starting database
        // again.
        QFile::remove(m_db);
        clitest::makeDb(m_db);
    }

    void programCompareReadEnrol()
    {
        // "--key-every 1" makes the simulator offer the given key to the reader, which the enrol
        // step below needs. Port 2 matches the COM2 that the database stores.
        SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM),
                       {QStringLiteral("--dir"), m_dir.path(), QStringLiteral("--port"), QStringLiteral("2"),
                        QStringLiteral("--key-every"), QStringLiteral("1"), QStringLiteral("--key"),
                        QStringLiteral("01 A2 B3 C4 D5 E6 07")});
        // Blocks until the simulator reports its ports. The match is kept because capture 1 is
        // passed as --port to the second compare.
        const auto ready = sim.waitFor(kReady);
        QVERIFY2(ready.hasMatch(), qPrintable(sim.output()));

        // The panel starts with the default configuration: Дом differs.
        const Result before = cli(withDb({QStringLiteral("compare"), QStringLiteral("Дом")}));
        // Exit code 1 means the panel and the database differ; the line after it names the
        // differing value.
        QCOMPARE(before.code, 1);
        QVERIFY2(before.out.contains(QStringLiteral("Дребезг, мс: в базе 300; в приборе 500")), qPrintable(before.out));

        // Program Дом on the port the database stores (COM2, ports/ beside
        // the database); not a terminal, so the progress comes as lines.
        const QByteArray stored = clitest::readAll(m_db);
        // No --port here, so the program must take the port from the database.
        const Result prog = cli(withDb({QStringLiteral("program"), QStringLiteral("Дом"), QStringLiteral("--device"),
                                        QStringLiteral("7")}));
        QCOMPARE(prog.code, 0);
        QVERIFY2(prog.out.contains(QStringLiteral("Объект «Дом» записан в прибор (286 байт).")), qPrintable(prog.out + prog.err));
        QVERIFY(prog.err.contains(QStringLiteral("Программирование: 100%")));
        // The simulator must report the same byte count the command-line program announced, with a
        // checksum that passed.
        QVERIFY(sim.waitFor(QRegularExpression(QStringLiteral("programming: 286 bytes received, checksum [0-9A-F]{2} OK")), 0).hasMatch());
        QVERIFY(sim.output().contains(QStringLiteral("Device number: 7")));
        // Saved the same way: the section had these values already.
        QCOMPARE(clitest::readAll(m_db), stored);
        // Journaled as the window journals it: the values sent, the closing
        // events "not used" (the database does not hold them), sent whole.
        const lavron3::JournalScan journal = lavron3::ObjectJournal(lavron3::ObjectJournal::pathFor(m_db))
                                                 .history(*lavron3::ToCp1251(QStringLiteral("Дом")));
        // Exactly one journal record for Дом: programming adds one entry, not one per section or
        // per step.
        QCOMPARE(journal.records.size(), size_t(1));
        QCOMPARE(int(journal.records[0].kind), int(lavron3::JournalKind::Programming));
        QVERIFY(journal.records[0].sent);
        QCOMPARE(journal.records[0].state.devNumber, 7);
        for (lavron3::Zone z : {lavron3::Zone::Zone1Close, lavron3::Zone::Zone2Close, lavron3::Zone::Zone3Close})
            QCOMPARE(journal.records[0].state.zone(z), 0);

        // The simulator's reported port is passed on, so the comparison goes over the same link as
        // before. Exit 0 shows the panel now holds Дом as stored.
        const Result same = cli(withDb({QStringLiteral("compare"), QStringLiteral("Дом"), QStringLiteral("--port"),
                                        ready.captured(1)}));
        QCOMPARE(same.code, 0);
        QVERIFY2(same.out.contains(QStringLiteral("Прибор совпадает с объектом «Дом».")), qPrintable(same.out + same.err));
        // Дача is compared against a panel still holding Дом, so the name and the lock time must
        // show up as differences.
        const Result other = cli(withDb({QStringLiteral("compare"), QStringLiteral("Дача")}));
        QCOMPARE(other.code, 1);
        QVERIFY(other.out.contains(QStringLiteral("Имя объекта: в базе «Дача»; в приборе «Дом»")));
        QVERIFY(other.out.contains(QStringLiteral("Время включения электромагнита замка, сек: в базе 9; в приборе 4")));

        // Read it back as JSON and keep it under another name.
        const size_t domRecords = lavron3::ObjectJournal(lavron3::ObjectJournal::pathFor(m_db))
                                      .history(*lavron3::ToCp1251(QStringLiteral("Дом"))).records.size();
        // The record count for Дом is taken before this read. That lets the check further down
        // show the read-back added nothing under the panel's own name.
        const Result read = cli(withDb({QStringLiteral("read"), QStringLiteral("--json"), QStringLiteral("--save"),
                                        QStringLiteral("Копия")}));
        QCOMPARE(read.code, 0);
        // stdout must be one JSON document with nothing else in it; otherwise fromJson fails and
        // every field check below fails with it.
        const QJsonObject o = QJsonDocument::fromJson(read.out.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Дом"));
        QCOMPARE(o.value(QStringLiteral("panel")).toObject().value(QStringLiteral("firmware")).toString(), QStringLiteral("V02.02"));
        QCOMPARE(o.value(QStringLiteral("panel")).toObject().value(QStringLiteral("DevNumber")).toInt(), 7);
        QCOMPARE(o.value(QStringLiteral("settings")).toObject().value(QStringLiteral("GlitchDelay")).toInt(), 300);
        // Exit 0 from diff shows that the copy saved under Копия equals Дом in the database.
        const Result diff = cli(withDb({QStringLiteral("diff"), QStringLiteral("Дом"), QStringLiteral("Копия")}));
        QCOMPARE(diff.code, 0);
        // The read-back is journaled under the name it was kept as, with what
        // the panel holds; the panel's own name gets no record of it.
        const Result copyHistory = cli(withDb({QStringLiteral("history"), QStringLiteral("Копия")}));
        QCOMPARE(copyHistory.code, 0);
        // History must list record number 1 as a read from the panel with its firmware version.
        QVERIFY2(copyHistory.out.contains(QStringLiteral("   1  ")) && copyHistory.out.contains(QStringLiteral("Чтение из прибора (V02.02)")),
                 qPrintable(copyHistory.out + copyHistory.err));
        // A single newline in the output means history printed exactly one line.
        QCOMPARE(copyHistory.out.count(QLatin1Char('\n')), 1);
        const lavron3::JournalScan copyJournal = lavron3::ObjectJournal(lavron3::ObjectJournal::pathFor(m_db))
                                                     .history(*lavron3::ToCp1251(QStringLiteral("Копия")));
        QCOMPARE(copyJournal.records.size(), size_t(1));
        QCOMPARE(int(copyJournal.records[0].kind), int(lavron3::JournalKind::ReadBack));
        QCOMPARE(copyJournal.records[0].state.name, QStringLiteral("Копия"));
        QCOMPARE(copyJournal.records[0].state.devNumber, 7);
        QCOMPARE(copyJournal.records[0].state.timing(lavron3::Spin::GlitchDelay), 300);
        QCOMPARE(copyJournal.records[0].firmware, QStringLiteral("V02.02"));
        // Дом's record count must be the same as before the read.
        QCOMPARE(lavron3::ObjectJournal(lavron3::ObjectJournal::pathFor(m_db))
                     .history(*lavron3::ToCp1251(QStringLiteral("Дом"))).records.size(), domRecords);

        // A key presented to the reader goes into slot 5 of Дача; without
        // a lock it arms and disarms.
        const Result enrol = cli(withDb({QStringLiteral("enrol"), QStringLiteral("Дача"), QStringLiteral("--slot"),
                                         QStringLiteral("5"), QStringLiteral("--timeout"), QStringLiteral("20")}));
        // The key is shown in reverse byte order from the one given to the simulator. "--key 01 A2
        // … 07" is reported as "07 E6 … 01". The same reversed form appears in show.
        QCOMPARE(enrol.code, 0);
        QVERIFY2(enrol.out.contains(QStringLiteral("Ключ 07 E6 D5 C4 B3 A2 01 записан в ячейку 05 объекта «Дача» (постановка/снятие).")),
                 qPrintable(enrol.out + enrol.err));
        const Result show = cli(withDb({QStringLiteral("show"), QStringLiteral("Дача")}));
        // show must list the key in slot 05, and also in slot 07.
        QVERIFY(show.out.contains(QStringLiteral("05  07 E6 D5 C4 B3 A2 01  постановка/снятие")));
        QVERIFY(show.out.contains(QStringLiteral("07  07 E6 D5 C4 B3 A2 01  постановка/снятие")));
    }

    // Without --device, an object saved without a name goes to the device
    // its section names, as the window's save wrote it; any other name goes
    // to device 1 ("05" is a name, not the window's section of device 5).
    void programTakesTheDeviceOfAnUnnamedObject_data()
    {
        // name is the database section that gets Дом's state; device is the device number the
        // simulator must report having received.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("device");
        // (A programming takes the panel's real time; the other names are
        // tried on the database's side, tst_db_objectdatabase.)
        QTest::newRow("5") << QStringLiteral("5") << 5;
        // A two-digit "05" must not be read as device 5, so it falls back to device 1.
        QTest::newRow("05") << QStringLiteral("05") << 1;
    }
    void programTakesTheDeviceOfAnUnnamedObject()
    {
        QFETCH(QString, name);
        QFETCH(int, device);
        // The section name is used as CP1251 bytes, the database's own encoding.
        const QByteArray section = *lavron3::ToCp1251(name);
        // Copies Дом's stored state into a section named after the row, so the program has a real
        // object to send.
        lavron3::StoreObjectVersion(m_db, section, lavron3::FetchObjectState(m_db, *lavron3::ToCp1251(QStringLiteral("Дом"))));
        SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM),
                       {QStringLiteral("--dir"), m_dir.path(), QStringLiteral("--port"), QStringLiteral("2")});
        const auto ready = sim.waitFor(kReady);
        QVERIFY2(ready.hasMatch(), qPrintable(sim.output()));
        // Neither --device nor --port is given, so both the port and the device number come from
        // the database.
        const Result prog = cli(withDb({QStringLiteral("program"), name}));
        QCOMPARE(prog.code, 0);
        // Reads the device number that the simulator printed when it received the programming.
        const auto held = sim.waitFor(QRegularExpression(QStringLiteral("Device number: (\\d+)")), 0);
        QVERIFY2(held.hasMatch(), qPrintable(sim.output()));
        QCOMPARE(held.captured(1).toInt(), device);
    }

    void failuresChangeNothing_data()
    {
        // A non-empty fault is one extra simulator flag. An empty fault makes the test point the
        // program at a port path that does not exist.
        QTest::addColumn<QString>("fault");     // empty: no simulator at all
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        const QString noPanel = QStringLiteral("Прибор не подключен (нет отклика)");
        const QString failed = QStringLiteral("Ошибка обмена");
        // read saves under a new name, Новый. If a failed read saved anything, the unchanged-file
        // check would catch it.
        const QStringList read{QStringLiteral("read"), QStringLiteral("--save"), QStringLiteral("Новый")};
        const QStringList program{QStringLiteral("program"), QStringLiteral("Дом")};
        const QStringList compare{QStringLiteral("compare"), QStringLiteral("Дом")};
        const QStringList enrol{QStringLiteral("enrol"), QStringLiteral("Дом"), QStringLiteral("--slot"), QStringLiteral("9"),
                                QStringLiteral("--timeout"), QStringLiteral("10")};
        QTest::newRow("no panel, read") << QString() << read << noPanel;
        QTest::newRow("no panel, program") << QString() << program << noPanel;
        QTest::newRow("silent, compare") << QStringLiteral("--silent") << compare << noPanel;
        QTest::newRow("silent, enrol") << QStringLiteral("--silent") << enrol << noPanel;
        QTest::newRow("bad checksum, read") << QStringLiteral("--bad-checksum") << read << failed;
        QTest::newRow("bad checksum, compare") << QStringLiteral("--bad-checksum") << compare << failed;
        QTest::newRow("bad checksum, enrol") << QStringLiteral("--bad-checksum") << enrol << failed;
        QTest::newRow("cut stream, read") << QStringLiteral("--cut-stream") << read << failed;
        QTest::newRow("cut stream, enrol") << QStringLiteral("--cut-stream") << enrol << failed;
        // An unsupported firmware version must also end with exit 3 and leave the file as it was.
        QTest::newRow("old firmware, read") << QStringLiteral("--firmware=V02.01") << read
                                            << QStringLiteral("Версия прошивки V02.01 не поддерживается этой программой.");
    }

    void failuresChangeNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        // Held through a pointer so the simulator is started only for rows that have a fault, and
        // is stopped when the test ends.
        std::unique_ptr<SimProcess> sim;
        if (!fault.isEmpty()) {
            sim = std::make_unique<SimProcess>(QStringLiteral(LAVRON3_PANEL_SIM),
                                               QStringList{QStringLiteral("--dir"), m_dir.path(), QStringLiteral("--port"),
                                                           QStringLiteral("2"), QStringLiteral("--key-every"),
                                                           QStringLiteral("1"), fault});
            QVERIFY2(sim->waitFor(kReady).hasMatch(), qPrintable(sim->output()));
        }
        if (fault.isEmpty())
            args << QStringLiteral("--port") << m_dir.path() + QStringLiteral("/no-such-device");
        // Snapshot taken just before the run, so any write the failing command makes shows up as a
        // difference.
        const QByteArray before = clitest::readAll(m_db);
        const Result r = cli(withDb(args));
        // Exit 3 is the failure code for all these cases, and stdout must stay empty: the whole
        // message goes to stderr.
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(clitest::readAll(m_db), before);
    }

    // A database made only by import has no "Общие": a transfer cut by a
    // pulled cable ends with exit 3 and leaves it byte for byte as it was.
    void cutTransferLeavesADatabaseWithoutAPortAsItWas()
    {
        // Strips the [Общие] section, which makeDb puts at the very start, to get a file shaped
        // like one made only by import.
        QByteArray text = clitest::readAll(m_db);
        const QByteArray general = *lavron3::ToCp1251(QStringLiteral("[Общие]\r\nComPort=2\r\n"));
        QVERIFY(text.startsWith(general));
        text.remove(0, general.size());
        {
            QFile f(m_db);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        }
        // "--vanish-after 60" is the fault this test depends on: the panel disappears partway
        // through the transfer.
        SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), QStringList{QStringLiteral("--dir"), m_dir.path(),
                                                                      QStringLiteral("--port"), QStringLiteral("2"),
                                                                      QStringLiteral("--vanish-after"), QStringLiteral("60")});
        QVERIFY2(sim.waitFor(kReady).hasMatch(), qPrintable(sim.output()));
        // With no [Общие] the database stores no port, so the port is given on the command line.
        const Result r = cli(withDb({QStringLiteral("program"), QStringLiteral("Дом"), QStringLiteral("--port"),
                                     QStringLiteral("2")}));
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(QStringLiteral("Ошибка обмена")), qPrintable(r.err));
        // Compared with the stripped text rather than the original file, so the program must not
        // add [Общие] back either.
        QCOMPARE(clitest::readAll(m_db), text);
    }

    // A user without access to the device (here nobody, on a pseudo-terminal
    // that root owns with mode 0600) is told so in Russian, with the remedy,
    // right after "Прибор не подключен (нет отклика)"; not just "no answer".
    void portWithoutPermission()
    {
#ifndef Q_OS_LINUX
        QSKIP("a user's access to a device node: Linux");
#else
        // Running the program as another user through setpriv needs an effective user ID of 0.
        if (::geteuid() != 0)
            QSKIP("runs the programmer as another user (nobody), which needs root; this run is not root");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is not installed");
        const struct passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("there is no user nobody here");

        int master = -1, slave = -1;
        char name[256];
        // openpty gives the device's path in name. The slave side is closed at once; the master
        // stays open until the program ends, so the device remains in place while it runs.
        QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        const QString device = QString::fromLocal8Bit(name);
        // root:root with mode 0600 means user nobody can neither open the device nor reach it
        // through any group.
        QCOMPARE(::chown(name, 0, 0), 0);
        QCOMPARE(::chmod(name, 0600), 0);

        // A database that nobody can read, in a folder nobody can enter.
        QTemporaryDir site;
        // Mode 0705: other users can enter and list the folder but cannot create files in it.
        QVERIFY(QFile::setPermissions(site.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                       | QFileDevice::ReadOther | QFileDevice::ExeOther));
        const QString db = site.filePath(QStringLiteral("VavoVedi3_F.dat"));
        QVERIFY(QFile::copy(m_db, db));
        // Mode 0604: nobody can read the copied database but cannot write it.
        QVERIFY(QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME points into the site folder, and LANG=C keeps the locale fixed. The Russian text
        // checked below therefore does not depend on the caller's environment.
        env.insert(QStringLiteral("HOME"), site.path());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
        // Changes both real and effective user and group IDs to nobody's, and --clear-groups drops
        // root's supplementary groups. Without that, the process could still reach the device
        // through a group it inherited.
        p.start(setpriv, {QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                          QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral(LAVRON3_CLI),
                          QStringLiteral("read"), QStringLiteral("--port"), device, QStringLiteral("--db"), db});
        // The master side is closed only after the program has finished.
        QVERIFY(p.waitForFinished(60000));
        ::close(master);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 3);
        const QStringList lines = err.split(QLatin1Char('\n'));
        // The first stderr line must be exactly the general "no answer" message with the program's
        // prefix. The second line must name the device and the user.
        QVERIFY2(lines.value(0) == QStringLiteral("lavron3-cli: Прибор не подключен (нет отклика)"), qPrintable(err));
        QVERIFY2(lines.value(1) == QStringLiteral("Нет доступа к порту %1: у пользователя «nobody» нет прав на чтение и запись.").arg(device),
                 qPrintable(err));
        // Each piece of the remedy must appear somewhere in stderr: the group command, logging out
        // and in again, the device's owner and mode, and an ls -l of the device.
        for (const QString &part : {QStringLiteral("Добавьте пользователя в группу «dialout» командой\n    sudo adduser nobody dialout\n"),
                                    QStringLiteral("выйдите из системы и войдите снова"),
                                    QStringLiteral("только владельцу (root, группа root, права 0600)"),
                                    QStringLiteral("ls -l ") + device})
            QVERIFY2(err.contains(part), qPrintable(part + QStringLiteral("\n--- in ---\n") + err));
        // The bracketed system error text must not appear; only the Russian explanation above is
        // shown.
        QVERIFY2(!err.contains(QStringLiteral("Permission denied]")), qPrintable(err));
#endif
    }
};

// Runs the tests without a GUI application object, so they need no display.
QTEST_GUILESS_MAIN(TstCliE2e)
#include "tst_cli_e2e.moc"
