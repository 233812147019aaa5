// The real lavron3-panel-sim program on a pseudo-terminal, reached the way
// the programmer reaches a panel: through ports/COM<n> and Qt SerialPort.

#include "link/ConfigImage.h"
#include "tests/support/SimProcess.h"
#include "../common/TestBytes.h"
#include "TestConfiguration.h"
#include "model/Cp1251.h"
#include "tools/panelsim/ConfigText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace lavron3;

namespace {

// Matches the simulator's "ready: LINK -> DEVICE" line: capture 1 is the ports/COM<n> link and
// capture 2 is the pseudo-terminal it points to. MultilineOption lets it match that line anywhere
// in the accumulated output.
const QRegularExpression kReady(QStringLiteral("^ready: (\\S+) -> (\\S+)$"), QRegularExpression::MultilineOption);

// Collects up to n bytes within ms milliseconds and returns whatever arrived, which may be short,
// so callers compare sizes or contents. It asks only for the bytes still missing, so anything
// extra stays buffered for the next read.
QByteArray readExactly(QSerialPort &port, qsizetype n, int ms = 3000)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < n && t.elapsed() < ms) {
        // Blocks for up to 50 ms only when nothing is buffered. This keeps the loop from spinning
        // while it still rechecks the deadline often.
        if (port.bytesAvailable() == 0)
            port.waitForReadyRead(50);
        got += port.read(n - got.size());
    }
    return got;
}

// Sends a command and reads the answer of the given length.
QByteArray exchange(QSerialPort &port, const QByteArray &command, qsizetype answerBytes)
{
    port.write(command);
    port.waitForBytesWritten(1000);
    return readExactly(port, answerBytes);
}

// Opens the path at 9600 baud, 8 data bits, no parity, one stop bit and no flow control. On
// failure it only warns and still returns the closed port, so the caller's isOpen() check is what
// fails the test.
std::unique_ptr<QSerialPort> openPort(const QString &path)
{
    auto port = std::make_unique<QSerialPort>(path);
    port->setBaudRate(9600);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite))
        qWarning() << "cannot open" << path << port->errorString();
    return port;
}

} // namespace

class TstPanelSimPty : public QObject
{
    Q_OBJECT
private slots:
    void probeKeyProgrammingAndReadBack();
    void replyDelayHoldsTheAnswerBack();
    void transferCutShortEndsAfterSilence();
    void existingPortLink_data();
    void existingPortLink();
    void refusesBadOptions_data();
    void refusesBadOptions();
    void helpNamesEveryOption();
};

// Covers a whole session on one simulator: the link appears, probe and idle poll are answered, a
// typed key comes with one poll, programming is confirmed and read back, a reopen is answered, and
// SIGTERM removes the link.
void TstPanelSimPty::probeKeyProgrammingAndReadBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), {QStringLiteral("--dir"), dir.path()}, QProcess::SeparateChannels);
    const auto ready = sim.waitFor(kReady);
    QVERIFY2(ready.hasMatch(), qPrintable(sim.output()));
    const QString link = QDir(dir.path()).filePath(QStringLiteral("ports/COM1"));
    QCOMPARE(ready.captured(1), link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), ready.captured(2));
    QVERIFY(ready.captured(2).startsWith(QLatin1String("/dev/")));

    auto port = openPort(link);
    QVERIFY(port->isOpen());
    // The probe 0xD1 is answered with 0x5A. A poll 0xA5 with no key waiting is answered with the
    // single byte 0xC3.
    QCOMPARE(exchange(*port, bytes({0xD1}), 1), bytes({0x5A}));
    QCOMPARE(exchange(*port, bytes({0xA5}), 1), bytes({0xC3}));

    // A key typed on the simulator's input comes with the next poll, once.
    sim.type("key 01 02 03 04 05 06 0A");
    QVERIFY2(sim.waitFor(QStringLiteral("key 01 02 03 04 05 06 0A presented")), qPrintable(sim.output()));
    // The answer is 0x1E, the seven typed bytes, then 0x0D. 01^02^03^04^05^06^0A is 0x0D, so the
    // XOR of all eight bytes after 0x1E is 0, the same rule checked for the random key below.
    QCOMPARE(exchange(*port, bytes({0xA5}), 9), bytes({0x1E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A, 0x0D}));
    // The key was delivered once, so the next poll is idle again.
    QCOMPARE(exchange(*port, bytes({0xA5}), 1), bytes({0xC3}));
    // A random key: seven bytes and a checksum that makes their XOR 0.
    sim.type("k");
    QVERIFY(sim.waitFor(QStringLiteral("presented")));
    const QByteArray random = exchange(*port, bytes({0xA5}), 9);
    QCOMPARE(random.size(), 9);
    QCOMPARE(random[0], char(0x1E));
    QCOMPARE(XorOf(random.mid(1)), std::uint8_t(0));

    // Programming: 0x68 and an image; the simulator confirms and describes it.
    Settings s;
    KeyTable keys;
    testsupport::Apply(testsupport::NonDefaultConfiguration(), s, keys);
    const QString name = s.objName();
    const QByteArray image = BuildConfigImage(*ToCp1251(name), s, keys);
    // The command byte and the whole image go out in one write, with no wait for an answer in
    // between.
    port->write(char(0x68) + image);
    QVERIFY(port->waitForBytesWritten(1000));
    const auto stored = sim.waitFor(QRegularExpression(QStringLiteral("programming: (\\d+) bytes received, checksum ([0-9A-F]{2}) OK")));
    QVERIFY2(stored.hasMatch(), qPrintable(sim.output()));
    QCOMPARE(stored.captured(1).toInt(), image.size());
    // The checksum the simulator reports must equal the image's last byte, so the image carries
    // its checksum at the end.
    QCOMPARE(stored.captured(2).toUInt(nullptr, 16), uint(std::uint8_t(image.back())));
    QVERIFY(sim.waitFor(QStringLiteral("Setting bytes:")));   // the description's last line
    const QString out = sim.output();
    // These strings rely on what NonDefaultConfiguration sets, and they must change with it.
    for (const QString &needle : {QStringLiteral("Object name: \"Склад №1\""), QStringLiteral("Device number: 7"),
                                  QStringLiteral("[x] Пультовая охрана"), QStringLiteral("ТРЕВОГА ЗОНЫ 23"),
                                  QStringLiteral("01  01 02 03 04 05 06 0A  arms and disarms")}) {
        QVERIFY2(out.contains(needle), qPrintable(needle + QLatin1String(" not in:\n") + out));
    }

    // The read-back returns what was programmed.
    const QByteArray answer = exchange(*port, bytes({0x27}), 1 + 6 + image.size());
    QCOMPARE(answer.left(1), bytes({0xE1}));
    const auto stream = ParseReadBackStream(answer.mid(1));
    QVERIFY2(stream, qPrintable(answer.toHex()));
    QCOMPARE(stream->firmwareVersion, QByteArray("V02.02"));
    QCOMPARE(stream->objectName, *ToCp1251(name));
    QCOMPARE(stream->held, SettingBytes(s));
    for (int k = 0; k < kSlotBytes; ++k)
        QCOMPARE(stream->keyImage[k], KeyImageByte(keys, k));
    // The read above took exactly the expected length, so any further byte would be surplus.
    QVERIFY(!port->waitForReadyRead(300));   // nothing more follows

    // A port change: the programmer closes the port and opens it again.
    port->close();
    port = openPort(link);
    QVERIFY(port->isOpen());
    QCOMPARE(exchange(*port, bytes({0xD1}), 1), bytes({0x5A}));
    port->close();

    // SIGTERM ends it cleanly and takes the link away.
    ::kill(pid_t(sim.proc().processId()), SIGTERM);
    QVERIFY(sim.proc().waitForFinished(5000));
    QCOMPARE(sim.proc().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.proc().exitCode(), 0);
    // Both checks are needed: exists() follows the link and is false for a dangling one, so only
    // isSymLink() shows the link itself was removed.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link));
}

// --port 3 moves the link to ports/COM3, and --reply-delay 600 holds each answer back by 600 ms.
void TstPanelSimPty::replyDelayHoldsTheAnswerBack()
{
    QTemporaryDir dir;
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), {QStringLiteral("--dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("3"),
             QStringLiteral("--reply-delay"), QStringLiteral("600"), QStringLiteral("--quiet")}, QProcess::SeparateChannels);
    const auto ready = sim.waitFor(kReady);
    QVERIFY2(ready.hasMatch(), qPrintable(sim.output()));
    QCOMPARE(ready.captured(1), QDir(dir.path()).filePath(QStringLiteral("ports/COM3")));
    // --quiet: the ready line is all there is
    QCOMPARE(sim.output().trimmed(), ready.captured(0));

    auto port = openPort(ready.captured(1));
    QVERIFY(port->isOpen());
    port->write(bytes({0xD1}));
    QVERIFY(port->waitForBytesWritten(1000));
    // No answer within the programmer's 0.2 s ...
    QVERIFY(!port->waitForReadyRead(250));
    QCOMPARE(port->bytesAvailable(), qint64(0));
    // ... but it does come.
    QCOMPARE(readExactly(*port, 1, 5000), bytes({0x5A}));
    // Even after serving a command, --quiet adds nothing to the output.
    QCOMPARE(sim.output().trimmed(), ready.captured(0));
}

// The host stops halfway through a programming transfer: after two seconds
// of silence the panel drops it and answers commands again, keeping the
// configuration it had.
void TstPanelSimPty::transferCutShortEndsAfterSilence()
{
    QTemporaryDir dir;
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), {QStringLiteral("--dir"), dir.path()}, QProcess::SeparateChannels);
    const auto ready = sim.waitFor(kReady);
    QVERIFY2(ready.hasMatch(), qPrintable(sim.output()));
    auto port = openPort(ready.captured(1));
    QVERIFY(port->isOpen());
    // Uses the same layout as the read-back in the first test, so 283 is the size of the stored
    // image before any transfer.
    const QByteArray before = exchange(*port, bytes({0x27}), 1 + 6 + 283);
    QCOMPARE(before.size(), 1 + 6 + 283);

    // 1 + 4 + 46 = 51 bytes are written. The expected "50 bytes" counts only what follows the 0x68
    // command byte.
    port->write(char(0x68) + QByteArray("Cut\0", 4) + QByteArray(46, char(0x27)));
    QVERIFY(port->waitForBytesWritten(1000));
    QVERIFY2(sim.waitFor(QStringLiteral("transfer cut off after 50 bytes")), qPrintable(sim.output()));
    QCOMPARE(exchange(*port, bytes({0xD1}), 1), bytes({0x5A}));
    // A byte-for-byte equal read-back shows the cut-off transfer left the stored configuration
    // untouched.
    QCOMPARE(exchange(*port, bytes({0x27}), 1 + 6 + 283), before);
}

void TstPanelSimPty::existingPortLink_data()
{
    QTest::addColumn<bool>("dangling");   // the old link points nowhere
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("starts");

    QTest::newRow("dangling link is replaced") << true << false << true;
    QTest::newRow("live link is kept") << false << false << false;
    QTest::newRow("live link, --force") << false << true << true;
}

void TstPanelSimPty::existingPortLink()
{
    QFETCH(bool, dangling);
    QFETCH(bool, force);
    QFETCH(bool, starts);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ports")));
    // For the dangling case "gone" is never created. Otherwise "device" is created as an empty
    // file so the link resolves.
    const QString target = dir.filePath(dangling ? QStringLiteral("gone") : QStringLiteral("device"));
    if (!dangling) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString link = dir.filePath(QStringLiteral("ports/COM2"));
    QVERIFY(QFile::link(target, link));

    // Port 2 makes the simulator use ports/COM2, the link made just above.
    QStringList args{QStringLiteral("--dir"), dir.path(), QStringLiteral("-p"), QStringLiteral("2"), QStringLiteral("-q")};
    if (force)
        args << QStringLiteral("--force");
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), args, QProcess::SeparateChannels);
    const auto ready = sim.waitFor(kReady);
    if (!starts) {
        // The refused simulator may already have exited while waitFor was still looking for the
        // ready line.
        QVERIFY(sim.proc().state() == QProcess::NotRunning || sim.proc().waitForFinished(5000));
        // Exit code 1 for an existing link, unlike the 2 that refusesBadOptions expects for bad
        // options.
        QCOMPARE(sim.proc().exitCode(), 1);
        QVERIFY(!ready.hasMatch());
        QVERIFY(QString::fromUtf8(sim.proc().readAllStandardError()).contains(QLatin1String("already exists")));
        // A refused start leaves the old link pointing where it did.
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        return;
    }
    QVERIFY2(ready.hasMatch(), qPrintable(sim.output()));
    // A replaced link now points to the new pseudo-terminal.
    QCOMPARE(QFileInfo(link).symLinkTarget(), ready.captured(2));
    // Typed "quit" ends it and removes the link.
    sim.type("quit");
    QVERIFY(sim.proc().waitForFinished(5000));
    QCOMPARE(sim.proc().exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TstPanelSimPty::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("args");

    // Port 0 and port 10 are both refused.
    QTest::newRow("port 0") << QStringList{QStringLiteral("--port"), QStringLiteral("0")};
    QTest::newRow("port 10") << QStringList{QStringLiteral("--port"), QStringLiteral("10")};
    // "V2.2" is shorter than the six characters of "V02.02".
    QTest::newRow("short firmware") << QStringList{QStringLiteral("--firmware"), QStringLiteral("V2.2")};
    QTest::newRow("delay not a number") << QStringList{QStringLiteral("--reply-delay"), QStringLiteral("soon")};
    // --key is given only two bytes.
    QTest::newRow("bad key") << QStringList{QStringLiteral("--key-every"), QStringLiteral("5"), QStringLiteral("--key"), QStringLiteral("01 02")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--loud")};
}

void TstPanelSimPty::refusesBadOptions()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), QStringList{QStringLiteral("--dir"), dir.path()} + args, QProcess::SeparateChannels);
    QVERIFY(sim.proc().waitForFinished(5000));
    QCOMPARE(sim.proc().exitCode(), 2);
    QVERIFY(!QString::fromUtf8(sim.proc().readAllStandardError()).isEmpty());
    // No ports directory exists afterwards, so options are rejected before anything is made on
    // disk.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("ports"))));
}

void TstPanelSimPty::helpNamesEveryOption()
{
    QTemporaryDir dir;
    // --help comes before --dir and still ends the program with code 0.
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), {QStringLiteral("--help"), QStringLiteral("--dir"), dir.path()}, QProcess::SeparateChannels);
    QVERIFY(sim.proc().waitForFinished(5000));
    QCOMPARE(sim.proc().exitCode(), 0);
    const QString help = sim.output();
    // "--key " keeps its trailing space so that "--key-every" alone cannot satisfy it.
    for (const char *option : {"Usage: lavron3-panel-sim", "--port", "--dir", "--force", "--firmware", "--key-every", "--key ",
                               "--silent", "--wrong-reply", "--bad-checksum", "--cut-stream", "--reply-delay", "--quiet",
                               "k CODE", "show", "quit"}) {
        QVERIFY2(help.contains(QLatin1String(option)), option);
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("ports"))));
}

// No GUI is involved, only a child process and a serial port, so the guiless main is enough.
QTEST_GUILESS_MAIN(TstPanelSimPty)
#include "tst_panelsim_pty.moc"
