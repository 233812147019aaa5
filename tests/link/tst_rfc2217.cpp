// The Telnet COM-PORT codec on tables of byte cases: the commands a client
// sends, and the reading of a server's stream wherever its commands fall,
// whole or cut into single bytes; and what the round trips measured make
// of the link's timing.

#include "link/NetworkAddress.h"
#include "link/Rfc2217Codec.h"
#ifdef LAVRON3_NETWORK_PORTS
#include "link/NetworkPortIo.h"
#endif

#include <QTest>

using namespace lavron3;
using namespace lavron3::rfc2217;

namespace {
// Turns spaced hex such as "FF FB 2C" into bytes; the blanks are removed first, so the table rows
// below can be written in readable groups.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

// Data-driven tests of the codec: each *_data slot fills the table that its namesake slot then
// reads row by row.
class TstRfc2217 : public QObject
{
    Q_OBJECT

private slots:
    void encoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("wire");
        // EscapeData doubles each 0xFF byte (the Telnet IAC) and passes every other byte as it is;
        // empty input gives empty output.
        QTest::newRow("no data") << EscapeData({}) << QByteArray();
        QTest::newRow("plain data") << EscapeData(hex("01 68 00")) << hex("01 68 00");
        QTest::newRow("0xFF doubled") << EscapeData(hex("FF")) << hex("FF FF");
        QTest::newRow("0xFF twice and more") << EscapeData(hex("FF FF 00 FF")) << hex("FF FF FF FF 00 FF FF");
        QTest::newRow("WILL COM-PORT") << Negotiation(WILL, OptComPort) << hex("FF FB 2C");
        // 9600 is 0x2580, so the value goes out as four big-endian bytes 00 00 25 80, between IAC
        // SB COM-PORT (FF FA 2C) with subcommand 01 and the closing IAC SE (FF F0).
        QTest::newRow("9600 baud") << SetBaudRateCommand(9600) << hex("FF FA 2C 01 00 00 25 80 FF F0");
        // A speed of 0 is sent as it is; the row name marks it as asking the server for its
        // current speed.
        QTest::newRow("speed query") << SetBaudRateCommand(0) << hex("FF FA 2C 01 00 00 00 00 FF F0");
        // 0x0001FFFF becomes 00 01 FF FF, and each FF of the value is doubled, while the closing
        // IAC SE keeps its single FF.
        QTest::newRow("0xFF in a value doubled") << SetBaudRateCommand(0x0001FFFF) << hex("FF FA 2C 01 00 01 FF FF FF FF FF F0");
        // Single-byte settings carry their value byte directly after the subcommand, here 02
        // followed by 8.
        QTest::newRow("8 data bits") << ComPortCommand(SetDataSize, std::uint8_t(8)) << hex("FF FA 2C 02 08 FF F0");
        QTest::newRow("no parity") << ComPortCommand(SetParity, ParityNone) << hex("FF FA 2C 03 01 FF F0");
        QTest::newRow("one stop bit") << ComPortCommand(SetStopSize, StopBitsOne) << hex("FF FA 2C 04 01 FF F0");
        QTest::newRow("DTR on") << ComPortCommand(SetControl, ControlDtrOn) << hex("FF FA 2C 05 08 FF F0");
        QTest::newRow("DTR off") << ComPortCommand(SetControl, ControlDtrOff) << hex("FF FA 2C 05 09 FF F0");
        QTest::newRow("RTS off") << ComPortCommand(SetControl, ControlRtsOff) << hex("FF FA 2C 05 0C FF F0");
        QTest::newRow("purge both") << ComPortCommand(PurgeData, PurgeBoth) << hex("FF FA 2C 0C 03 FF F0");
        // The opening sends WILL for COM-PORT and for options 00 and 03, then DO for 00 and 03, in
        // that order.
        ClientSession s;
        QTest::newRow("opening") << s.opening() << hex("FF FB 2C FF FB 00 FF FB 03 FF FD 00 FF FD 03");
    }

    // Compares hex text rather than raw arrays, so a failing row prints readable bytes.
    void encoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, wire);
        QCOMPARE(bytes.toHex(' '), wire.toHex(' '));
    }

    // A server's stream after the client's opening: the data bytes it
    // carries, what the client owes in answer, and what it learnt.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("comPort");      // 1 agreed, -1 refused, 0 not yet
        QTest::addColumn<QByteArray>("baud");  // the speed answer's value; empty: none
        QTest::addColumn<int>("modemState");
        // Rows with no reply, no speed answer and modem state -1 show the defaults the session
        // keeps until the server says otherwise.
        QTest::newRow("data") << hex("41 5A 00") << hex("41 5A 00") << QByteArray() << 0 << QByteArray() << -1;
        // Each doubled FF FF in the stream yields one data byte 0xFF, so four FFs give two.
        QTest::newRow("IAC IAC is one 0xFF") << hex("E1 FF FF FF FF 42") << hex("E1 FF FF 42") << QByteArray() << 0
                                             << QByteArray() << -1;
        // Order does not matter: the DO for COM-PORT (FF FD 2C) arrives third, among
        // acknowledgements of the client's own offers, and none of them draws a reply.
        QTest::newRow("the server agrees, ser2net's way")
            << hex("FF FB 03 FF FD 03 FF FD 2C FF FB 00 FF FD 00") << QByteArray() << QByteArray() << 1 << QByteArray() << -1;
        // DONT COM-PORT (FF FE 2C) is answered with WONT (FF FC 2C) and marks the option refused,
        // not merely pending.
        QTest::newRow("the server refuses COM-PORT") << hex("FF FE 2C") << QByteArray() << hex("FF FC 2C") << -1
                                                    << QByteArray() << -1;
        // Option 01 is refused both ways: its WILL draws DONT (FF FE 01) and its DO draws WONT (FF
        // FC 01).
        QTest::newRow("echo offered and asked: both refused")
            << hex("FF FB 01 FF FD 01") << QByteArray() << hex("FF FE 01 FF FC 01") << 0 << QByteArray() << -1;
        // The first WONT for option 00 draws one DONT; the repeated WONT draws nothing, so a
        // repeated refusal does not start an endless exchange.
        QTest::newRow("binary withdrawn: acknowledged once")
            << hex("FF FC 00 FF FC 00") << QByteArray() << hex("FF FE 00") << 0 << QByteArray() << -1;
        // Subcommand 0x65 carries the server's speed answer; its four value bytes are stored raw,
        // and the data bytes on both sides of it still reach the data output.
        QTest::newRow("speed answer between data bytes")
            << hex("41 FF FA 2C 65 00 00 25 80 FF F0 42") << hex("41 42") << QByteArray() << 0 << hex("00 00 25 80") << -1;
        // Doubled FFs inside a sub-negotiation are undone as well, giving the stored value 00 01
        // FF FF.
        QTest::newRow("0xFF doubled inside an answer")
            << hex("FF FA 2C 65 00 01 FF FF FF FF FF F0") << QByteArray() << QByteArray() << 0 << hex("00 01 FF FF") << -1;
        // Subcommand 0x6B reports the modem state; its one byte 0x30 becomes modemState, which
        // stays -1 in every row without it.
        QTest::newRow("modem state notified amid data")
            << hex("5A FF FA 2C 6B 30 FF F0 C3") << hex("5A C3") << QByteArray() << 0 << QByteArray() << 0x30;
        // The two-byte commands NOP (FF F1) and GA (FF F9) are dropped and leave nothing in either
        // the data or the reply.
        QTest::newRow("NOP and GA skipped") << hex("41 FF F1 42 FF F9 43") << hex("41 42 43") << QByteArray() << 0
                                            << QByteArray() << -1;
        // An empty subcommand 0x64 asks for the client's signature; the reply is a COM-PORT
        // sub-negotiation with subcommand 00 and the text lavron3.
        QTest::newRow("the server asks for the signature")
            << hex("FF FA 2C 64 FF F0") << QByteArray() << (hex("FF FA 2C 00") + "lavron3" + hex("FF F0")) << 0
            << QByteArray() << -1;
        // An IAC other than SE inside a sub-negotiation ends it: the partial speed answer is
        // dropped, the DO COM-PORT is still obeyed, and the 41 after it is data again.
        QTest::newRow("a sub-negotiation cut by a command")
            << hex("FF FA 2C 65 00 FF FD 2C 41") << hex("41") << QByteArray() << 1 << QByteArray() << -1;
        // Sub-negotiations for any option other than COM-PORT (here 0x18) are skipped whole and
        // draw no reply.
        QTest::newRow("another option's sub-negotiation ignored")
            << hex("FF FA 18 01 FF F0 41") << hex("41") << QByteArray() << 0 << QByteArray() << -1;
    }

    void decoding()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, reply);
        QFETCH(int, comPort);
        QFETCH(QByteArray, baud);
        QFETCH(int, modemState);
        // Whole, and one byte at a time: TCP may cut the stream anywhere.
        for (const bool split : {false, true}) {
            // A fresh session for each pass, so state left by the whole-stream pass cannot leak
            // into the byte-by-byte pass.
            ClientSession s;
            // The rows describe a stream that follows the client's opening, so the session sends
            // its opening first; the opening bytes are not checked here.
            s.opening();
            QByteArray gotData;
            QByteArray gotReply;
            if (split) {
                // The replies from the single-byte calls are appended, and together they must
                // equal the reply for the whole stream.
                for (char c : in)
                    gotReply += s.feed(QByteArrayView(&c, 1), &gotData);
            } else {
                gotReply = s.feed(in, &gotData);
            }
            QCOMPARE(gotData.toHex(' '), data.toHex(' '));
            QCOMPARE(gotReply.toHex(' '), reply.toHex(' '));
            QCOMPARE(s.comPortAccepted(), comPort == 1);
            QCOMPARE(s.comPortRefused(), comPort == -1);
            // value_or turns "no speed answer" into an empty array, matching the empty baud
            // column.
            QCOMPARE(s.answer(SetBaudRate).value_or(QByteArray()).toHex(' '), baud.toHex(' '));
            QCOMPARE(s.modemState(), modemState);
        }
    }

    void answerNumbers()
    {
        // number() reads an answer's bytes as a big-endian value: 00 01 C2 00 is 0x0001C200, which
        // is 115200.
        QCOMPARE(ClientSession::number(hex("00 00 25 80")), std::optional<std::uint32_t>(9600));
        QCOMPARE(ClientSession::number(hex("00 01 C2 00")), std::optional<std::uint32_t>(115200));
        // A one-byte value gives no number.
        QVERIFY(!ClientSession::number(hex("08")));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");   // empty: refused
        QTest::addColumn<int>("port");
        // Only the rfc2217 scheme is accepted, in any case, with a host and a port in 1..65535; an
        // IPv6 host needs brackets, and the parsed host no longer carries them.
        QTest::newRow("name") << QStringLiteral("rfc2217://panel-box.local:2000") << QStringLiteral("panel-box.local") << 2000;
        QTest::newRow("IPv4") << QStringLiteral("rfc2217://10.1.2.3:4001") << QStringLiteral("10.1.2.3") << 4001;
        QTest::newRow("IPv6") << QStringLiteral("rfc2217://[fd00::5]:2217") << QStringLiteral("fd00::5") << 2217;
        QTest::newRow("scheme in capitals") << QStringLiteral("RFC2217://host:1") << QStringLiteral("host") << 1;
        QTest::newRow("no port") << QStringLiteral("rfc2217://host") << QString() << 0;
        QTest::newRow("port 0") << QStringLiteral("rfc2217://host:0") << QString() << 0;
        QTest::newRow("port too big") << QStringLiteral("rfc2217://host:65536") << QString() << 0;
        QTest::newRow("no host") << QStringLiteral("rfc2217://:2000") << QString() << 0;
        // A slash in the host part refuses the whole address.
        QTest::newRow("a path in the host") << QStringLiteral("rfc2217://host/x:2000") << QString() << 0;
        // Without brackets, an IPv6 host is refused even though a port could be read at the end.
        QTest::newRow("IPv6 without brackets") << QStringLiteral("rfc2217://fd00::5:2217") << QString() << 0;
        QTest::newRow("no scheme") << QStringLiteral("host:2000") << QString() << 0;
    }

    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString error;
        // On refusal the parser must leave a message in error; on success the optional holds the
        // host and the port.
        const auto a = ParseNetworkAddress(text, &error);
        QCOMPARE(a.has_value(), !host.isEmpty());
        if (!a) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(a->host, host);
        QCOMPARE(int(a->port), port);
        // The text form reads back as the same address.
        QCOMPARE(ParseNetworkAddress(a->text()), a);
    }

#ifdef LAVRON3_NETWORK_PORTS
    // What the round trips make of the timing: the pace margin covers the
    // jitter seen (and more), the reply allowance the slowest trip.
    void roundTripTiming_data()
    {
        QTest::addColumn<QList<double>>("trips");
        QTest::addColumn<double>("margin");
        QTest::addColumn<int>("allowance");
        // An empty RoundTripStats must still give usable values, here a 10 ms margin and a 20 ms
        // allowance.
        QTest::newRow("none measured") << QList<double>{} << 10.0 << 20;
        QTest::newRow("loopback") << QList<double>{0.1, 0.3, 0.2} << 10.25 << 21;
        QTest::newRow("steady 300 ms") << QList<double>{300, 301, 300.5} << 11.25 << 322;
        // Trips spread from 60 to 140 ms widen the margin; the final check requires the margin to
        // be at least the jitter in every row.
        QTest::newRow("60 to 140 ms") << QList<double>{100, 60, 140, 90} << 110.0 << 240;
    }

    void roundTripTiming()
    {
        QFETCH(QList<double>, trips);
        QFETCH(double, margin);
        QFETCH(int, allowance);
        RoundTripStats s;
        for (double t : trips)
            s.add(t);
        // QCOMPARE on doubles uses Qt's fuzzy comparison, so these rows tolerate small rounding in
        // the stats.
        QCOMPARE(s.paceMarginMs(), margin);
        QCOMPARE(s.replyAllowanceMs(), allowance);
        // This holds for every row, including the empty one, where the jitter must not exceed the
        // default margin.
        QVERIFY(s.paceMarginMs() >= s.jitterMs());
    }
#endif
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TstRfc2217)
#include "tst_rfc2217.moc"
