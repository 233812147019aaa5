// The real port and the real clock, on a pseudo-terminal: port names, open
// failures with the system's reason, bytes both ways, purge, the read
// time-out, and waits that keep dispatching events.

#include "tests/support/FakePortCatalogue.h"
#include "link/QtLinkClock.h"
#include "link/SystemPort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace lavron3;
using lavron3::testing::ResolvePortDevice;

namespace {
struct Pty
{
    int master = -1;
    QString slave;
    Pty()
    {
        int s = -1;
        char name[256];
        if (openpty(&master, &s, name, nullptr, nullptr) == 0) {
            slave = QString::fromLocal8Bit(name);
            ::close(s);   // the port under test opens it by name
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    void write(const QByteArray &b) { QVERIFY(::write(master, b.constData(), b.size()) == b.size()); }
    QByteArray readAll()
    {
        QByteArray out;
        char buf[256];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            out.append(buf, n);
        return out;
    }
};
} // namespace

class TestRealPort : public QObject
{
    Q_OBJECT
private slots:
    void portNames_data();
    void portNames();
    void openFailuresGiveTheReason();
    void failuresGiveTheSystemsReason_data();
    void failuresGiveTheSystemsReason();
    void secondProgramFindsThePortBusy_data();
    void secondProgramFindsThePortBusy();
    void secondProgramNeverTouchesTheLine();
    void bytesBothWaysAndPurge();
    void closedPortReadsNothingWithoutSpinning();
    void waitDispatchesEventsAndEndsOnTime();
};

void TestRealPort::portNames_data()
{
    QTest::addColumn<QString>("entry");    // what ports/COM<n> is: "", "link", "dangling", "file"
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("viaPorts");
    QTest::addColumn<QString>("fallback");

    QTest::newRow("no ports folder entry") << "" << 1 << false << "/dev/ttyS0";
    QTest::newRow("COM4 without entry") << "" << 4 << false << "/dev/ttyS3";
    QTest::newRow("symbolic link") << "link" << 2 << true << "";
    QTest::newRow("dangling link is still used") << "dangling" << 3 << true << "";
    QTest::newRow("plain file") << "file" << 1 << true << "";
}

void TestRealPort::portNames()
{
    QFETCH(QString, entry);
    QFETCH(int, number);
    QFETCH(bool, viaPorts);
    QFETCH(QString, fallback);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("ports"));
    const QString link = dir.path() + QStringLiteral("/ports/COM%1").arg(number);
    if (entry == "link")
        QVERIFY(QFile::link("/dev/null", link));
    else if (entry == "dangling")
        QVERIFY(QFile::link(dir.path() + "/gone", link));
    else if (entry == "file") {
        QFile f(link);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // With and without the trailing separator.
    for (const QString &appDir : {dir.path() + "/", dir.path()})
        QCOMPARE(ResolvePortDevice(number, appDir), viaPorts ? link : fallback);
}

void TestRealPort::openFailuresGiveTheReason()
{
    SystemSerialPortIo port;
    QString error;
    QVERIFY(!port.open("/nonexistent/ttyX9", &error));
    QVERIFY2(error.contains("No such file", Qt::CaseInsensitive), qPrintable(error));
    QVERIFY(!port.isOpen());
    // Every later call fails on a port that did not open.
    QVERIFY(!port.setLineSettings());
    QVERIFY(!port.setTimeouts());
    QVERIFY(!port.purge());
    QVERIFY(!port.setDtr(true));
    QVERIFY(!port.writeByte(0x11));

    // Exclusive: a second open of the same device is refused with a reason.
    Pty pty;
    QVERIFY(!pty.slave.isEmpty());
    SystemSerialPortIo first, second;
    QVERIFY(first.open(pty.slave, &error));
    error.clear();
    QVERIFY(!second.open(pty.slave, &error));
    QVERIFY(!error.isEmpty());
}

void TestRealPort::failuresGiveTheSystemsReason_data()
{
    // What the port is when the calls are made, and the reason that each
    // set-up step and a write give when they fail.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason");   // empty: every call succeeds

    QTest::newRow("never opened") << "closed" << "Device is not open";
    QTest::newRow("open failed") << "missing" << "Device is not open";
    QTest::newRow("open") << "open" << "";
    QTest::newRow("other end gone") << "hung up" << "Input/output error";
}

void TestRealPort::failuresGiveTheSystemsReason()
{
    QFETCH(QString, state);
    QFETCH(QString, reason);

    std::optional<Pty> pty;
    pty.emplace();
    QVERIFY(!pty->slave.isEmpty());
    SystemSerialPortIo port;
    QString error;
    if (state == "missing") {
        QVERIFY(!port.open("/nonexistent/ttyX9", &error));
        QCOMPARE(port.errorString(), error);   // the open's own reason first
    }
    if (state == "open" || state == "hung up")
        QVERIFY2(port.open(pty->slave, &error), qPrintable(error));
    if (state == "hung up")
        pty.reset();   // the master side closes: the line is hung up

    const std::pair<const char *, std::function<bool()>> calls[] = {
        {"line settings", [&] { return port.setLineSettings(); }},
        {"purge", [&] { return port.purge(); }},
        {"write", [&] { return port.writeByte(0xA5); }},
    };
    for (const auto &[name, call] : calls) {
        const bool ok = call();
        QVERIFY2(ok == reason.isEmpty(), name);
        if (!ok)
            QCOMPARE(port.errorString(), reason);
    }
    QCOMPARE(port.setTimeouts(), state == "open" || state == "hung up");
}

// Another program holds the device: an open by any of its names is refused
// as busy, naming the holder; once the holder is gone the device opens.
void TestRealPort::secondProgramFindsThePortBusy_data()
{
    QTest::addColumn<bool>("holderByLink");
    QTest::addColumn<bool>("oursByLink");
    QTest::newRow("both by the device's name") << false << false;
    QTest::newRow("holder by the device, we by a link") << false << true;
    QTest::newRow("holder by a link, we by the device") << true << false;
}

void TestRealPort::secondProgramFindsThePortBusy()
{
    QFETCH(bool, holderByLink);
    QFETCH(bool, oursByLink);
    Pty pty;
    QVERIFY(!pty.slave.isEmpty());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM1"));
    QVERIFY(QFile::link(pty.slave, link));

    QProcess holder;
    holder.start(QStringLiteral(LAVRON3_HOLD_PORT), {holderByLink ? link : pty.slave});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine(), QByteArray("held\n"));

    SystemSerialPortIo port;
    QString error;
    QVERIFY(!port.open(oursByLink ? link : pty.slave, &error));
    QVERIFY(!port.isOpen());
    const QString expected = QStringLiteral("Device or resource busy, held by process %1 (hold_port)").arg(holder.processId());
    QCOMPARE(error, expected);

    holder.closeWriteChannel();   // the holder ends
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY2(port.open(oursByLink ? link : pty.slave, &error), qPrintable(error));
}

// A second programmer on a device in use, by another name of it (which
// passes the serial port's lock file) and, as root, past TIOCEXCL: it stops
// at the device's lock before it sets anything on the line, and its giving
// up leaves the first one's exclusive mode in place.
void TestRealPort::secondProgramNeverTouchesTheLine()
{
    Pty pty;
    QVERIFY(!pty.slave.isEmpty());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM1"));
    QVERIFY(QFile::link(pty.slave, link));

    SystemSerialPortIo first;
    QString error;
    QVERIFY2(first.open(pty.slave, &error), qPrintable(error));
    QVERIFY(first.setLineSettings());
    // A mark on the line that a second open would overwrite: 4800 baud,
    // set through the other end (which reaches the device's settings).
    termios mark;
    QVERIFY(::tcgetattr(pty.master, &mark) == 0);
    QCOMPARE(cfgetospeed(&mark), speed_t(B9600));
    cfsetspeed(&mark, B4800);
    QVERIFY(::tcsetattr(pty.master, TCSANOW, &mark) == 0);

    QProcess second;
    second.start(QStringLiteral(LAVRON3_HOLD_PORT), {link});
    QVERIFY(second.waitForFinished(10000));
    const QString said = QString::fromLocal8Bit(second.readAllStandardOutput()).trimmed();
    QVERIFY2(said.startsWith(QStringLiteral("refused: Device or resource busy")), qPrintable(said));

    termios after;
    QVERIFY(::tcgetattr(pty.master, &after) == 0);
    QCOMPARE(cfgetospeed(&after), speed_t(B4800));
    if (::geteuid() == 0) {
        const int fd = ::open(QFile::encodeName(pty.slave).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        int exclusive = 0;
        QVERIFY(::ioctl(fd, TIOCGEXCL, &exclusive) == 0);
        ::close(fd);
        QCOMPARE(exclusive, 1);
    }
}

void TestRealPort::bytesBothWaysAndPurge()
{
    Pty pty;
    SystemSerialPortIo port;
    QString error;
    QVERIFY2(port.open(pty.slave, &error), qPrintable(error));
    QVERIFY(port.setLineSettings());
    QVERIFY(port.setTimeouts());

    pty.write(QByteArray("\x5A\x00", 2));
    QTest::qWait(20);
    QVERIFY(port.purge());   // what waited is gone
    QElapsedTimer t;
    t.start();
    QCOMPARE(port.readByte(), -1);
    QVERIFY(t.elapsed() >= 95);   // a read with nothing there lasts a time-out

    QVERIFY(port.writeByte(0xD1));
    QVERIFY(port.writeByte(0x00));
    QTest::qWait(20);
    QCOMPARE(pty.readAll(), QByteArray("\xD1\x00", 2));

    pty.write(QByteArray("\x5A\xFF", 2));
    t.restart();
    QCOMPARE(port.readByte(), 0x5A);
    QCOMPARE(port.readByte(), 0xFF);
    QVERIFY(t.elapsed() < 95);    // a byte that is there comes at once
    port.close();
    QVERIFY(!port.isOpen());
}

void TestRealPort::closedPortReadsNothingWithoutSpinning()
{
    SystemSerialPortIo port;
    QElapsedTimer t;
    t.start();
    QCOMPARE(port.readByte(), -1);
    QVERIFY(t.elapsed() >= 95);
}

void TestRealPort::waitDispatchesEventsAndEndsOnTime()
{
    QtLinkClock clock;
    int fired = 0;
    QTimer::singleShot(10, this, [&] { ++fired; });
    const double start = clock.elapsedSeconds();
    const double end = start + 0.05;
    while (clock.elapsedSeconds() < end)
        clock.waitForEvents(end);
    QCOMPARE(fired, 1);
    QVERIFY(clock.elapsedSeconds() >= end);
    QVERIFY(clock.elapsedSeconds() > 0 && clock.calendarMs() > 0);
}

QTEST_GUILESS_MAIN(TestRealPort)
#include "tst_realport.moc"
