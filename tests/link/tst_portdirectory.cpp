// COM numbers and serial devices: ports/COMn links, the automatic number of
// a new USB adapter, choosing and freeing a number, Windows names.

#include "link/PortDirectory.h"
#include "tests/support/FakePortCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace lavron3;
using lavron3::testing::FakePortCatalogue;

Q_DECLARE_METATYPE(QList<int>)

// The ports/COMn directory (LinkPortDirectory) binds numbers by symbolic
// links to /dev devices; it is the directory of Linux and the other Unix
// systems only. Windows gives COM numbers itself and binds the field's
// numbers to its ports by a file (WindowsPortDirectory, tested below on
// every platform), so these cases do not exist there.
#ifdef Q_OS_WIN
#define REQUIRE_PORT_LINKS() QSKIP("ports/COMn links to /dev devices: Linux and Unix only")
#else
#define REQUIRE_PORT_LINKS() (void)0
#endif

namespace {

// ports/COMn -> target for every link of the folder, "COMn>target" sorted.
QStringList linksIn(const QString &portsDir)
{
    QStringList out;
    const QFileInfoList entries = QDir(portsDir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                               QDir::Name);
    for (const QFileInfo &e : entries)
        out.append(e.fileName() + QLatin1Char('>') + (e.isSymLink() ? QFileInfo(e.absoluteFilePath()).symLinkTarget() : QStringLiteral("(file)")));
    return out;
}

struct Rig
{
    QTemporaryDir dir;
    QString appDir = dir.path() + QLatin1Char('/');
    QString byId = dir.path() + QStringLiteral("/by-id/");
    std::shared_ptr<FakePortCatalogue> catalogue = std::make_shared<FakePortCatalogue>();

    Rig() { QDir().mkpath(byId); }

    // A stand-in for the adapter's /dev/serial/by-id/ name; present while
    // the adapter is plugged in.
    QString stable(const QString &name, bool present = true)
    {
        const QString path = byId + name;
        if (present) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
        }
        return path;
    }
    void link(int n, const QString &target)
    {
        QDir().mkpath(appDir + QStringLiteral("ports"));
        QVERIFY(QFile::link(target, appDir + QStringLiteral("ports/COM%1").arg(n)));
    }
    LinkPortDirectory directory() { return LinkPortDirectory(appDir, catalogue); }
    QStringList links() { return linksIn(appDir + QStringLiteral("ports")); }
};

} // namespace

class TestPortDirectory : public QObject
{
    Q_OBJECT
private slots:
    void classify_data();
    void classify();
    void resolveWithoutCatalogue();
    void newAdapterNumber_data();
    void newAdapterNumber();
    void numbersSurviveRestartAndReplug();
    void danglingLink();
    void chooseMovesTheDevice();
    void freedAdapterStaysFree();
    void adapterElsewhere();
    void linkFailuresAreReported();
    void programmersStartingAtOnce();
    void windowsNumbers();
    void networkBindings_data();
    void networkBindings();
};

void TestPortDirectory::classify_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("usbIds");
    QTest::addColumn<int>("kind");
    QTest::newRow("ttyS0") << "ttyS0" << false << int(SerialKind::Uart);
    QTest::newRow("ttyS12") << "ttyS12" << false << int(SerialKind::Uart);
    QTest::newRow("ttyUSB0") << "ttyUSB0" << false << int(SerialKind::UsbAdapter);
    QTest::newRow("ttyACM3") << "ttyACM3" << false << int(SerialKind::UsbAdapter);
    QTest::newRow("COM4 from a USB driver") << "COM4" << true << int(SerialKind::UsbAdapter);
    QTest::newRow("COM1") << "COM1" << false << int(SerialKind::Uart);
    QTest::newRow("ttyAMA0") << "ttyAMA0" << false << int(SerialKind::Other);
    QTest::newRow("rfcomm0") << "rfcomm0" << false << int(SerialKind::Other);
}

void TestPortDirectory::classify()
{
    QFETCH(QString, name);
    QFETCH(bool, usbIds);
    QFETCH(int, kind);
    QCOMPARE(int(ClassifySerialDevice(name, usbIds)), kind);
}

void TestPortDirectory::resolveWithoutCatalogue()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    LinkPortDirectory d = r.directory();
    QCOMPARE(d.deviceFor(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(d.deviceFor(9), QStringLiteral("/dev/ttyS8"));
    r.link(2, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(d.deviceFor(2), r.appDir + QStringLiteral("ports/COM2"));
    QVERIFY(d.isLinked(2));
    QVERIFY(!d.isLinked(1));
    // Nothing plugged in: nothing assigned, no folder made.
    QVERIFY(!QFileInfo::exists(r.appDir + QStringLiteral("ports/COM1")));
    QCOMPARE(d.assignNewAdapters(), QList<int>());
    QCOMPARE(r.links(), QStringList{QStringLiteral("COM2>/dev/ttyUSB0")});
}

void TestPortDirectory::newAdapterNumber_data()
{
    QTest::addColumn<QList<int>>("uarts");       // ttyS<i> present as real UARTs
    QTest::addColumn<QList<int>>("linked");      // numbers linked beforehand (to gone devices)
    QTest::addColumn<int>("adapters");           // adapters plugged in
    QTest::addColumn<QList<int>>("given");

    QTest::newRow("no UART: COM1") << QList<int>{} << QList<int>{} << 1 << QList<int>{1};
    QTest::newRow("UART at ttyS0: COM2") << QList<int>{0} << QList<int>{} << 1 << QList<int>{2};
    QTest::newRow("UARTs at ttyS0, ttyS2") << QList<int>{0, 2} << QList<int>{} << 2 << QList<int>{2, 4};
    QTest::newRow("COM1, COM2 linked") << QList<int>{} << QList<int>{1, 2} << 1 << QList<int>{3};
    QTest::newRow("UART and links") << QList<int>{0} << QList<int>{2, 3, 5} << 2 << QList<int>{4, 6};
    QTest::newRow("all nine linked") << QList<int>{} << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} << 1 << QList<int>{};
    QTest::newRow("one number left for two") << QList<int>{} << QList<int>{1, 2, 3, 4, 5, 6, 7, 9} << 2
                                             << QList<int>{8};
    QTest::newRow("nine UARTs") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8} << QList<int>{} << 1 << QList<int>{};
}

void TestPortDirectory::newAdapterNumber()
{
    REQUIRE_PORT_LINKS();
    QFETCH(QList<int>, uarts);
    QFETCH(QList<int>, linked);
    QFETCH(int, adapters);
    QFETCH(QList<int>, given);

    Rig r;
    for (int i : uarts)
        r.catalogue->list.append(FakePortCatalogue::uart(i));
    QStringList expected;
    for (int n : linked) {
        const QString gone = r.stable(QStringLiteral("usb-gone-%1").arg(n), false);
        r.link(n, gone);
        expected.append(QStringLiteral("COM%1>%2").arg(n).arg(gone));
    }
    QStringList stables;
    for (int a = 0; a < adapters; ++a) {
        stables.append(r.stable(QStringLiteral("usb-FTDI_FT232R_A%1-if00-port0").arg(a)));
        r.catalogue->list.append(FakePortCatalogue::adapter(QStringLiteral("ttyUSB%1").arg(a), stables.last()));
    }

    LinkPortDirectory d = r.directory();
    QCOMPARE(d.assignNewAdapters(), given);
    for (int i = 0; i < given.size(); ++i)
        expected.append(QStringLiteral("COM%1>%2").arg(given[i]).arg(stables[i]));
    expected.sort();
    QCOMPARE(r.links(), expected);
    // The numbers given open the adapters; a second run gives nothing.
    for (int i = 0; i < given.size(); ++i)
        QCOMPARE(QFileInfo(d.deviceFor(given[i])).canonicalFilePath(), QFileInfo(stables[i]).canonicalFilePath());
    QCOMPARE(d.assignNewAdapters(), QList<int>());
    QCOMPARE(r.links(), expected);
    // The menu shows each adapter with its number, or none.
    const QList<PortDirectory::Entry> entries = d.entries();
    int seen = 0;
    for (const PortDirectory::Entry &e : entries) {
        if (!e.device.isAdapter())
            continue;
        QCOMPARE(e.number, seen < given.size() ? given[seen] : 0);
        ++seen;
    }
    QCOMPARE(seen, adapters);
}

void TestPortDirectory::numbersSurviveRestartAndReplug()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    r.catalogue->list = {FakePortCatalogue::uart(0)};
    const QString a = r.stable(QStringLiteral("usb-Prolific_PL2303-if00-port0"));
    const QString b = r.stable(QStringLiteral("usb-1a86_CH340-if00-port0"));
    r.catalogue->list.append(FakePortCatalogue::adapter(QStringLiteral("ttyUSB0"), a));
    QCOMPARE(r.directory().assignNewAdapters(), QList<int>{2});

    // Unplugged: the link stays and COM2 still names it (and fails to open).
    r.catalogue->list = {FakePortCatalogue::uart(0)};
    QFile::remove(a);
    QCOMPARE(r.directory().assignNewAdapters(), QList<int>());
    QCOMPARE(r.directory().deviceFor(2), r.appDir + QStringLiteral("ports/COM2"));

    // Another adapter comes while the first is away: it does not take COM2.
    r.catalogue->list.append(FakePortCatalogue::adapter(QStringLiteral("ttyUSB0"), b));
    QCOMPARE(r.directory().assignNewAdapters(), QList<int>{3});

    // The first one back, now as ttyUSB1: same number, nothing new.
    r.stable(QStringLiteral("usb-Prolific_PL2303-if00-port0"));
    r.catalogue->list.append(FakePortCatalogue::adapter(QStringLiteral("ttyUSB1"), a));
    QCOMPARE(r.directory().assignNewAdapters(), QList<int>());
    QCOMPARE(r.links(), (QStringList{QStringLiteral("COM2>") + a, QStringLiteral("COM3>") + b}));
    const QList<PortDirectory::Entry> entries = r.directory().entries();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].number, 1);   // ttyS0 is COM1 without a link
    QCOMPARE(entries[1].number, 3);
    QCOMPARE(entries[2].number, 2);
}

void TestPortDirectory::danglingLink()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    const QString gone = r.stable(QStringLiteral("usb-gone"), false);
    r.link(1, gone);
    r.catalogue->list = {FakePortCatalogue::uart(1)};   // ttyS1 is COM2's UART
    LinkPortDirectory d = r.directory();
    // The dangling link still wins over /dev/ttyS0.
    QCOMPARE(d.deviceFor(1), r.appDir + QStringLiteral("ports/COM1"));
    const QString fresh = r.stable(QStringLiteral("usb-fresh"));
    r.catalogue->list.append(FakePortCatalogue::adapter(QStringLiteral("ttyACM0"), fresh));
    QCOMPARE(d.assignNewAdapters(), QList<int>{3});
    QCOMPARE(r.links(), (QStringList{QStringLiteral("COM1>") + gone, QStringLiteral("COM3>") + fresh}));
}

void TestPortDirectory::chooseMovesTheDevice()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    const QString a = r.stable(QStringLiteral("usb-A"));
    const QString b = r.stable(QStringLiteral("usb-B"));
    const SerialDevice devA = FakePortCatalogue::adapter(QStringLiteral("ttyUSB0"), a);
    const SerialDevice devB = FakePortCatalogue::adapter(QStringLiteral("ttyUSB1"), b);
    r.catalogue->list = {devA, devB};
    LinkPortDirectory d = r.directory();
    QCOMPARE(d.assignNewAdapters(), (QList<int>{1, 2}));

    // B chosen for COM1: COM1's link is replaced, B's old COM2 is freed.
    d.assign(1, devB);
    QCOMPARE(r.links(), QStringList{QStringLiteral("COM1>") + b});
    // A chosen for COM5.
    d.assign(5, devA);
    QCOMPARE(r.links(), (QStringList{QStringLiteral("COM1>") + b, QStringLiteral("COM5>") + a}));
    // A UART chosen for COM7 is linked by its path.
    const SerialDevice uart = FakePortCatalogue::uart(0);
    d.assign(7, uart);
    QVERIFY(r.links().contains(QStringLiteral("COM7>/dev/ttyS0")));
    // A device without a stable name is linked by its kernel path.
    SerialDevice acm = FakePortCatalogue::adapter(QStringLiteral("ttyACM0"), QString());
    d.assign(9, acm);
    QVERIFY(r.links().contains(QStringLiteral("COM9>/dev/ttyACM0")));

    QVERIFY_THROWS_EXCEPTION(PortDirectoryError, d.assign(0, devA));
    QVERIFY_THROWS_EXCEPTION(PortDirectoryError, d.assign(10, devA));
}

void TestPortDirectory::freedAdapterStaysFree()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    const QString a = r.stable(QStringLiteral("usb-A"));
    const SerialDevice devA = FakePortCatalogue::adapter(QStringLiteral("ttyUSB0"), a);
    r.catalogue->list = {devA};
    QCOMPARE(r.directory().assignNewAdapters(), QList<int>{1});

    r.directory().release(1);
    QVERIFY(!r.directory().isLinked(1));
    QCOMPARE(r.directory().deviceFor(1), QStringLiteral("/dev/ttyS0"));
    // Freed by hand: a restart does not give it a number again.
    QCOMPARE(r.directory().assignNewAdapters(), QList<int>());
    QCOMPARE(r.directory().entries().first().number, 0);
    // Freeing a number without a link does nothing.
    r.directory().release(4);
    r.directory().release(0);

    // Chosen again: linked, and the automatic numbering knows it again.
    r.directory().assign(3, devA);
    QCOMPARE(r.links(), QStringList{QStringLiteral("COM3>") + a});
    r.directory().release(3);
    r.directory().assign(3, devA);
    QFile::remove(r.appDir + QStringLiteral("ports/COM3"));   // removed by hand: a new adapter again
    QCOMPARE(r.directory().assignNewAdapters(), QList<int>{1});
}

void TestPortDirectory::adapterElsewhere()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    const QString a = r.stable(QStringLiteral("usb-A"));
    r.catalogue->list = {FakePortCatalogue::uart(0), FakePortCatalogue::adapter(QStringLiteral("ttyUSB0"), a)};
    LinkPortDirectory d = r.directory();
    QVERIFY(!d.adapterElsewhere(1));   // no number yet
    d.assignNewAdapters();
    const std::optional<PortDirectory::Entry> e = d.adapterElsewhere(1);
    QVERIFY(e);
    QCOMPARE(e->number, 2);
    QCOMPARE(e->device.stablePath, a);
    QVERIFY(!d.adapterElsewhere(2));   // the UART is not an adapter
}

void TestPortDirectory::linkFailuresAreReported()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    // ports is a file: no link can be made in it.
    QFile f(r.appDir + QStringLiteral("ports"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const SerialDevice devA = FakePortCatalogue::adapter(QStringLiteral("ttyUSB0"), r.stable(QStringLiteral("usb-A")));
    r.catalogue->list = {devA};
    try {
        r.directory().assignNewAdapters();
        QFAIL("no error");
    } catch (const PortDirectoryError &e) {
        QVERIFY2(e.message().contains(r.appDir + QStringLiteral("ports")), qPrintable(e.message()));
    }
    QVERIFY_THROWS_EXCEPTION(PortDirectoryError, r.directory().assign(1, devA));

    // ports/COM2 is a folder: it is neither replaced nor removed.
    Rig s;
    QVERIFY(QDir().mkpath(s.appDir + QStringLiteral("ports/COM2")));
    try {
        s.directory().assign(2, devA);
        QFAIL("no error");
    } catch (const PortDirectoryError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("COM2")), qPrintable(e.message()));
    }
    QVERIFY_THROWS_EXCEPTION(PortDirectoryError, s.directory().release(2));
    QVERIFY(QFileInfo(s.appDir + QStringLiteral("ports/COM2")).isDir());
}

// Programmers started at once each number the new adapters: every adapter
// ends with exactly one number, a number linked by hand is never taken, and
// nothing half made is left in ports/.
void TestPortDirectory::programmersStartingAtOnce()
{
    REQUIRE_PORT_LINKS();
#ifdef Q_OS_UNIX
    for (int round = 0; round < 25; ++round) {
        Rig r;
        QStringList stables;
        for (int a = 0; a < 3; ++a) {
            stables.append(r.stable(QStringLiteral("usb-FTDI_FT232R_B%1-if00-port0").arg(a)));
            r.catalogue->list.append(FakePortCatalogue::adapter(QStringLiteral("ttyUSB%1").arg(a), stables.last()));
        }
        const QString byHand = r.stable(QStringLiteral("usb-by-hand"), false);
        r.link(2, byHand);
        QList<pid_t> programmers;
        for (int p = 0; p < 3; ++p) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                int status = 0;
                try {
                    LinkPortDirectory d = r.directory();
                    d.assignNewAdapters();
                } catch (const PortDirectoryError &) {
                    status = 1;
                }
                ::_exit(status);
            }
            QVERIFY(pid > 0);
            programmers.append(pid);
        }
        for (pid_t pid : programmers) {
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const QStringList expected = {QStringLiteral("COM1>") + stables[0], QStringLiteral("COM2>") + byHand,
                                      QStringLiteral("COM3>") + stables[1], QStringLiteral("COM4>") + stables[2]};
        QCOMPARE(r.links(), expected);
        QCOMPARE(QDir(r.appDir + QStringLiteral("ports")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                                                     | QDir::NoDotAndDotDot).size(), 4);
    }
#endif
}

namespace {

SerialDevice windowsPort(int n, bool adapter)
{
    SerialDevice d = adapter ? FakePortCatalogue::adapter(QStringLiteral("COM%1").arg(n), QStringLiteral("COM%1").arg(n))
                             : FakePortCatalogue::uart(0);
    d.kernelName = d.systemPath = d.stablePath = QStringLiteral("COM%1").arg(n);
    if (adapter)
        d.description = QStringLiteral("\\Device\\VCP%1").arg(n);
    return d;
}

} // namespace

void TestPortDirectory::windowsNumbers()
{
    QTemporaryDir dir;
    auto catalogue = std::make_shared<FakePortCatalogue>();
    const SerialDevice com1 = windowsPort(1, false), com4 = windowsPort(4, true), com12 = windowsPort(12, true);
    catalogue->list = {com1, com4, com12};
    WindowsPortDirectory d(dir.path(), catalogue);
    QCOMPARE(MakePortDirectory(dir.path(), catalogue)->canAssign(), true);
    // Nothing bound: every number is its own port.
    for (int n = 1; n <= 9; ++n) {
        QCOMPARE(d.deviceFor(n), QStringLiteral("COM%1").arg(n));
        QCOMPARE(d.displayName(n), QStringLiteral("COM%1").arg(n));
        QVERIFY(!d.isLinked(n));
    }
    QCOMPARE(d.assignNewAdapters(), QList<int>());
    QList<PortDirectory::Entry> e = d.entries();
    QCOMPARE(e.size(), 3);
    QCOMPARE(e[0].number, 1);
    QCOMPARE(e[1].number, 4);
    QCOMPARE(e[2].number, 0);   // beyond the field's 1 to 9
    QCOMPARE(d.adapterElsewhere(1)->device, com4);
    // Present: what Windows lists, whatever file a name like "COM2" might be.
    QVERIFY(d.isPresent(1));
    QVERIFY(d.isPresent(4));
    QVERIFY(!d.isPresent(2));

    // COM12 bound to the field's 2: COM2 opens COM12 and is named so.
    d.assign(2, com12);
    QCOMPARE(d.deviceFor(2), QStringLiteral("COM12"));
    QCOMPARE(d.displayName(2), QStringLiteral("COM2 → COM12"));
    QVERIFY(d.isLinked(2));
    QVERIFY(d.isPresent(2));
    e = d.entries();
    QCOMPARE(e[2].number, 2);
    QCOMPARE(d.adapterElsewhere(1)->device, com4);
    // Kept beside the database: a new directory (a restart) sees it, and
    // ResolvePortDevice (the command line's --port) as well.
    QCOMPARE(WindowsPortDirectory(dir.path() + QLatin1Char('/'), catalogue).deviceFor(2), QStringLiteral("COM12"));
    QFile map(d.mapPath());
    QVERIFY(map.open(QIODevice::ReadOnly));
    QCOMPARE(map.readAll(), QByteArray("COM2=COM12\r\n"));
    map.close();

    // One number per port: COM12 moves to 9 and 2 is its own again; 4 over
    // COM1 (4 then no longer opens the adapter COM4, which keeps no number).
    d.assign(9, com12);
    d.assign(4, com1);
    QCOMPARE(d.deviceFor(2), QStringLiteral("COM2"));
    QCOMPARE(d.deviceFor(9), QStringLiteral("COM12"));
    QCOMPARE(d.deviceFor(4), QStringLiteral("COM1"));
    e = d.entries();
    QCOMPARE(e[0].number, 1);   // the lowest number that opens it
    QCOMPARE(e[1].number, 0);
    QCOMPARE(e[2].number, 9);
    // A number bound to its own port is no binding; releasing frees it.
    d.assign(4, com4);
    QVERIFY(!d.isLinked(4));
    QCOMPARE(d.entries()[1].number, 4);
    d.release(9);
    d.release(9);   // nothing bound: nothing to do
    QVERIFY(!QFileInfo::exists(d.mapPath()));
    QCOMPARE(d.deviceFor(9), QStringLiteral("COM9"));

    // A file written by hand: lower case, blanks, a comment, lines that
    // bind nothing.
    QVERIFY(map.open(QIODevice::WriteOnly));
    map.write("# ports\n com3 = com15 \nCOM0=COM16\nCOM10=COM17\nCOM5=ttyS0\nCOM6\n");
    map.close();
    QCOMPARE(d.deviceFor(3), QStringLiteral("COM15"));
    for (int n : {5, 6})
        QCOMPARE(d.deviceFor(n), QStringLiteral("COM%1").arg(n));

    QVERIFY_THROWS_EXCEPTION(PortDirectoryError, d.assign(0, com12));
    QVERIFY_THROWS_EXCEPTION(PortDirectoryError, d.assign(10, com12));
    SerialDevice odd = com12;
    odd.kernelName = QStringLiteral("ttyUSB0");
    QVERIFY_THROWS_EXCEPTION(PortDirectoryError, d.assign(1, odd));
}

// A number bound to a serial device server (ports/COMn-server.txt), in both kinds
// of directory: it replaces the number's local binding and is replaced by
// one, opens the address, is never given to an adapter, and is freed.
void TestPortDirectory::networkBindings_data()
{
    QTest::addColumn<bool>("windows");
    QTest::newRow("links") << false;
    QTest::newRow("windows") << true;
}

void TestPortDirectory::networkBindings()
{
    QFETCH(bool, windows);
    if (!windows)
        REQUIRE_PORT_LINKS();
    Rig r;
    const QString adapterPath = r.stable(QStringLiteral("usb-FTDI_A1"));
    const SerialDevice adapter = windows ? windowsPort(12, true) : FakePortCatalogue::adapter(QStringLiteral("ttyUSB0"), adapterPath);
    std::unique_ptr<PortDirectory> d;
    if (windows)
        d = std::make_unique<WindowsPortDirectory>(r.appDir, r.catalogue);
    else
        d = std::make_unique<LinkPortDirectory>(r.appDir, r.catalogue);
    const QString defaultFor3 = d->deviceFor(3);
    // COM3 bound to a local port first; COM1 and COM2 taken.
    d->assign(3, adapter);
    if (!windows) {
        r.link(1, QStringLiteral("/dev/ttyS0"));
        r.link(2, QStringLiteral("/dev/ttyS1"));
    }
    const NetworkAddress server{QStringLiteral("10.0.0.7"), 4001};
    d->bindNetwork(3, server);
    QCOMPARE(d->deviceFor(3), QStringLiteral("rfc2217://10.0.0.7:4001"));
    QCOMPARE(d->networkAddress(3), std::optional<NetworkAddress>(server));
    QVERIFY(d->isLinked(3));
    QVERIFY(d->isPresent(3));
    QFile file(r.appDir + QStringLiteral("ports/COM3-server.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("rfc2217://10.0.0.7:4001\n"));
    file.close();
    // The local binding is gone: the adapter has no number now ...
    if (windows) {
        QVERIFY(!QFileInfo::exists(r.appDir + QStringLiteral("ports/map.txt")));
    } else {
        QVERIFY(!QFileInfo(r.appDir + QStringLiteral("ports/COM3")).isSymLink());
        // ... and a new adapter never gets the server's number.
        r.catalogue->list = {adapter};
        QCOMPARE(d->assignNewAdapters(), QList<int>{4});
    }

    // A local device chosen for the number replaces the server.
    d->assign(3, adapter);
    QVERIFY(!QFileInfo::exists(r.appDir + QStringLiteral("ports/COM3-server.txt")));
    QVERIFY(!d->networkAddress(3));
    QVERIFY(d->deviceFor(3) != QStringLiteral("rfc2217://10.0.0.7:4001"));

    // Freed, the number is what it was without any binding.
    d->bindNetwork(3, server);
    d->release(3);
    QVERIFY(!QFileInfo::exists(r.appDir + QStringLiteral("ports/COM3-server.txt")));
    QCOMPARE(d->deviceFor(3), defaultFor3);

    // A file that holds no address binds nothing.
    QFile bad(r.appDir + QStringLiteral("ports/COM5-server.txt"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("telnet 10.0.0.7 4001\n");
    bad.close();
    QVERIFY(!d->networkAddress(5));
    QVERIFY(!d->deviceFor(5).startsWith(QStringLiteral("rfc2217")));
}

QTEST_GUILESS_MAIN(TestPortDirectory)
#include "tst_portdirectory.moc"
