// lavron3-cli reaching lavron3-panel-sim through Debian's ser2net (RFC 2217
// on 127.0.0.1, the simulator's pseudo-terminal behind it), directly and
// through net_relay's delay and jitter: compare, program (the simulator in
// strict mode refuses bytes closer than 30 ms), read, enrol; and every way
// the network can fail, each ending as its local equivalent with nothing
// changed.

#include "CliTestDb.h"

#include "tests/support/NetProcesses.h"
#include "tests/support/SimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QRegularExpression kReady(QStringLiteral("^ready: (\\S+) -> (\\S+)$"), QRegularExpression::MultilineOption);
const QRegularExpression kGaps(QStringLiteral("programming gaps: (\\d+), min ([0-9.]+) ms"));

using clitest::Result;

Result cli(const QStringList &args, int timeoutMs = 120000)
{
    return clitest::runProgram(QStringLiteral(LAVRON3_CLI), args, timeoutMs);
}

} // namespace

class TstCliNet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    QStringList withDb(QStringList args) const { return args << QStringLiteral("--db") << m_db; }

    // The simulator on COM2 of the test's folder, strict about gaps.
    std::unique_ptr<SimProcess> startSim(QStringList extra = {})
    {
        auto sim = std::make_unique<SimProcess>(QStringLiteral(LAVRON3_PANEL_SIM),
                                                QStringList{QStringLiteral("--dir"), m_dir.path(), QStringLiteral("--port"),
                                                            QStringLiteral("2"), QStringLiteral("--strict-gaps")}
                                                    + extra);
        return sim;
    }

private slots:
    void initTestCase()
    {
        if (nettest::Ser2netProcess::program().isEmpty())
            QFAIL("ser2net is not installed (scripts/deps.sh installs it)");
    }

    void init()
    {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.path() + QStringLiteral("/VavoVedi3_F.dat");
        QFile::remove(m_db);
        clitest::makeDb(m_db);
    }

    // The whole round through ser2net, on loopback and across a slow,
    // jittery network: every byte of the image reaches the panel at least
    // 30 ms after the one before it.
    void programReadEnrolThroughSer2net_data()
    {
        QTest::addColumn<int>("delayMs");    // -1: no relay
        QTest::addColumn<int>("jitterMs");
        QTest::newRow("loopback") << -1 << 0;
        QTest::newRow("50 ms ± 20 ms") << 50 << 20;
        QTest::newRow("150 ms") << 150 << 0;
    }

    void programReadEnrolThroughSer2net()
    {
        QFETCH(int, delayMs);
        QFETCH(int, jitterMs);
        auto sim = startSim({QStringLiteral("--key-every"), QStringLiteral("1"), QStringLiteral("--key"),
                             QStringLiteral("01 A2 B3 C4 D5 E6 07")});
        const auto ready = sim->waitFor(kReady);
        QVERIFY2(ready.hasMatch(), qPrintable(sim->output()));
        nettest::Ser2netProcess ser2net(ready.captured(2), m_dir.path());
        QVERIFY2(ser2net.ready(), qPrintable(ser2net.output()));
        std::unique_ptr<nettest::RelayProcess> relay;
        QString address = ser2net.address();
        if (delayMs >= 0) {
            relay = std::make_unique<nettest::RelayProcess>(
                QStringLiteral(LAVRON3_NET_RELAY),
                QStringList{QStringLiteral("relay"), QString::number(ser2net.port()), QString::number(delayMs),
                            QString::number(jitterMs)});
            QVERIFY(relay->ready());
            address = relay->address();
        }

        // Probe and read-back: the panel holds the default, Дом differs.
        const Result before = cli(withDb({QStringLiteral("compare"), QStringLiteral("Дом"), QStringLiteral("--port"), address}));
        QVERIFY2(before.code == 1, qPrintable(before.err.right(2000)));
        QVERIFY2(before.out.contains(QStringLiteral("Дребезг, мс: в базе 300; в приборе 500")), qPrintable(before.out + before.err));

        // Programming: the image has 0xFF bytes (empty key slots) that the
        // wire doubles; the panel confirms the checksum, and no two bytes
        // came closer than 30 ms.
        const QByteArray stored = clitest::readAll(m_db);
        const Result prog = cli(withDb({QStringLiteral("program"), QStringLiteral("Дом"), QStringLiteral("--device"),
                                        QStringLiteral("7"), QStringLiteral("--port"), address}));
        QVERIFY2(prog.code == 0, qPrintable(prog.err.right(2000)));
        QVERIFY2(prog.out.contains(QStringLiteral("Объект «Дом» записан в прибор (286 байт).")), qPrintable(prog.out + prog.err));
        QVERIFY2(sim->waitFor(QRegularExpression(QStringLiteral("programming: 286 bytes received, checksum [0-9A-F]{2} OK")), 0).hasMatch(),
                 qPrintable(sim->output()));
        const auto gaps = kGaps.match(sim->output());
        QVERIFY2(gaps.hasMatch(), qPrintable(sim->output()));
        QCOMPARE(gaps.captured(1).toInt(), 285);
        QVERIFY2(gaps.captured(2).toDouble() >= 30.0, qPrintable(gaps.captured(0)));
        QVERIFY(!sim->output().contains(QStringLiteral("refused as corrupt")));
        QCOMPARE(clitest::readAll(m_db), stored);

        // Read back what it holds now.
        const Result read = cli(withDb({QStringLiteral("read"), QStringLiteral("--json"), QStringLiteral("--port"), address}));
        QVERIFY2(read.code == 0, qPrintable(read.err.right(2000)));
        const QJsonObject o = QJsonDocument::fromJson(read.out.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Дом"));
        QCOMPARE(o.value(QStringLiteral("panel")).toObject().value(QStringLiteral("DevNumber")).toInt(), 7);
        QCOMPARE(o.value(QStringLiteral("settings")).toObject().value(QStringLiteral("GlitchDelay")).toInt(), 300);

        // Key polls until the reader has a key, which goes into Дача.
        const Result enrol = cli(withDb({QStringLiteral("enrol"), QStringLiteral("Дача"), QStringLiteral("--slot"),
                                         QStringLiteral("5"), QStringLiteral("--timeout"), QStringLiteral("20"),
                                         QStringLiteral("--port"), address}));
        QVERIFY2(enrol.code == 0, qPrintable(enrol.err.right(2000)));
        QVERIFY2(enrol.out.contains(QStringLiteral("Ключ 07 E6 D5 C4 B3 A2 01 записан в ячейку 05 объекта «Дача»")),
                 qPrintable(enrol.out + enrol.err));
    }

    // The strict simulator itself: bytes written straight onto its
    // terminal, 5 ms apart, are refused as corrupt and the old
    // configuration stays (so the gap check above can fail).
    void strictSimulatorRefusesBunchedBytes()
    {
        auto sim = startSim();
        const auto ready = sim->waitFor(kReady);
        QVERIFY2(ready.hasMatch(), qPrintable(sim->output()));
        QFile pty(ready.captured(2));
        QVERIFY(pty.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // 0x68, an empty name, then 282 bytes whose last is their XOR.
        QByteArray image(1, '\0');
        std::uint8_t x = 0;
        for (int i = 0; i < 281; ++i) {
            image += char(0xFF);
            x ^= 0xFF;
        }
        image += char(x);
        pty.write("\x68");
        for (char c : image) {
            pty.write(&c, 1);
            QThread::msleep(5);
        }
        QVERIFY2(sim->waitFor(QRegularExpression(QStringLiteral("transfer refused as corrupt")), 0).hasMatch(),
                 qPrintable(sim->output()));
        const auto gaps = kGaps.match(sim->output());
        QVERIFY(gaps.hasMatch());
        QVERIFY(gaps.captured(2).toDouble() < 30.0);
        QVERIFY(!sim->output().contains(QStringLiteral("OK; the panel now holds")));
    }

    // Every failure of the network ends as the local port's equivalent:
    // exit 3 with the panel's words, the reason in Russian, the database
    // and the panel as they were.
    void networkFailuresChangeNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("relayArgs");   // net_relay's mode and options; TARGET is ser2net's port
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        const QString noPanel = QStringLiteral("Прибор не подключен (нет отклика)");
        const QString failed = QStringLiteral("Ошибка обмена");
        const QStringList read{QStringLiteral("read"), QStringLiteral("--save"), QStringLiteral("Новый")};
        const QStringList program{QStringLiteral("program"), QStringLiteral("Дом")};
        const QStringList enrol{QStringLiteral("enrol"), QStringLiteral("Дом"), QStringLiteral("--slot"), QStringLiteral("9"),
                                QStringLiteral("--timeout"), QStringLiteral("20")};
        const QString T = QStringLiteral("TARGET");
        QTest::newRow("connection refused") << QStringLiteral("refused") << QStringList() << read << noPanel
                                            << QStringLiteral("отказал в соединении");
        QTest::newRow("server unreachable") << QStringLiteral("unreachable") << QStringList() << program << noPanel
                                            << QStringLiteral("сервер порта 192.0.2.1:2217");
        QTest::newRow("silent on negotiation") << QStringLiteral("relay") << QStringList{QStringLiteral("silent")} << program
                                               << noPanel << QStringLiteral("не ответил на согласование Telnet");
        QTest::newRow("changes the line speed")
            << QStringLiteral("relay") << QStringList{QStringLiteral("server"), QStringLiteral("4800")} << program << noPanel
            << QStringLiteral("скорость 4800 бод");
        QTest::newRow("dropped mid-programming")
            << QStringLiteral("relay")
            << QStringList{QStringLiteral("relay"), T, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("--drop-after"),
                           QStringLiteral("600")}
            << program << failed << QString();
        QTest::newRow("dropped mid-read-back")
            << QStringLiteral("relay")
            << QStringList{QStringLiteral("relay"), T, QStringLiteral("0"), QStringLiteral("0"),
                           QStringLiteral("--drop-down-after"), QStringLiteral("250")}
            << read << failed << QString();
        QTest::newRow("dropped between polls")
            << QStringLiteral("relay")
            << QStringList{QStringLiteral("relay"), T, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("--drop-at-ms"),
                           QStringLiteral("2500")}
            << enrol << failed << QString();
    }

    void networkFailuresChangeNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, relayArgs);
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        auto sim = startSim();
        const auto ready = sim->waitFor(kReady);
        QVERIFY2(ready.hasMatch(), qPrintable(sim->output()));
        nettest::Ser2netProcess ser2net(ready.captured(2), m_dir.path());
        QVERIFY2(ser2net.ready(), qPrintable(ser2net.output()));
        std::unique_ptr<nettest::RelayProcess> relay;
        QString address;
        if (kind == QStringLiteral("refused")) {
            address = nettest::Rfc2217Address(nettest::FreeTcpPort());
        } else if (kind == QStringLiteral("unreachable")) {
            address = QStringLiteral("rfc2217://192.0.2.1:2217");   // TEST-NET-1: never routed
        } else {
            relayArgs.replaceInStrings(QStringLiteral("TARGET"), QString::number(ser2net.port()));
            relay = std::make_unique<nettest::RelayProcess>(QStringLiteral(LAVRON3_NET_RELAY), relayArgs);
            QVERIFY(relay->ready());
            address = relay->address();
        }
        const QByteArray before = clitest::readAll(m_db);
        const Result r = cli(withDb(args << QStringLiteral("--port") << address), 60000);
        QVERIFY2(r.code == 3, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err.right(1500))));
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(clitest::readAll(m_db), before);
        // The panel kept its configuration: nothing was stored.
        QVERIFY2(!sim->output().contains(QStringLiteral("OK; the panel now holds")), qPrintable(sim->output()));
    }
};

QTEST_GUILESS_MAIN(TstCliNet)
#include "tst_cli_net.moc"
