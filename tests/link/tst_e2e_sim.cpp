// The real link (PanelLink over Qt SerialPort, the event-loop clock) against
// lavron3-panel-sim on a pseudo-terminal, reached through ports/COM1 beside
// the program: probe, programming, read-back of what was programmed, and a
// key enrolment; and the failures a misbehaving panel causes.

#include "tests/support/SimProcess.h"
#include "TestConfiguration.h"

#include "db/ObjectDatabase.h"
#include "link/ConfigImage.h"
#include "link/Exchanges.h"
#include "record/JournalRecorder.h"
#include "link/PanelLink.h"
#include "link/QtLinkClock.h"
#include "link/SystemPort.h"
#include "model/Cp1251.h"
#include "ui/FormState.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lavron3;

namespace {
const QRegularExpression kReady(QStringLiteral("^ready: (\\S+) -> (\\S+)$"), QRegularExpression::MultilineOption);

struct RealRig
{
    QTemporaryDir dir;
    QString appDir = dir.path() + QLatin1Char('/');
    QtLinkClock clock;
    EventLoopHost host;
    FormState form;
    PanelLink link{form, host, clock, [] { return std::make_unique<SystemSerialPortIo>(); }, appDir};
    Exchanges ex{form, link};
    JournalRecorder recorder{ObjectDatabasePath(appDir), PortNumber::Stored};

    RealRig()
    {
        ex.setRecorder(&recorder);
        form.settings().selectStartEvents();
        form.keyTable().clearSlots();
        form.WithoutLockClick(Sender::None);
    }
};
} // namespace

class TestE2eSim : public QObject
{
    Q_OBJECT
private slots:
    void probeProgramReadBackEnrol();
    void misbehavingPanel_data();
    void misbehavingPanel();
    void cablePulled_data();
    void cablePulled();
    void portHeldByAnotherProgram();
};

void TestE2eSim::probeProgramReadBackEnrol()
{
    RealRig r;
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), {QStringLiteral("--dir"), r.dir.path()});
    const auto ready = sim.waitFor(kReady);
    QVERIFY2(ready.hasMatch(), qPrintable(sim.output()));
    const QString portLink = r.appDir + QStringLiteral("ports/COM1");

    // Probe.
    r.link.StartLink(1);
    QCOMPARE(r.link.portDevice(), portLink);
    QCOMPARE(r.form.comPortToolTip(), portLink);
    QVERIFY(!r.form.comPortRed());
    QVERIFY(r.host.errors.isEmpty());
    QVERIFY(r.form.timerEnabled());

    // Programming: the simulator checks the checksum and prints what it got.
    Settings &s = r.form.settings();
    testsupport::Apply(testsupport::NonDefaultConfiguration(), s, r.form.keyTable());
    const QByteArray image = BuildConfigImage(*ToCp1251(s.objName()), s, r.form.keyTable());
    const qsizetype before = sim.output().size();
    r.ex.ProgrammingClick();
    QVERIFY(r.host.errors.isEmpty() && r.host.engineErrors.isEmpty());
    const auto stored = sim.waitFor(
        QRegularExpression(QStringLiteral("programming: (\\d+) bytes received, checksum ([0-9A-F]{2}) OK")), before);
    QVERIFY2(stored.hasMatch(), qPrintable(sim.output()));
    QCOMPARE(stored.captured(1).toInt(), image.size());
    QCOMPARE(stored.captured(2).toUInt(nullptr, 16), uint(std::uint8_t(image.back())));
    QVERIFY(sim.waitFor(QRegularExpression(QStringLiteral("Setting bytes:")), before).hasMatch());
    for (const QString &needle : {QStringLiteral("Object name: \"Склад №1\""), QStringLiteral("Device number: 7"),
                                  QStringLiteral("[x] Пультовая охрана"),
                                  QStringLiteral("[ ] Контроль 220 в"),
                                  QStringLiteral("01  01 02 03 04 05 06 0A  arms and disarms"),
                                  QStringLiteral("05  11 22 33 44 55 66 77  not for arming/disarming")})
        QVERIFY2(sim.output().contains(needle), qPrintable(needle + QLatin1String(" not in:\n") + sim.output()));
    QVERIFY(r.form.timerEnabled());

    // Read-back of what was programmed, over a window that shows otherwise.
    s.setObjName(QStringLiteral("другое"));
    s.setValue(Spin::DevNumber, 1);
    s.setValue(Spin::SirenTime, 20);
    s.setChecked(Check::Console, false);
    r.form.keyTable().clearSlots();
    r.ex.RestoreFromDeviceClick();
    QVERIFY2(r.host.errors.isEmpty(), qPrintable(r.host.errors.join(';')));
    QCOMPARE(r.ex.firmwareVersion(), QStringLiteral("V02.02"));
    QCOMPARE(r.ex.deviceObjectName(), QStringLiteral("Склад №1"));
    QCOMPARE(BuildConfigImage(*ToCp1251(s.objName()), s, r.form.keyTable()), image);
    QCOMPARE(r.form.curVersionCaption(), QStringLiteral("Версия МК V02.02"));
    QVERIFY(r.form.timerEnabled());

    // A key touched to the reader lands in the selected slot.
    r.form.keyList().setSelected(4);
    sim.type("key 01 A2 B3 C4 D5 E6 07");
    QVERIFY(sim.waitFor(QRegularExpression(QStringLiteral("presented"))).hasMatch());
    r.ex.Timer1Timer();
    QVERIFY(r.host.errors.isEmpty());
    const std::uint8_t key[7] = {0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07};
    QVERIFY(std::equal(key, key + 7, r.form.keyTable().slot(4)));
    QCOMPARE(r.form.keyTable().mark(4), kMarkPresent);
    QCOMPARE(r.form.keyList().item(4).text, QStringLiteral("05  07 E6 D5 C4 B3 A2 01"));
    QCOMPARE(r.form.keyList().selected(), 4);
    QVERIFY(r.form.timerEnabled());
    r.ex.Timer1Timer();   // the key is reported once
    QCOMPARE(r.form.keyList().item(4).text, QStringLiteral("05  07 E6 D5 C4 B3 A2 01"));
    QCOMPARE(r.host.quitRequests, 0);
    r.link.closePort();
}

void TestE2eSim::misbehavingPanel_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("error");

    QTest::newRow("silent") << "--silent" << false << "Прибор не подключен (нет отклика)";
    QTest::newRow("late") << "--reply-delay=400" << false << "Прибор не подключен (нет отклика)";
    QTest::newRow("bad checksum") << "--bad-checksum" << true << "Ошибка обмена";
    QTest::newRow("cut stream") << "--cut-stream" << true << "Ошибка обмена";
    QTest::newRow("old firmware") << "--firmware=V02.01" << true
                                  << "Версия прошивки V02.01 не поддерживается этой программой.";
}

void TestE2eSim::misbehavingPanel()
{
    QFETCH(QString, option);
    QFETCH(bool, linked);
    QFETCH(QString, error);
    RealRig r;
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), {QStringLiteral("--dir"), r.dir.path(), option});
    QVERIFY2(sim.waitFor(kReady).hasMatch(), qPrintable(sim.output()));

    r.link.StartLink(1);
    QCOMPARE(r.form.timerEnabled(), linked);
    if (linked) {
        QVERIFY(r.host.errors.isEmpty());
        r.ex.RestoreFromDeviceClick();
        QCOMPARE(r.host.quitRequests, 1);
    }
    QCOMPARE(r.host.errors, QStringList{error});
    QVERIFY(!r.form.timerEnabled());
    r.link.closePort();
}

// The device disappears in the middle of each exchange, and between two
// polls: exactly one "Ошибка обмена", the poll stopped, the quit request,
// nothing applied, and the exchange ends where the line died.
void TestE2eSim::cablePulled_data()
{
    QTest::addColumn<QString>("during");
    QTest::addColumn<int>("bytes");       // crossing the line before the cut, both ways
    QTest::addColumn<int>("delayMs");     // from the cut to the terminal's end

    // The probe and its answer are 2 bytes; a poll without a key 2 more.
    QTest::newRow("programming, byte 100 of 283") << "programming" << 2 + 1 + 100 << 0;
    QTest::newRow("programming, first byte") << "programming" << 2 + 1 << 0;
    QTest::newRow("read-back, before the reply") << "read-back" << 2 + 1 << 0;
    QTest::newRow("read-back, in the key slots") << "read-back" << 2 + 2 + 120 << 0;
    QTest::newRow("read-back, before the checksum") << "read-back" << 2 + 2 + 6 + 1 + 281 << 0;
    QTest::newRow("poll, command taken, no reply") << "poll" << 2 + 1 << 0;
    QTest::newRow("poll, in the key data") << "poll with key" << 2 + 2 + 4 << 0;
    QTest::newRow("between two polls") << "between polls" << 2 + 2 << 100;
}

void TestE2eSim::cablePulled()
{
    QFETCH(QString, during);
    QFETCH(int, bytes);
    QFETCH(int, delayMs);
    RealRig r;
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM),
                   {QStringLiteral("--dir"), r.dir.path(), QStringLiteral("--vanish-after"), QString::number(bytes),
                    QStringLiteral("--vanish-delay"), QString::number(delayMs)});
    QVERIFY2(sim.waitFor(kReady).hasMatch(), qPrintable(sim.output()));
    r.link.StartLink(1);
    QVERIFY2(r.host.errors.isEmpty() && r.form.timerEnabled(), qPrintable(sim.output()));

    Settings &s = r.form.settings();
    s.setObjName(QStringLiteral("до обрыва"));
    s.setValue(Spin::SirenTime, 44);
    r.form.keyList().setSelected(2);
    r.form.keyTable().putKey(2, KeyCode{1, 2, 3, 4, 5, 6, 7}, kMarkArmed);
    const QByteArray window = BuildConfigImage(*ToCp1251(s.objName()), s, r.form.keyTable());
    const QRegularExpression gone(QStringLiteral("vanished after (\\d+) bytes"));

    if (during == QLatin1String("programming")) {
        r.ex.ProgrammingClick();
        // The transfer stopped where the line died, not at its end.
        QVERIFY2(r.form.gaugePosition() <= bytes, qPrintable(QString::number(r.form.gaugePosition())));
        QVERIFY(!sim.output().contains(QStringLiteral("programming:")));
    } else if (during == QLatin1String("read-back")) {
        r.ex.RestoreFromDeviceClick();
        QCOMPARE(r.ex.firmwareVersion(), QString());
        QVERIFY(!r.form.curVersionVisible());
    } else if (during == QLatin1String("poll")) {
        r.ex.Timer1Timer();
    } else if (during == QLatin1String("poll with key")) {
        sim.type("key 01 A2 B3 C4 D5 E6 07");
        QVERIFY(sim.waitFor(QRegularExpression(QStringLiteral("presented"))).hasMatch());
        r.ex.Timer1Timer();
    } else {
        r.ex.Timer1Timer();
        QVERIFY2(r.host.errors.isEmpty(), qPrintable(r.host.errors.join(';')));
        QVERIFY(sim.waitFor(gone, 0).hasMatch());   // gone while nothing runs
        r.ex.Timer1Timer();
    }
    QCOMPARE(r.host.errors, QStringList{QStringLiteral("Ошибка обмена")});
    QCOMPARE(r.host.quitRequests, 1);
    QVERIFY(!r.form.timerEnabled());
    QVERIFY(r.link.ending());
    // Nothing applied: the window and the key table are as they were.
    QCOMPARE(BuildConfigImage(*ToCp1251(s.objName()), s, r.form.keyTable()), window);
    const auto m = sim.waitFor(gone, 0);
    QVERIFY2(m.hasMatch(), qPrintable(sim.output()));
    QCOMPARE(m.captured(1).toInt(), bytes);

    // A later tick or click starts nothing more: the program is ending.
    r.ex.Timer1Timer();
    r.ex.RestoreFromDeviceClick();
    QCOMPARE(r.host.errors.size(), 1);
    r.link.closePort();
}

// A second programmer on a port that the first holds: the port is refused
// as busy, the field turns red and its tooltip names the holder; the first
// keeps its panel to itself.
void TestE2eSim::portHeldByAnotherProgram()
{
    RealRig first;
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), {QStringLiteral("--dir"), first.dir.path()});
    const auto ready = sim.waitFor(kReady);
    QVERIFY2(ready.hasMatch(), qPrintable(sim.output()));
    first.link.StartLink(1);
    QVERIFY(first.form.timerEnabled() && first.host.errors.isEmpty());

    // The second runs from another folder whose ports/COM1 is a link to the
    // same terminal (the first one's name for it does not matter).
    RealRig second;
    QVERIFY(QDir(second.dir.path()).mkdir(QStringLiteral("ports")));
    QVERIFY(QFile::link(ready.captured(2), second.appDir + QStringLiteral("ports/COM1")));
    second.link.StartLink(1);
    QVERIFY(second.form.comPortRed());
    const QString tip = second.form.comPortToolTip();
    QVERIFY2(tip.contains(QStringLiteral("Device or resource busy, held by process %1").arg(QCoreApplication::applicationPid())),
             qPrintable(tip));
    QCOMPARE(second.host.errors, QStringList{QStringLiteral("Прибор не подключен (нет отклика)")});
    QVERIFY(!second.form.timerEnabled());

    // The first goes on undisturbed.
    first.ex.Timer1Timer();
    first.ex.RestoreFromDeviceClick();
    QVERIFY2(first.host.errors.isEmpty(), qPrintable(first.host.errors.join(';')));
    QCOMPARE(first.ex.firmwareVersion(), QStringLiteral("V02.02"));
    first.link.closePort();
    second.link.closePort();
}

QTEST_GUILESS_MAIN(TestE2eSim)
#include "tst_e2e_sim.moc"
