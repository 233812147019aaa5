// The serial link: port set-up, drain and probe, the byte primitives, the
// reply time-out, the failure action and the exchange log.

#include "LinkRig.h"

#include "link/LinkLogging.h"
#include "tests/support/FakePortCatalogue.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace lavron3;
using lavron3::testing::ResolvePortDevice;
using lavron3::testing::Faults;
using lavron3::testing::SimulatedPanel;
using lavron3::testing::WireEvent;

namespace {
// The message the host is expected to get when StartLink ends without a linked panel; the checks
// compare host.errors against a list holding exactly one copy of it.
const QString kNotConnected = QStringLiteral("Прибор не подключен (нет отклика)");
// The message expected once when AwaitReply fails, together with one quit request and the timer
// switched off.
const QString kExchangeError = QStringLiteral("Ошибка обмена");

// Scans p.wire in order and returns the time of the nth matching event, counting from zero;
// returns -1 when fewer than nth+1 events of that kind were recorded.
double timeOf(const SimulatedPanel &p, WireEvent::Kind kind, int nth = 0)
{
    // nth-- == 0 compares before it decrements, and only matching events decrement it. With nth=1,
    // the first match sees 1 and is skipped, and the second sees 0 and is returned.
    for (const WireEvent &e : p.wire)
        if (e.kind == kind && nth-- == 0)
            return e.t;
    return -1;
}
} // namespace

// A data-driven QtTest suite in which every slot builds its own LinkRig. Only
// wireBytesLoggedAtDebugLevel touches process-wide state (the message handler and filter rules),
// and it restores both before it ends.
class TestPanelLink : public QObject
{
    Q_OBJECT
private slots:
    void startLinkProbeTraffic();
    // Each _data slot fills the rows that QtTest runs its matching slot with, once per row.
    void startLinkDrain_data();
    void startLinkDrain();
    void startLinkSetupFailures_data();
    void startLinkSetupFailures();
    void startLinkClosesAPortItHolds();
    void replyTimeout_data();
    void replyTimeout();
    void readByteSurvivesCalendarSetBack();
    void sendBytePaceGaugeAndLog();
    void logNotKeptWhenDisabled();
    void exchangeEndedAfterStartLink();
    void wireBytesLoggedAtDebugLevel();
};

void TestPanelLink::startLinkProbeTraffic()
{
    LinkRig r;
    // The timer is checked off before StartLink, so finding it on afterwards shows that the link
    // succeeded.
    QVERIFY(!r.form.timerEnabled());
    r.link.StartLink(1);

    QCOMPARE(r.panel.trace(), QStringLiteral("open purge dtr- >D1 dtr+ <5A dtr-"));
    QVERIFY(r.form.timerEnabled());
    QVERIFY(r.host.errors.isEmpty());
    QCOMPARE(r.host.quitRequests, 0);
    QVERIFY(!r.form.comPortRed());
    QVERIFY(r.form.programmingEnabled());
    // The device of COM1 by this platform's naming (/dev/ttyS0, COM1).
    QCOMPARE(r.form.comPortToolTip(), ResolvePortDevice(1, r.appDir));
    QCOMPARE(r.panel.lastDevice, ResolvePortDevice(1, r.appDir));

    // The probe goes out after one read of silence; DTR is raised 0.01 s
    // after it and lowered 0.01 s after the answer.
    const double probe = timeOf(r.panel, WireEvent::HostByte);
    const double purge = timeOf(r.panel, WireEvent::Purge);
    // The 1e-9 allows for rounding in the simulated clock when the silence lasts exactly one read
    // time-out.
    QVERIFY(probe - purge >= SerialPortIo::kReadTimeout - 1e-9);
    QVERIFY(qAbs(timeOf(r.panel, WireEvent::DtrHigh) - probe - 0.01) < 1e-5);
    const double answer = timeOf(r.panel, WireEvent::PanelByte);
    // nth=1 picks the second DTR drop, because the first comes right after the purge, before the
    // probe.
    QVERIFY(qAbs(timeOf(r.panel, WireEvent::DtrLow, 1) - answer - 0.01) < 1e-5);
}

void TestPanelLink::startLinkDrain_data()
{
    QTest::addColumn<QByteArray>("beforeOpen");    // in the input buffer already
    QTest::addColumn<QByteArray>("afterPurge");    // arriving 0.05 s after the purge, one every 0.06 s
    QTest::addColumn<bool>("panelSilent");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<bool>("linked");

    // The 5A injected at 0.5 s is waiting before the port opens, so the purge discards it: it
    // never appears as "<5A", and the silent panel leaves the link down.
    QTest::newRow("stale answer purged, panel silent")
        << QByteArray("\x5A", 1) << QByteArray() << true
        << "open purge dtr- >D1 dtr+ dtr-" << false;
    // Bytes arriving at 1.05, 1.11 and 1.17 s are drained and traced before the probe, and none of
    // them counts as the probe's answer.
    QTest::newRow("late bytes drained, panel silent")
        << QByteArray() << QByteArray("\x5A\x5A\x00", 3) << true
        << "open purge dtr- <5A <5A <00 >D1 dtr+ dtr-" << false;
    // 11 and the first 5A are purged, the late 5A is drained, and only the 5A that follows D1
    // links the panel.
    QTest::newRow("both, panel answers")
        << QByteArray("\x11\x5A", 2) << QByteArray("\x5A", 1) << false
        << "open purge dtr- <5A >D1 dtr+ <5A dtr-" << true;
}

void TestPanelLink::startLinkDrain()
{
    QFETCH(QByteArray, beforeOpen);
    QFETCH(QByteArray, afterPurge);
    QFETCH(bool, panelSilent);
    QFETCH(QString, trace);
    QFETCH(bool, linked);

    LinkRig r;
    // Starting the clock at 1.0 puts the 0.5 s bytes in the buffer before opening, and puts the
    // afterPurge bytes at 1.05 + 0.06·i.
    r.clock.advanceTo(1.0);
    r.panel.inject(0.5, beforeOpen);
    // One byte per injection, so each byte arrives on its own, 0.06 s after the previous one.
    for (int i = 0; i < afterPurge.size(); ++i)
        r.panel.inject(1.05 + 0.06 * i, afterPurge.mid(i, 1));
    if (panelSilent)
        r.panel.model.faults().silent = true;

    r.link.StartLink(1);
    QCOMPARE(r.panel.trace(), trace);
    QCOMPARE(r.form.timerEnabled(), linked);
    QCOMPARE(r.host.errors, linked ? QStringList() : QStringList{kNotConnected});
}

void TestPanelLink::startLinkSetupFailures_data()
{
    // The reasons are the port's own (errorString()), whichever step failed.
    QTest::addColumn<QString>("openError");
    QTest::addColumn<QString>("lineError");
    QTest::addColumn<QString>("timeoutsError");
    QTest::addColumn<QString>("purgeError");
    // Every row uses -1 except "probe not written", where 0 keeps the probe byte from going out.
    QTest::addColumn<int>("writesLeft");
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<bool>("red");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("linked");

    // COM3 by this platform's naming (/dev/ttyS2, COM3) in an empty folder
    // like the rig's.
    const QTemporaryDir empty;
    const QString dev = ResolvePortDevice(3, empty.path());
    const QString none;
    const Faults ok;
    QTest::newRow("no such device") << "No such file or directory" << none << none << none << -1 << ok
                                    << true << dev + ": No such file or directory" << false;
    QTest::newRow("busy") << "Device or resource busy" << none << none << none << -1 << ok
                          << true << dev + ": Device or resource busy" << false;
    // In these rows the port opened but a later step failed. It is painted red with that step's
    // reason, yet the probe still goes out and is answered, so linked is true.
    QTest::newRow("line settings refused") << none << "Inappropriate ioctl for device" << none << none << -1 << ok
                                           << true << dev + ": Inappropriate ioctl for device" << true;
    QTest::newRow("time-outs refused") << none << none << "Invalid argument" << none << -1 << ok
                                       << true << dev + ": Invalid argument" << true;
    QTest::newRow("purge failed") << none << none << none << "Input/output error" << -1 << ok
                                  << true << dev + ": Input/output error" << true;
    // Two steps fail, and the tooltip shows the line-settings reason from the earlier step, not
    // the purge reason.
    QTest::newRow("first reason shown") << none << "Inappropriate ioctl for device" << none << "Input/output error"
                                        << -1 << ok << true << dev + ": Inappropriate ioctl for device" << true;
    // The probe that does not go out: no answer can come, nothing quits.
    QTest::newRow("probe not written") << none << none << none << none << 0 << ok
                                       << true << dev + ": Input/output error" << false;
    // A wrong answer or no answer leaves the port uncoloured, with only the device as its tooltip;
    // the failure shows up only as kNotConnected.
    QTest::newRow("wrong probe answer") << none << none << none << none << -1 << Faults::withWrongReply()
                                        << false << dev << false;
    QTest::newRow("no probe answer") << none << none << none << none << -1 << Faults::withSilent()
                                     << false << dev << false;
}

void TestPanelLink::startLinkSetupFailures()
{
    QFETCH(QString, openError);
    QFETCH(QString, lineError);
    QFETCH(QString, timeoutsError);
    QFETCH(QString, purgeError);
    QFETCH(int, writesLeft);
    QFETCH(Faults, faults);
    QFETCH(bool, red);
    QFETCH(QString, tooltip);
    QFETCH(bool, linked);

    LinkRig r;
    r.panel.openError = openError;
    r.panel.lineSettingsError = lineError;
    r.panel.timeoutsError = timeoutsError;
    r.panel.purgeError = purgeError;
    r.panel.writesLeft = writesLeft;
    r.panel.model.setFaults(faults);
    // Red beforehand, so a row expecting false proves that StartLink cleared it.
    r.form.setComPortRed(true);   // painted normal first, red again on a failure

    const double t0 = r.now();
    r.link.StartLink(3);
    QCOMPARE(r.form.comPortRed(), red);
    // The system's reason first; a port that did not open is also explained
    // in the user's words (the box after "no answer", the tooltip's rest).
    QCOMPARE(r.form.comPortToolTip().section(QStringLiteral("\n\n"), 0, 0), tooltip);
    QCOMPARE(r.host.portProblems.size(), openError.isEmpty() ? 0 : 1);
    if (!openError.isEmpty())
        QCOMPARE(r.form.comPortToolTip(), tooltip + QStringLiteral("\n\n") + r.host.portProblems.first());
    QCOMPARE(r.form.timerEnabled(), linked);
    QCOMPARE(r.form.programmingEnabled(), linked);
    QCOMPARE(r.form.restoreFromDeviceEnabled(), linked);
    QCOMPARE(r.host.errors, linked ? QStringList() : QStringList{kNotConnected});
    // No row asks the host to quit. A failed start differs here from a failed AwaitReply, which
    // requests one quit.
    QCOMPARE(r.host.quitRequests, 0);
    if (!openError.isEmpty()) {
        // Nothing reached a port that is not open; the drain ended at the
        // first failed read and the probe gave up after its time-out.
        QVERIFY(r.panel.wire.isEmpty());
        QVERIFY(r.now() - t0 < 0.5);
    }
}

// Starting on another number closes the held port first, so the trace shows "dtr- close open".
// closePort likewise lowers DTR before closing.
void TestPanelLink::startLinkClosesAPortItHolds()
{
    LinkRig r;
    r.link.StartLink(1);
    r.link.StartLink(2);
    QCOMPARE(r.panel.trace(), QStringLiteral("open purge dtr- >D1 dtr+ <5A dtr- close open purge dtr- >D1 dtr+ <5A dtr-"));
    QCOMPARE(r.link.portDevice(), ResolvePortDevice(2, r.appDir));
    r.link.closePort();
    QVERIFY(r.panel.trace().endsWith(QStringLiteral("dtr- close")));
    QVERIFY(!r.link.port().isOpen());
}

void TestPanelLink::replyTimeout_data()
{
    QTest::addColumn<double>("delay");     // DTR raised → reply
    QTest::addColumn<int>("expectA");
    QTest::addColumn<int>("expectB");
    QTest::addColumn<int>("result");

    // result is the reply code on success and -1 otherwise. The 0.19 s and 0.25 s rows sit on
    // either side of the 0.2 s test.
    QTest::newRow("at once") << 0.0 << 0xC3 << 0x1E << 0xC3;
    QTest::newRow("0.19 s") << 0.19 << 0xC3 << 0x1E << 0xC3;
    QTest::newRow("after the 0.2 s test") << 0.25 << 0xC3 << 0x1E << -1;
    QTest::newRow("much later") << 1.0 << 0xC3 << 0x1E << -1;
    // Even with no delay, a reply that matches neither expected code gives -1.
    QTest::newRow("unexpected code") << 0.0 << 0x1E << 0x1E << -1;
    // A time-out must never pass for the code 0xFF.
    QTest::newRow("time-out vs 0xFF") << 0.5 << 0xFF << 0xFF << -1;
}

void TestPanelLink::replyTimeout()
{
    QFETCH(double, delay);
    QFETCH(int, expectA);
    QFETCH(int, expectB);
    QFETCH(int, result);

    LinkRig r;
    r.startLinked();
    // The delay is converted to whole milliseconds, for example 0.19 becomes 190.
    r.panel.model.faults().replyDelayMs = qRound(delay * 1000);
    r.link.writeCommand(Protocol::PollCommand);
    QCOMPARE(r.link.AwaitReply(std::uint8_t(expectA), std::uint8_t(expectB)), result);
    if (result >= 0) {
        QVERIFY(r.host.errors.isEmpty());
        QCOMPARE(r.host.quitRequests, 0);
        QVERIFY(r.form.timerEnabled());
        // For result 0xC3 the checksum must be 0x5A ^ 0xC3 = 0x99.
        QCOMPARE(r.link.checksum(), std::uint8_t(0x5A ^ result));   // the reply code is XORed in
    } else {
        QCOMPARE(r.host.errors, QStringList{kExchangeError});
        QCOMPARE(r.host.quitRequests, 1);
        QVERIFY(!r.form.timerEnabled());
        QVERIFY(r.link.ending());
        // Never longer than 0.2 s plus one read.
        QVERIFY(timeOf(r.panel, WireEvent::HostByte) + 0.01 + 0.2 + SerialPortIo::kReadTimeout + 1e-6 >= r.now());
    }
}

void TestPanelLink::readByteSurvivesCalendarSetBack()
{
    LinkRig r;
    r.startLinked();
    r.panel.model.faults().silent = true;
    r.link.writeCommand(Protocol::PollCommand);
    // The calendar is stepped back 3,600,000 ms while ReadByte waits. The check below still
    // requires it to give up within 0.5 s of the simulated clock.
    r.clock.after(0.05, [&] { r.clock.stepCalendar(-3'600'000); });   // clock set back an hour
    const double t0 = r.now();
    QCOMPARE(r.link.ReadByte(false), -1);
    QVERIFY2(r.now() - t0 < 0.5, qPrintable(QString::number(r.now() - t0)));
    QVERIFY(r.host.errors.isEmpty());   // report false: no failure
}

void TestPanelLink::sendBytePaceGaugeAndLog()
{
    LinkRig r;
    r.startLinked();
    r.link.setLogEnabled(true);
    // The gauge maximum is 2 while three bytes go out, so the check after the sends shows the
    // gauge stops at its maximum.
    r.form.resetGauge(2);
    // With the checksum reset, three bytes XOR to 0x00 ^ 0xFF ^ 0xA5 = 0x5A.
    r.link.resetChecksum();
    const double t0 = r.now();
    for (std::uint8_t b : {std::uint8_t(0x00), std::uint8_t(0xFF), std::uint8_t(0xA5)})
        r.link.SendByte(b);

    QCOMPARE(r.panel.trace(), QStringLiteral(">00 >FF >A5"));
    // Each entry is the byte in hex, two spaces, then the decimal value in parentheses: A5 becomes
    // "A5  (165)".
    QCOMPARE(r.link.exchangeLog(), (QStringList{"00  (0)", "FF  (255)", "A5  (165)"}));
    QCOMPARE(r.link.checksum(), std::uint8_t(0x00 ^ 0xFF ^ 0xA5));
    QCOMPARE(r.form.gaugePosition(), 2);   // never beyond its maximum
    const QList<double> t = r.panel.hostByteTimes();
    QVERIFY(t[1] - t[0] >= 0.03 && t[2] - t[1] >= 0.03);
    // Three paced bytes take 0.09 s in all, within 0.5 ms, which is 0.03 s per SendByte.
    QVERIFY(r.now() - t0 >= 0.09 && r.now() - t0 < 0.0905);

    QVERIFY(r.link.saveExchangeLog());
    QFile f(r.appDir + "Protocol.lst");
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Written to Protocol.lst in appDir, with CRLF after every entry.
    QCOMPARE(f.readAll(), QByteArray("00  (0)\r\nFF  (255)\r\nA5  (165)\r\n"));
#ifdef Q_OS_UNIX
    // Every byte of a programming is in it, key codes too: its user's only.
    QCOMPARE(f.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

void TestPanelLink::logNotKeptWhenDisabled()
{
    LinkRig r;
    r.startLinked();
    QVERIFY(!r.link.logEnabled());   // off unless switched on
    r.link.SendByte(0x12);
    QVERIFY(r.link.exchangeLog().isEmpty());
}

void TestPanelLink::exchangeEndedAfterStartLink()
{
    LinkRig r;
    QSignalSpy ended(&r.link, &PanelLink::exchangeEnded);
    bool runningInside = false;
    // The callback at 0.05 s on the simulated clock fires inside StartLink, during the drain, and
    // records that an exchange is running there.
    r.clock.at(0.05, [&] { runningInside = r.link.exchangeRunning(); });   // during the drain
    r.link.StartLink(1);
    QVERIFY(runningInside);
    QVERIFY(!r.link.exchangeRunning());
    // Exactly one exchangeEnded per StartLink, and exchangeRunning is false once StartLink
    // returns.
    QCOMPARE(ended.count(), 1);
}

namespace {
// A global, because qInstallMessageHandler takes a plain function that cannot capture the test's
// state.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext &ctx, const QString &msg)
{
    // Only the "lavron3.link" category is kept, so unrelated Qt output cannot satisfy the checks.
    if (QLatin1String(ctx.category) == QLatin1String("lavron3.link"))
        g_messages << msg;
}
} // namespace

void TestPanelLink::wireBytesLoggedAtDebugLevel()
{
    QVERIFY(!lcLink().isDebugEnabled());   // off unless asked for
    // The previous handler is kept so it can be put back once the debug rig is done.
    const QtMessageHandler old = qInstallMessageHandler(collect);
    g_messages.clear();
    {
        // Scoped so the quiet rig's whole StartLink runs with debug off before the empty-list
        // check.
        LinkRig quiet;
        quiet.link.StartLink(1);
    }
    QVERIFY(g_messages.isEmpty());

    // Debug is enabled for the category alone. The rules are reset to empty before the old handler
    // returns, so later code sees the default filtering.
    QLoggingCategory::setFilterRules(QStringLiteral("lavron3.link.debug=true"));
    LinkRig r;
    r.link.StartLink(1);
    r.link.SendByte(0xA5);
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(old);

    // The probe is logged with a "(command)" tag, while a plain SendByte is logged as "tx" and the
    // hex byte only.
    QVERIFY(g_messages.contains(QStringLiteral("tx D1 (command)")));
    QVERIFY(g_messages.contains(QStringLiteral("rx 5A")));
    QVERIFY(g_messages.contains(QStringLiteral("tx A5")));
    QVERIFY(g_messages.contains(QStringLiteral("DTR high")));
}

// Runs the suite without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPanelLink)
#include "tst_panellink.moc"
