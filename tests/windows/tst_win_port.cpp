// The Win32 serial port (SystemSerialPortIo on Windows) on COM1, where the harness has put
// lavron3-panel-sim, and on a port that does not exist.
#include "WineHost.h"

#include "link/WinSerialPortIo.h"

#include <QElapsedTimer>
#include <QTest>

#include <windows.h>

using namespace lavron3;

namespace {
const QString kPanelPort = QStringLiteral("COM1");
}

class TstWinPort : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void missingPort();
    void lineSettingsAndTimeouts();
    void exclusiveAccess();
    void probeAnswered();
    void readWithNothingWaiting();
    void purgeDropsWaitingBytes();

private:
    bool setUp(SystemSerialPortIo &port)
    {
        QString error;
        return port.open(kPanelPort, &error) && port.setLineSettings() && port.setTimeouts() && port.purge();
    }
    SimLog m_sim;
};

void TstWinPort::initTestCase()
{
    QVERIFY2(m_sim.configured(), "LAVRON3_SIM_LOG is not set: run this test through scripts/windows-test.sh");
    QVERIFY2(m_sim.text().contains(QStringLiteral("ready: ")), qPrintable(m_sim.text()));
}

void TstWinPort::missingPort()
{
    QCOMPARE(WinDevicePath(QStringLiteral("COM12")), QStringLiteral("\\\\.\\COM12"));
    QCOMPARE(WinDevicePath(QStringLiteral("\\\\.\\COM3")), QStringLiteral("\\\\.\\COM3"));

    SystemSerialPortIo port;
    QString error;
    QVERIFY(!port.open(QStringLiteral("COM97"), &error));
    QVERIFY2(!error.isEmpty(), "the system's reason is given");
    QVERIFY(!port.isOpen());
    // Every later operation fails, and a read still takes the read time-out
    // so that the link's loops do not spin.
    QVERIFY(!port.setLineSettings());
    QVERIFY(!port.setTimeouts());
    QVERIFY(!port.purge());
    QVERIFY(!port.setDtr(true));
    QVERIFY(!port.writeByte(0xD1));
    QCOMPARE(port.errorString(), QStringLiteral("Device is not open"));
    QElapsedTimer t;
    t.start();
    QCOMPARE(port.readByte(), -1);
    QVERIFY2(t.elapsed() >= 95, qPrintable(QString::number(t.elapsed())));
}

void TstWinPort::lineSettingsAndTimeouts()
{
    SystemSerialPortIo port;
    QVERIFY(setUp(port));
    const HANDLE h = WinPortHandle(port);

    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    QVERIFY(GetCommState(h, &dcb));
    QCOMPARE(dcb.BaudRate, DWORD(9600));
    QCOMPARE(int(dcb.ByteSize), 8);
    QCOMPARE(int(dcb.Parity), NOPARITY);
    QCOMPARE(int(dcb.StopBits), ONESTOPBIT);
    // No flow control of any kind; the driver drives neither DTR nor RTS.
    QCOMPARE(int(dcb.fOutxCtsFlow), 0);
    QCOMPARE(int(dcb.fOutxDsrFlow), 0);
    QCOMPARE(int(dcb.fOutX), 0);
    QCOMPARE(int(dcb.fInX), 0);
    if (!underWine()) {   // Wine reads these back from a pty's missing modem lines
        QCOMPARE(int(dcb.fDtrControl), DTR_CONTROL_DISABLE);
        QCOMPARE(int(dcb.fRtsControl), RTS_CONTROL_DISABLE);
    }

    COMMTIMEOUTS t;
    QVERIFY(GetCommTimeouts(h, &t));
    QCOMPARE(t.ReadIntervalTimeout, DWORD(100));
    QCOMPARE(t.ReadTotalTimeoutMultiplier, DWORD(100));
    QCOMPARE(t.ReadTotalTimeoutConstant, DWORD(1));
}

void TstWinPort::exclusiveAccess()
{
    SystemSerialPortIo first, second;
    QString error;
    QVERIFY(first.open(kPanelPort, &error));
    // Wine lets a second handle open the device (WineHost.h).
    if (!underWine()) {
        QVERIFY(!second.open(kPanelPort, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!second.isOpen());
    }
    second.close();
    // Closed, it can be opened again (a port change does exactly this).
    first.close();
    QVERIFY(!first.isOpen());
    QVERIFY2(second.open(kPanelPort, &error), qPrintable(error));
}

void TstWinPort::probeAnswered()
{
    SystemSerialPortIo port;
    QVERIFY(setUp(port));
    // A known Wine-on-pty difference (WineHost.h): DTR cannot be switched
    // there. On Windows it is.
    QVERIFY(port.setDtr(false) || underWine());
    m_sim.mark();
    QVERIFY2(port.writeByte(0xD1), qPrintable(port.errorString()));
    QVERIFY(port.setDtr(true) || underWine());
    int reply = -1;
    for (int i = 0; i < 3 && reply < 0; ++i)   // 0.2 s of the link's reply time
        reply = port.readByte();
    QCOMPARE(reply, 0x5A);
    QVERIFY(port.setDtr(false) || underWine());
    QVERIFY2(m_sim.waitFor(QStringLiteral("probe D1 -> 5A")), qPrintable(m_sim.sinceMark()));
}

void TstWinPort::readWithNothingWaiting()
{
    SystemSerialPortIo port;
    QVERIFY(setUp(port));
    QElapsedTimer t;
    t.start();
    QCOMPARE(port.readByte(), -1);
    // The read time-out: 100 ms for the byte + 1 ms.
    QVERIFY2(t.elapsed() >= 95, qPrintable(QString::number(t.elapsed())));
}

void TstWinPort::purgeDropsWaitingBytes()
{
    SystemSerialPortIo port;
    QVERIFY(setUp(port));
    m_sim.mark();
    QVERIFY(port.writeByte(0xD1));
    QVERIFY2(m_sim.waitFor(QStringLiteral("probe D1 -> 5A")), qPrintable(m_sim.sinceMark()));
    QTest::qWait(100);   // the answer is now in the input buffer
    QVERIFY(port.purge());
    QCOMPARE(port.readByte(), -1);
}

QTEST_GUILESS_MAIN(TstWinPort)
#include "tst_win_port.moc"
