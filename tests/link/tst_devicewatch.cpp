// An adapter plugged in after the port failed: the watch restarts the link
// once when the device of the red ComPort appears, and never while nothing
// is there. Real timers on a short interval; the panel is simulated, its
// port opening as the device the number stands for is there or not.

#include "LinkRig.h"

#include "link/DeviceWatch.h"
#include "link/PortDirectory.h"
#include "tests/support/FakePortCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace lavron3;
using lavron3::testing::FakePortCatalogue;

namespace {

const QString kNotConnected = QStringLiteral("Прибор не подключен (нет отклика)");
constexpr int kIntervalMs = 20;

struct WatchRig : LinkRig
{
    std::shared_ptr<FakePortCatalogue> catalogue = std::make_shared<FakePortCatalogue>();
    int number = 1;
    int restarts = 0;
    // The system's reason for a device that is there but does not open.
    QString refusal;
    DeviceWatch watch{link, [this] {
                          ++restarts;
                          start();
                      }};

    WatchRig() { watch.setInterval(kIntervalMs); }

    // A start-up as the programmer runs it: the link, then the watch.
    void start()
    {
        // The simulated port opens what is there (the catalogue's adapter
        // gets its number in StartLink first).
        link.ports().assignNewAdapters();
        panel.openError = link.ports().isPresent(number) ? refusal : QStringLiteral("No such file or directory");
        link.StartLink(number);
        watch.watch(number);
    }
    QString file(const QString &name) const { return dir.filePath(name); }
    static void touch(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
};

} // namespace

class TestDeviceWatch : public QObject
{
    Q_OBJECT
private slots:
    void restartsOnceWhenTheDeviceAppears_data();
    void restartsOnceWhenTheDeviceAppears();
    void aDeviceThatIsThereRestartsNothing();
    void nothingWatchedOnAWorkingPort();
};

void TestDeviceWatch::restartsOnceWhenTheDeviceAppears_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::newRow("ports/COM1 links to an unplugged adapter") << "link";
    QTest::newRow("no UART for COM5, a new adapter gets it") << "new adapter";
    QTest::newRow("Windows: COM1 bound to COM12") << "windows";
}

void TestDeviceWatch::restartsOnceWhenTheDeviceAppears()
{
    QFETCH(QString, setUp);
    WatchRig r;
    std::function<void()> plug;
    if (setUp == QLatin1String("link")) {
#ifdef Q_OS_WIN
        QSKIP("ports/COMn links: Linux and Unix only");
#endif
        r.link.setPortDirectory(std::make_unique<LinkPortDirectory>(r.appDir, r.catalogue));
        QVERIFY(QDir(r.dir.path()).mkpath(QStringLiteral("ports")));
        QVERIFY(QFile::link(r.file(QStringLiteral("usb-FTDI_A")), r.appDir + QStringLiteral("ports/COM1")));
        plug = [&] { WatchRig::touch(r.file(QStringLiteral("usb-FTDI_A"))); };
    } else if (setUp == QLatin1String("new adapter")) {
#ifdef Q_OS_WIN
        QSKIP("ports/COMn links: Linux and Unix only");
#endif
        if (QFileInfo::exists(QStringLiteral("/dev/ttyS4")))
            QSKIP("this machine has /dev/ttyS4");
        r.number = 5;
        for (int i = 0; i < 4; ++i)
            r.catalogue->list.append(FakePortCatalogue::uart(i));
        r.link.setPortDirectory(std::make_unique<LinkPortDirectory>(r.appDir, r.catalogue));
        plug = [&] {
            WatchRig::touch(r.file(QStringLiteral("usb-FTDI_B")));
            r.catalogue->list.append(FakePortCatalogue::adapter(QStringLiteral("ttyUSB0"), r.file(QStringLiteral("usb-FTDI_B"))));
        };
    } else {
        SerialDevice com1 = FakePortCatalogue::uart(0);
        com1.kernelName = com1.systemPath = com1.stablePath = QStringLiteral("COM1");
        r.catalogue->list.append(com1);
        QVERIFY(QDir(r.dir.path()).mkpath(QStringLiteral("ports")));
        QFile map(r.appDir + QStringLiteral("ports/map.txt"));
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.write("COM1=COM12\r\n");
        map.close();
        r.link.setPortDirectory(std::make_unique<WindowsPortDirectory>(r.appDir, r.catalogue));
        plug = [&] {
            SerialDevice com12 = FakePortCatalogue::adapter(QStringLiteral("COM12"), QStringLiteral("COM12"));
            com12.systemPath = QStringLiteral("COM12");
            r.catalogue->list.append(com12);
        };
    }

    r.start();
    QVERIFY(r.form.comPortRed());
    QCOMPARE(r.host.errors, QStringList{kNotConnected});
    QVERIFY(r.watch.watching());
    // Nothing there: no restart, no box, however long.
    QTest::qWait(10 * kIntervalMs);
    QCOMPARE(r.restarts, 0);
    QCOMPARE(r.host.errors.size(), 1);
    QCOMPARE(r.host.portProblems.size(), 1);

    plug();
    QTRY_COMPARE(r.restarts, 1);
    QVERIFY(!r.form.comPortRed());
    QVERIFY(r.form.timerEnabled());
    QVERIFY(!r.watch.watching());
    QTest::qWait(10 * kIntervalMs);
    QCOMPARE(r.restarts, 1);
    QCOMPARE(r.host.errors, QStringList{kNotConnected});
}

// A device there that refuses (no permission): nothing restarts while it
// stays; unplugged and plugged in again, the link restarts once, and the
// box of the failed start-up comes once more, not again and again.
void TestDeviceWatch::aDeviceThatIsThereRestartsNothing()
{
#ifdef Q_OS_WIN
    QSKIP("ports/COMn links: Linux and Unix only");
#endif
    WatchRig r;
    r.refusal = QStringLiteral("Permission denied");
    r.link.setPortDirectory(std::make_unique<LinkPortDirectory>(r.appDir, r.catalogue));
    const QString device = r.file(QStringLiteral("usb-FTDI_A"));
    WatchRig::touch(device);
    QVERIFY(QDir(r.dir.path()).mkpath(QStringLiteral("ports")));
    QVERIFY(QFile::link(device, r.appDir + QStringLiteral("ports/COM1")));
    r.start();
    QVERIFY(r.form.comPortRed());
    QTest::qWait(10 * kIntervalMs);
    QCOMPARE(r.restarts, 0);

    QVERIFY(QFile::remove(device));
    QTest::qWait(5 * kIntervalMs);
    QCOMPARE(r.restarts, 0);
    WatchRig::touch(device);
    QTRY_COMPARE(r.restarts, 1);
    QVERIFY(r.form.comPortRed());
    QTest::qWait(10 * kIntervalMs);
    QCOMPARE(r.restarts, 1);
    QCOMPARE(r.host.errors, (QStringList{kNotConnected, kNotConnected}));
}

void TestDeviceWatch::nothingWatchedOnAWorkingPort()
{
    WatchRig r;
    r.link.setPortDirectory(std::make_unique<WindowsPortDirectory>(r.appDir, r.catalogue));
    SerialDevice com1 = FakePortCatalogue::uart(0);
    com1.kernelName = com1.systemPath = com1.stablePath = QStringLiteral("COM1");
    r.catalogue->list.append(com1);
    r.start();
    QVERIFY(!r.form.comPortRed());
    QVERIFY(!r.watch.watching());
    // A panel that does not answer on an open port is no missing device.
    r.panel.model.faults().silent = true;
    r.start();
    QVERIFY(!r.form.comPortRed());
    QVERIFY(!r.watch.watching());
}

QTEST_GUILESS_MAIN(TestDeviceWatch)
#include "tst_devicewatch.moc"
