// The two stand-ins for a panel are transports around one PanelModel: the
// in-process panel behind a fake port on the virtual clock (SimulatedPanel,
// for the exchange and window tests) and lavron3-panel-sim's pseudo-terminal
// (PtyPanel, here in-process, reached through the terminal's slave side).
// One table of faults and commands drives both; both must put the same
// bytes on the line, see the same events, keep the same key at the reader
// and, with a pulled cable, lose the device the same way.

#include "link/ConfigImage.h"
#include "tools/panelsim/PanelModel.h"
#include "tests/support/SimulatedPanel.h"
#include "tests/support/VirtualClock.h"
#include "tools/panelsim/PtyPanel.h"
#include "../common/TestBytes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace lavron3;
using namespace lavron3::testing;

namespace {

const KeyCode kKey = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A};
const QByteArray kKeyAnswer = bytes({0x1E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A, 0x0D});

// E1, the version, the image up to its checksum, and the XOR of the
// stream so far.
QByteArray readBackAnswer(const QByteArray &version, const QByteArray &image)
{
    QByteArray stream = version + image.chopped(1);
    stream.append(char(XorOf(stream)));
    return char(0xE1) + stream;
}

QByteArray withLastByteFlipped(QByteArray answer)
{
    answer.back() = char(~std::uint8_t(answer.back()));
    return answer;
}

// An image laid out by hand: "Obj", 0x00, 25 setting bytes, 256 key bytes
// (slot 1 holds a marked key), checksum.
QByteArray otherImage()
{
    QByteArray image = QByteArray("Obj") + '\0' + QByteArray(25, '\x01') + bytes({1, 7, 6, 5, 4, 3, 2, 1})
        + QByteArray(248, char(0xFF));
    image.append(char(XorOf(image)));
    return image;
}

QString kinds(const std::vector<Event> &events)
{
    QStringList out;
    for (const Event &e : events)
        out << QString::number(int(e.kind));
    return out.join(QLatin1Char(' '));
}

// The host on the virtual line: writes the bytes, raises DTR and reads
// until a read brings nothing.
struct VirtualLine
{
    VirtualClock clock;
    SimulatedPanel panel{clock};
    std::unique_ptr<SerialPortIo> port = panel.makePort();

    QByteArray exchange(const QByteArray &sent)
    {
        for (char c : sent)
            port->writeByte(std::uint8_t(c));
        port->setDtr(true);
        QByteArray got;
        for (int b; (b = port->readByte()) >= 0;)
            got.append(char(b));
        port->setDtr(false);
        return got;
    }
    // The reason a write gives once the line has been idle for a second.
    QString writeAfterASecond()
    {
        clock.advanceBy(1.0);
        return port->writeByte(Protocol::ProbeCommand) ? QString() : port->errorString();
    }
};

// The host on the pseudo-terminal: the same bytes through the slave side
// that ports/COM1 links to, while the panel runs in this event loop.
struct PtyLine
{
    QTemporaryDir dir;
    panelsim::PtyPanel panel;
    std::vector<Event> events;
    int fd = -1;

    PtyLine()
    {
        QObject::connect(&panel, &panelsim::PtyPanel::panelEvent, &panel, [this](const Event &e) { events.push_back(e); });
    }
    ~PtyLine()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool open(QString *error)
    {
        if (!panel.open(dir.path(), 1, false, error))
            return false;
        fd = ::open(QFile::encodeName(panel.linkPath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return fd >= 0;
    }
    // Reads until `expected` bytes came and 150 ms more passed without
    // another, or 3 s passed.
    QByteArray exchange(const QByteArray &sent, qsizetype expected)
    {
        if (::write(fd, sent.constData(), size_t(sent.size())) != sent.size())
            return QByteArrayLiteral("(write failed)");
        QByteArray got;
        QElapsedTimer total, quiet;
        total.start();
        quiet.start();
        while (total.elapsed() < 3000 && !(got.size() >= expected && quiet.elapsed() >= 150)) {
            QTest::qWait(5);
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, int(n));
                quiet.restart();
            }
        }
        return got;
    }
    QString writeAfterVanishing()
    {
        QSignalSpy vanished(&panel, &panelsim::PtyPanel::vanished);
        if (panel.isOpen() && !vanished.wait(3000))
            return QStringLiteral("(did not vanish)");
        const char b = char(Protocol::ProbeCommand);
        return ::write(fd, &b, 1) == 1 ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    }
};

} // namespace

class TstPanelTransports : public QObject
{
    Q_OBJECT
private slots:
    void sameAnswersOnBothLines_data();
    void sameAnswersOnBothLines();
};

void TstPanelTransports::sameAnswersOnBothLines_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<bool>("keyPresented");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("keyLeft");   // the key still waits at the reader afterwards
    QTest::addColumn<bool>("vanishes");

    const QByteArray v = "V02.02";
    const QByteArray readBack = readBackAnswer(v, DefaultImage());
    const QByteArray probe = bytes({0xD1}), poll = bytes({0xA5}), rb = bytes({0x27});
    const Faults none;

    QTest::newRow("probe") << none << v << false << probe << bytes({0x5A}) << false << false;
    QTest::newRow("poll, no key") << none << v << false << poll << bytes({0xC3}) << false << false;
    QTest::newRow("poll, key") << none << v << true << poll << kKeyAnswer << false << false;
    QTest::newRow("read-back") << none << v << false << rb << readBack << false << false;
    QTest::newRow("read-back, unsupported firmware") << none << QByteArray("V02.01") << false << rb
                                                     << readBackAnswer("V02.01", DefaultImage()) << false << false;
    QTest::newRow("no command") << none << v << true << bytes({0x5A}) << QByteArray() << true << false;
    QTest::newRow("programmed, then read back") << none << v << false << char(0x68) + otherImage() + char(0x27)
                                                << readBackAnswer(v, otherImage()) << false << false;
    // Programming with a bad checksum: refused, the defaults are kept.
    QTest::newRow("bad image refused") << none << v << false << char(0x68) + withLastByteFlipped(otherImage()) + char(0x27)
                                       << readBack << false << false;

    const Faults silent = Faults::withSilent();
    QTest::newRow("silent: probe") << silent << v << false << probe << QByteArray() << false << false;
    QTest::newRow("silent: poll, key") << silent << v << true << poll << QByteArray() << true << false;
    QTest::newRow("silent: read-back") << silent << v << false << rb << QByteArray() << false << false;

    const Faults wrong = Faults::withWrongReply();
    QTest::newRow("wrong reply: probe") << wrong << v << false << probe << bytes({0xA5}) << false << false;
    QTest::newRow("wrong reply: poll, key") << wrong << v << true << poll << bytes({0xE1}) << true << false;
    QTest::newRow("wrong reply: read-back") << wrong << v << false << rb << bytes({0x1E}) << false << false;

    const Faults badSum = Faults::withBadChecksum();
    QTest::newRow("bad checksum: probe") << badSum << v << false << probe << bytes({0x5A}) << false << false;
    QTest::newRow("bad checksum: poll, key") << badSum << v << true << poll << withLastByteFlipped(kKeyAnswer) << false << false;
    QTest::newRow("bad checksum: read-back") << badSum << v << false << rb << withLastByteFlipped(readBack) << false << false;

    const Faults cut = Faults::withCutStream();
    QTest::newRow("cut stream: poll, no key") << cut << v << false << poll << bytes({0xC3}) << false << false;
    QTest::newRow("cut stream: poll, key") << cut << v << true << poll << kKeyAnswer.left(5) << false << false;
    QTest::newRow("cut stream: read-back") << cut << v << false << rb << readBack.left(1 + (6 + 283) / 2) << false << false;
    QTest::newRow("cut stream after 20: read-back") << Faults::withCutStream(20) << v << false << rb << readBack.left(20)
                                                    << false << false;

    Faults delayed;
    delayed.replyDelayMs = 60;
    QTest::newRow("reply delay: read-back") << delayed << v << false << rb << readBack << false << false;

    // The command and 50 bytes cross; 300 ms later the device is gone.
    QTest::newRow("cable pulled in the read-back") << Faults::withVanish(1 + 50, 300) << v << false << rb
                                                   << readBack.left(50) << false << true;
    // The panel sent the key; the cable lost it.
    QTest::newRow("cable pulled after the command") << Faults::withVanish(1, 300) << v << true << poll << QByteArray()
                                                    << false << true;
}

void TstPanelTransports::sameAnswersOnBothLines()
{
    QFETCH(Faults, faults);
    QFETCH(QByteArray, firmware);
    QFETCH(bool, keyPresented);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    QFETCH(bool, keyLeft);
    QFETCH(bool, vanishes);

    VirtualLine virt;
    virt.panel.model.setFaults(faults);
    QVERIFY(virt.panel.model.setFirmwareVersion(firmware));
    QString error;
    QVERIFY2(virt.port->open(QStringLiteral("/dev/ttyS0"), &error), qPrintable(error));

    PtyLine pty;
    pty.panel.model().setFaults(faults);
    QVERIFY(pty.panel.model().setFirmwareVersion(firmware));
    QVERIFY2(pty.open(&error), qPrintable(error));

    if (keyPresented) {
        virt.panel.model.presentKey(kKey);
        pty.panel.model().presentKey(kKey);
    }
    const QByteArray onVirtual = virt.exchange(sent);
    const QByteArray onPty = pty.exchange(sent, answer.size());
    QCOMPARE(onVirtual.toHex(' '), answer.toHex(' '));
    QCOMPARE(onPty.toHex(' '), answer.toHex(' '));

    QCOMPARE(kinds(pty.events), kinds(virt.panel.events));
    QCOMPARE(virt.panel.model.pendingKey().has_value(), keyLeft);
    QCOMPARE(pty.panel.model().pendingKey().has_value(), keyLeft);
    QCOMPARE(pty.panel.model().image(), virt.panel.model.image());
    QCOMPARE(pty.panel.model().bytesCrossed(), virt.panel.model.bytesCrossed());

    if (vanishes) {
        const QString ioError = QString::fromLocal8Bit(std::strerror(EIO));
        QCOMPARE(virt.writeAfterASecond(), ioError);
        QCOMPARE(pty.writeAfterVanishing(), ioError);
        QVERIFY(!QFileInfo::exists(pty.panel.linkPath()));
        // The device is gone: it cannot be opened again either.
        auto again = virt.panel.makePort();
        QVERIFY(!again->open(QStringLiteral("/dev/ttyS0"), &error));
        QCOMPARE(error, QStringLiteral("No such file or directory"));
    } else {
        QCOMPARE(virt.writeAfterASecond(), QString());
        QVERIFY(pty.panel.isOpen());
    }
}

QTEST_GUILESS_MAIN(TstPanelTransports)
#include "tst_panel_transports.moc"
