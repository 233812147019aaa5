// The simulated panel's protocol, without a terminal: what it answers to each
// command, how it takes in a programming transfer, key presentation, and the
// fault modes.

#include "link/ConfigImage.h"
#include "tools/panelsim/ConfigText.h"
#include "tools/panelsim/PanelModel.h"
#include "../common/TestBytes.h"

#include <QTest>

using namespace lavron3::panelsim;
using namespace lavron3::testing;

namespace {

// A whole image laid out by hand: name, 0x00, 25 setting bytes, 256 key
// bytes (per slot the mark, then code bytes 6..0), checksum.
QByteArray makeImage(const QByteArray &name, const QByteArray &settings25, const QByteArray &keys256)
{
    // The image is the name, a 0x00 terminator, 25 setting bytes, 256 key bytes and one checksum,
    // so its length is the name length plus 283; "abc" gives 3 + 1 + 25 + 256 + 1 = 286 bytes.
    QByteArray image = name + '\0' + settings25 + keys256;
    // The checksum is the XOR of every byte before it, so the XOR of a whole good image is zero.
    image.append(char(lavron3::XorOf(image)));
    return image;
}

// Setting bytes of the programmer's start-up configuration.
const QByteArray kDefaultSettings = bytes({0x00, 0x13, 0x01, 0x01, 25, 15, 15, 90, 60, 20,
                                           1, 1, 1, 2, 1, 3, 1, 1, 1, 0x61, 0x62, 0xC3, 0xFF, 0xFF, 0xFF});

// Some other configuration: device 32, every option on, bounce 5000 ms,
// arming 500 s, disarming 2 s, no repeat blocking, siren 500 s, lock 4.2 s
// (a byte the programmer never sends), zone 3 not a fire zone, events
// 100 / 0 / 255 opening and 1 / 2 / 0 closing.
const QByteArray kOtherSettings = bytes({31, 0x1F, 0x1F, 0x07, 250, 250, 1, 0, 250, 21,
                                         1, 1, 1, 2, 1, 0, 1, 1, 1, 99, 0xFF, 254, 0, 1, 0xFF});

// Slot 1: key 01 02 03 04 05 06 0A marked; slot 5: key A1..A7 not marked;
// slot 7: mark byte 7 (counts as empty); every other slot empty.
QByteArray otherKeys()
{
    // 256 key bytes make 32 slots of 8 bytes each, and a slot filled with 0xFF is empty.
    QByteArray keys(256, char(0xFF));
    // Slot 1 at offset 0 is mark 0x01 followed by the code stored backwards (byte 6 first), so 0A
    // 06 05 04 03 02 01 reads as the key 01 02 03 04 05 06 0A.
    keys.replace(0, 8, bytes({0x01, 0x0A, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    // Slot 5 starts at 4 * 8 = 32, and its mark byte 0x00 makes it a key that is not for arming or
    // disarming.
    keys.replace(4 * 8, 8, bytes({0x00, 0xA7, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1}));
    // Slot 7 starts at 6 * 8 = 48 and holds mark byte 7, which is neither of the two marks used
    // above.
    keys.replace(6 * 8, 8, bytes({0x07, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
    return keys;
}

// The read-back answer for an image: E1, the version, the image up to its
// checksum, and the XOR of the stream so far.
QByteArray expectedReadBack(const QByteArray &version, const QByteArray &image)
{
    // Dropping the image's own checksum and appending the XOR of version plus body makes the XOR
    // of everything after 0xE1 zero. For the 283-byte default image the answer is 1 + 6 + 282 + 1
    // = 290 bytes.
    QByteArray stream = version + image.left(image.size() - 1);
    stream.append(char(lavron3::XorOf(stream)));
    return char(0xE1) + stream;
}

// Joins the bytes of every Output in order and drops their delays, so several answers compare as
// one stream.
QByteArray replyBytes(const std::vector<Output> &out)
{
    QByteArray all;
    for (const Output &o : out)
        all += o.bytes;
    return all;
}

// The key answer is 0x1E, the seven code bytes in reading order, then their XOR:
// 01^02^03^04^05^06^0A = 0x0D.
const KeyCode kKey = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A};
const QByteArray kKeyAnswer = bytes({0x1E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A, 0x0D});

// Sends a programming transfer the way the programmer does: 0x68, then one
// image byte every 30 ms. Returns every answer (there should be none).
QByteArray program(PanelModel &sim, const QByteArray &image, qint64 start = 0)
{
    // The 0x68 goes at `start` and image byte i at start + 30 * (i + 1), one byte per call, so
    // each byte carries its own timestamp and the gaps stay 30 ms apart.
    QByteArray out = replyBytes(sim.receive(bytes({0x68}), start));
    for (int i = 0; i < image.size(); ++i)
        out += replyBytes(sim.receive(image.mid(i, 1), start + 30 * (i + 1)));
    return out;
}

} // namespace

// Qt Test runs each private slot as a test function, and a slot named with _data fills the table
// of rows for the slot of the same name.
class TstPanelModel : public QObject
{
    Q_OBJECT
private slots:
    void startsWithTheProgrammersDefaults();
    void answersEachCommand_data();
    void answersEachCommand();
    void readBackSendsVersionAndHeldImage_data();
    void readBackSendsVersionAndHeldImage();
    void firmwareVersionIsSixBytes();
    void programmingStoresTheImage_data();
    void programmingStoresTheImage();
    void programmingWithBadChecksumIsRefused();
    void programmingCutShortIsDropped_data();
    void programmingCutShortIsDropped();
    void endlessNameIsGivenUp();
    void keyIsReportedAtOnePoll_data();
    void keyIsReportedAtOnePoll();
    void laterKeyReplacesWaitingOne();
    void silentAndWrongReplyModes_data();
    void silentAndWrongReplyModes();
    void badChecksumMode_data();
    void badChecksumMode();
    void cutStreamMode_data();
    void cutStreamMode();
    void replyDelayIsOnEveryAnswer();
    void pulledCableStopsTheLine();
    void programmingWorksInEveryFaultMode_data();
    void programmingWorksInEveryFaultMode();
    void setImageTakesOnlyWholeImages();
    void describesAConfiguration();
    void describesTheDefaultConfiguration();
    void parsesKeys_data();
    void parsesKeys();
};

// The model's image after construction must equal the hand-built one with an empty name, default
// settings and all 32 key slots empty.
void TstPanelModel::startsWithTheProgrammersDefaults()
{
    const QByteArray expected = makeImage({}, kDefaultSettings, QByteArray(256, char(0xFF)));
    QCOMPARE(DefaultImage(), expected);
    // A fresh model reports firmware V02.02, has no key waiting and is not inside a programming
    // transfer.
    PanelModel sim;
    QCOMPARE(sim.image(), expected);
    QCOMPARE(sim.firmwareVersion(), QByteArray("V02.02"));
    QVERIFY(!sim.pendingKey());
    QVERIFY(!sim.receivingImage());
}

void TstPanelModel::answersEachCommand_data()
{
    // The event kind is carried as an int column, so the table needs only a built-in type.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("kind");

    QTest::newRow("probe") << bytes({0xD1}) << bytes({0x5A}) << int(Event::Kind::Probe);
    QTest::newRow("poll, no key") << bytes({0xA5}) << bytes({0xC3}) << int(Event::Kind::Poll);
    QTest::newRow("programming: no answer") << bytes({0x68}) << QByteArray() << int(Event::Kind::ProgramStart);
    // 0x5A is what the panel sends back to a probe. Arriving at the panel, it is an unknown byte
    // and gets no answer.
    QTest::newRow("a reply code is no command") << bytes({0x5A}) << QByteArray() << int(Event::Kind::UnknownByte);
    QTest::newRow("zero byte") << bytes({0x00}) << QByteArray() << int(Event::Kind::UnknownByte);
    QTest::newRow("0xFF") << bytes({0xFF}) << QByteArray() << int(Event::Kind::UnknownByte);
}

void TstPanelModel::answersEachCommand()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(int, kind);

    PanelModel sim;
    // With no time argument the model works at its default timestamp, and without faults every
    // answer is immediate.
    const std::vector<Output> out = sim.receive(command);
    QCOMPARE(replyBytes(out), reply);
    // A non-empty reply comes as exactly one Output, and an empty reply comes as no Output at all.
    QCOMPARE(out.size(), reply.isEmpty() ? size_t(0) : size_t(1));
    for (const Output &o : out)
        QCOMPARE(o.delayMs, 0);
    const std::vector<Event> events = sim.takeEvents();
    // Each received byte gives exactly one event, and that event records the reply that was sent.
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(int(events[0].kind), kind);
    QCOMPARE(events[0].reply, reply);
    // Only an UnknownByte event carries the byte that caused it.
    if (events[0].kind == Event::Kind::UnknownByte)
        QCOMPARE(events[0].byte, std::uint8_t(command[0]));
    // takeEvents empties the queue, so a second call right after finds nothing.
    QVERIFY(sim.takeEvents().empty());
}

void TstPanelModel::readBackSendsVersionAndHeldImage_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("image");

    // The three rows cover the default image, a non-ASCII name with keys under V02.04, and V02.01,
    // which the model still reports unchanged in its read-back.
    QTest::newRow("default, V02.02") << QByteArray("V02.02") << makeImage({}, kDefaultSettings, QByteArray(256, char(0xFF)));
    QTest::newRow("named, V02.04") << QByteArray("V02.04")
                                   << makeImage(QByteArray("\xD1\xEA\xEB\xE0\xE4 \xB9" "1"), kOtherSettings, otherKeys());
    QTest::newRow("unsupported version") << QByteArray("V02.01") << makeImage("A", kOtherSettings, otherKeys());
}

void TstPanelModel::readBackSendsVersionAndHeldImage()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, image);

    // The constructor takes the faults first and then the firmware version.
    PanelModel sim({}, version);
    // setImage accepts only a whole image with a right checksum, and each row is built by
    // makeImage so that it is accepted.
    QVERIFY(sim.setImage(image));
    const QByteArray reply = replyBytes(sim.receive(bytes({0x27})));
    QCOMPARE(reply, expectedReadBack(version, image));
    // The answer is the 0xE1 code, the six version bytes and as many bytes as the image has, the
    // last of them a new checksum.
    QCOMPARE(reply.size(), 1 + 6 + image.size());
    // XOR over everything after the code is zero because the final byte cancels the version and
    // the body.
    QCOMPARE(lavron3::XorOf(reply.mid(1)), std::uint8_t(0));
    // The answer is the same every time: nothing is used up.
    QCOMPARE(replyBytes(sim.receive(bytes({0x27}))), reply);
}

void TstPanelModel::firmwareVersionIsSixBytes()
{
    PanelModel sim;
    // "V2.2" has 4 bytes and "V02.022" has 7, so both are refused and the version stays V02.02.
    QVERIFY(!sim.setFirmwareVersion("V2.2"));
    QVERIFY(!sim.setFirmwareVersion("V02.022"));
    QCOMPARE(sim.firmwareVersion(), QByteArray("V02.02"));
    QVERIFY(sim.setFirmwareVersion("V02.03"));
    // Bytes 1 to 6 of the read-back answer, right after 0xE1, carry the version.
    QCOMPARE(replyBytes(sim.receive(bytes({0x27}))).mid(1, 6), QByteArray("V02.03"));
    // A bad version given at construction leaves the default.
    QCOMPARE(PanelModel({}, "V1").firmwareVersion(), QByteArray("V02.02"));
}

void TstPanelModel::programmingStoresTheImage_data()
{
    QTest::addColumn<QByteArray>("image");

    QTest::newRow("empty name, defaults") << makeImage({}, kDefaultSettings, QByteArray(256, char(0xFF)));
    QTest::newRow("Cyrillic name, other settings, keys")
        << makeImage(QByteArray("\xD1\xEA\xEB\xE0\xE4 \xB9" "1"), kOtherSettings, otherKeys());
    // Bytes that are commands outside a transfer are data inside it.
    QTest::newRow("command codes inside the name") << makeImage(bytes({0xD1, 0xA5, 0x27, 0x68, 0x01}), kOtherSettings, otherKeys());
    // Zero bytes after the name terminator are ordinary data, since the settings and keys have
    // fixed lengths.
    QTest::newRow("zero setting and key bytes")
        << makeImage("x", QByteArray(25, '\0'), QByteArray(256, '\0'));
}

void TstPanelModel::programmingStoresTheImage()
{
    QFETCH(QByteArray, image);

    PanelModel sim;
    // Every answer produced during the transfer is collected, and the result must be empty.
    QCOMPARE(program(sim, image), QByteArray());   // the panel never answers a transfer
    QVERIFY(!sim.receivingImage());
    const std::vector<Event> events = sim.takeEvents();
    // A whole transfer gives one ProgramStart and one ProgramStored event and nothing for the
    // bytes in between.
    QCOMPARE(events.size(), size_t(2));
    QCOMPARE(events[0].kind, Event::Kind::ProgramStart);
    QCOMPARE(events[1].kind, Event::Kind::ProgramStored);
    QCOMPARE(events[1].image, image);
    // With a good image, the received checksum and the expected one both equal the image's last
    // byte.
    QCOMPARE(events[1].checksumReceived, std::uint8_t(image.back()));
    QCOMPARE(events[1].checksumExpected, std::uint8_t(image.back()));
    QCOMPARE(sim.image(), image);

    // Back to commands: the probe is answered and the read-back returns
    // what was programmed.
    QCOMPARE(replyBytes(sim.receive(bytes({0xD1}), 100000)), bytes({0x5A}));
    // Timestamp 100000 lies well past the last transfer byte, which is sent at 30 * (image size +
    // 1) ms.
    QCOMPARE(replyBytes(sim.receive(bytes({0x27}), 100000)), expectedReadBack("V02.02", image));
}

void TstPanelModel::programmingWithBadChecksumIsRefused()
{
    PanelModel sim;
    const QByteArray before = sim.image();
    // Flipping bit 0x40 of the checksum leaves every other byte intact, so only the sum is wrong.
    QByteArray image = makeImage("Obj", kOtherSettings, otherKeys());
    const auto good = std::uint8_t(image.back());
    image.back() = char(good ^ 0x40);

    QCOMPARE(program(sim, image), QByteArray());
    const std::vector<Event> events = sim.takeEvents();
    QCOMPARE(events.size(), size_t(2));
    QCOMPARE(events[1].kind, Event::Kind::ProgramRejected);
    QCOMPARE(events[1].image, image);
    // The rejection event keeps both sums, the computed XOR of the body and the byte actually
    // received.
    QCOMPARE(events[1].checksumExpected, good);
    QCOMPARE(events[1].checksumReceived, std::uint8_t(good ^ 0x40));
    // A refused transfer leaves the held image as it was before the 0x68.
    QCOMPARE(sim.image(), before);
    QCOMPARE(replyBytes(sim.receive(bytes({0x27}), 100000)), expectedReadBack("V02.02", before));
}

void TstPanelModel::programmingCutShortIsDropped_data()
{
    // The count of image bytes sent after 0x68; the transfer is then left to time out.
    QTest::addColumn<int>("sent");   // image bytes sent before the host stops

    QTest::newRow("nothing after 0x68") << 0;
    QTest::newRow("inside the name") << 2;
    QTest::newRow("right after the terminator") << 4;
    // The "abc" image has 3 + 283 = 286 bytes, so 285 stops right before the checksum.
    QTest::newRow("all but the checksum") << 3 + 283 - 1;
}

void TstPanelModel::programmingCutShortIsDropped()
{
    QFETCH(int, sent);

    const QByteArray image = makeImage("abc", kOtherSettings, otherKeys());
    PanelModel sim;
    const QByteArray before = sim.image();
    // The transfer starts at 1000 ms and byte i arrives at 1000 + 30 * (i + 1), so the last
    // arrival is at 1000 + 30 * sent, or 1000 itself when sent is 0.
    sim.receive(bytes({0x68}), 1000);
    for (int i = 0; i < sent; ++i)
        sim.receive(image.mid(i, 1), 1000 + 30 * (i + 1));
    const qint64 last = 1000 + 30 * sent;
    QVERIFY(sim.receivingImage());
    // The deadline runs from the last byte received, not from the 0x68, and it is that time plus
    // interByteTimeoutMs.
    QCOMPARE(sim.deadline(), std::optional<qint64>(last + sim.interByteTimeoutMs()));

    // Just before the deadline the transfer still runs.
    sim.tick(last + sim.interByteTimeoutMs() - 1);
    QVERIFY(sim.receivingImage());
    // Drops the ProgramStart event, so the next check sees only what the timeout causes.
    sim.takeEvents();

    // Reaching the deadline exactly is enough to end the transfer, so the timeout boundary is
    // inclusive.
    sim.tick(last + sim.interByteTimeoutMs());
    QVERIFY(!sim.receivingImage());
    QVERIFY(!sim.deadline());
    const std::vector<Event> events = sim.takeEvents();
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].kind, Event::Kind::ProgramCut);
    // The cut event holds just the image bytes that arrived before the timeout.
    QCOMPARE(events[0].image, image.left(sent));
    QCOMPARE(sim.image(), before);
    // After the cut the model is back to commands, and a probe is answered as usual.
    QCOMPARE(replyBytes(sim.receive(bytes({0xD1}), last + 10000)), bytes({0x5A}));
}

void TstPanelModel::endlessNameIsGivenUp()
{
    PanelModel sim;
    sim.receive(bytes({0x68}));
    // A name of exactly kMaxNameBytes bytes without a terminator keeps the transfer open.
    sim.receive(QByteArray(kMaxNameBytes, 'n'));
    QVERIFY(sim.receivingImage());
    // One name byte past the limit ends the transfer at once, without waiting for the timeout.
    sim.receive(QByteArray(1, 'n'));
    QVERIFY(!sim.receivingImage());
    const std::vector<Event> events = sim.takeEvents();
    QCOMPARE(events.back().kind, Event::Kind::ProgramCut);
    QCOMPARE(sim.image(), DefaultImage());
    QCOMPARE(replyBytes(sim.receive(bytes({0xD1}))), bytes({0x5A}));

    // A byte that arrives after the deadline ends the transfer, then counts
    // as a command.
    sim.receive(bytes({0x68, 'a'}), 0);
    sim.takeEvents();
    // The probe arrives exactly at that deadline. The model first cuts the transfer and then takes
    // the same byte as a command, which is why it answers 0x5A.
    QCOMPARE(replyBytes(sim.receive(bytes({0xD1}), sim.interByteTimeoutMs())), bytes({0x5A}));
    const std::vector<Event> after = sim.takeEvents();
    // The order cut-then-probe shows that the cut is handled before the arriving byte.
    QCOMPARE(after.size(), size_t(2));
    QCOMPARE(after[0].kind, Event::Kind::ProgramCut);
    QCOMPARE(after[0].image, QByteArray("a"));
    QCOMPARE(after[1].kind, Event::Kind::Probe);
}

void TstPanelModel::keyIsReportedAtOnePoll_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("answer");

    // Each row's answer ends in the XOR of its code. Seven zero bytes give 0x00 and seven 0xFF
    // give 0xFF (an odd count). D1^A5^27^68^5A^C3^E1 gives 0x43.
    QTest::newRow("01 02 03 04 05 06 0A") << kKeyAnswer.mid(1, 7) << kKeyAnswer;
    QTest::newRow("all zero") << QByteArray(7, '\0') << bytes({0x1E, 0, 0, 0, 0, 0, 0, 0, 0});
    QTest::newRow("all FF") << QByteArray(7, char(0xFF))
                            << bytes({0x1E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    QTest::newRow("command codes as key bytes") << bytes({0xD1, 0xA5, 0x27, 0x68, 0x5A, 0xC3, 0xE1})
                                                << bytes({0x1E, 0xD1, 0xA5, 0x27, 0x68, 0x5A, 0xC3, 0xE1, 0x43});
}

void TstPanelModel::keyIsReportedAtOnePoll()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, answer);

    // The 7 code bytes are copied into a KeyCode; every row supplies exactly 7.
    KeyCode key{};
    std::copy(code.begin(), code.end(), key.begin());
    PanelModel sim;
    // Before any key is presented, a poll answers 0xC3.
    QCOMPARE(replyBytes(sim.receive(bytes({0xA5}))), bytes({0xC3}));
    sim.presentKey(key);
    // Other commands do not take the key.
    QCOMPARE(replyBytes(sim.receive(bytes({0xD1}))), bytes({0x5A}));
    QCOMPARE(replyBytes(sim.receive(bytes({0x27}))).left(1), bytes({0xE1}));
    QVERIFY(sim.pendingKey());

    const QByteArray reply = replyBytes(sim.receive(bytes({0xA5})));
    QCOMPARE(reply, answer);
    QCOMPARE(lavron3::XorOf(reply.mid(1)), std::uint8_t(0));
    // KeyChecksum must agree with the last byte of the key answer, so the model and the helper
    // compute the same sum.
    QCOMPARE(KeyChecksum(key), std::uint8_t(answer.back()));
    const std::vector<Event> events = sim.takeEvents();
    QVERIFY(events.back().key);
    QCOMPARE(*events.back().key, key);
    // Reporting the key at one poll consumes it, and the next poll is back to 0xC3.
    QVERIFY(!sim.pendingKey());

    QCOMPARE(replyBytes(sim.receive(bytes({0xA5}))), bytes({0xC3}));
    QVERIFY(!sim.takeEvents().back().key);
    // Three polls in all (0xC3, key, 0xC3). The probe and the read-back are not counted.
    QCOMPARE(sim.pollCount(), qint64(3));
}

void TstPanelModel::laterKeyReplacesWaitingOne()
{
    PanelModel sim;
    // Only one key waits at the reader: the second presentKey replaces the first, and one poll
    // reports the newer key.
    sim.presentKey({9, 9, 9, 9, 9, 9, 9});
    sim.presentKey(kKey);
    QCOMPARE(replyBytes(sim.receive(bytes({0xA5}))), kKeyAnswer);
    QCOMPARE(replyBytes(sim.receive(bytes({0xA5}))), bytes({0xC3}));
}

void TstPanelModel::silentAndWrongReplyModes_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("withKey");
    // For a poll, both 0xC3 and 0x1E would be taken as right, so a wrong reply must avoid both.
    QTest::addColumn<QByteArray>("rightCodes");   // codes the host would accept

    // The same four commands are tried once in silent mode and once in wrong-reply mode.
    for (bool silent : {true, false}) {
        const char *mode = silent ? "silent" : "wrong reply";
        QTest::addRow("%s: probe", mode) << silent << 0xD1 << false << bytes({0x5A});
        QTest::addRow("%s: poll, no key", mode) << silent << 0xA5 << false << bytes({0xC3, 0x1E});
        QTest::addRow("%s: poll, key", mode) << silent << 0xA5 << true << bytes({0xC3, 0x1E});
        QTest::addRow("%s: read-back", mode) << silent << 0x27 << false << bytes({0xE1});
    }
}

void TstPanelModel::silentAndWrongReplyModes()
{
    QFETCH(bool, silent);
    QFETCH(int, command);
    QFETCH(bool, withKey);
    QFETCH(QByteArray, rightCodes);

    Faults f;
    (silent ? f.silent : f.wrongReply) = true;
    PanelModel sim(f);
    if (withKey)
        sim.presentKey(kKey);
    const QByteArray reply = replyBytes(sim.receive(bytes({command})));
    if (silent) {
        QCOMPARE(reply, QByteArray());
    } else {
        // One byte, and not one the host could take for an answer.
        QCOMPARE(reply.size(), 1);
        // A wrong reply is exactly one byte, and none of the codes the host accepts for this
        // command.
        QVERIFY2(!rightCodes.contains(reply[0]), qPrintable(reply.toHex()));
    }
    const std::vector<Event> events = sim.takeEvents();
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].reply, reply);
    // A spoiled or missing answer reports no key in its event.
    QVERIFY(!events[0].key);
    // A key that was not reported stays at the reader.
    QCOMPARE(sim.pendingKey().has_value(), withKey);
}

void TstPanelModel::badChecksumMode_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("good");   // the answer without the fault

    // The good answers are the read-back of the default image and the key answer for kKey, each
    // ending in a checksum.
    QTest::newRow("read-back") << 0x27 << expectedReadBack("V02.02", DefaultImage());
    QTest::newRow("key data") << 0xA5 << kKeyAnswer;
}

void TstPanelModel::badChecksumMode()
{
    QFETCH(int, command);
    QFETCH(QByteArray, good);

    Faults f;
    f.badChecksum = true;
    PanelModel sim(f);
    sim.presentKey(kKey);
    const QByteArray reply = replyBytes(sim.receive(bytes({command})));
    // The fault changes only the last byte: same length, same prefix, different checksum, so the
    // XOR after the code is no longer zero.
    QCOMPARE(reply.size(), good.size());
    QCOMPARE(reply.chopped(1), good.chopped(1));
    QVERIFY(reply.back() != good.back());
    QVERIFY(lavron3::XorOf(reply.mid(1)) != 0);
    // The probe and the no-key answer have no checksum and stay right.
    QCOMPARE(replyBytes(sim.receive(bytes({0xD1}))), bytes({0x5A}));
    // Only in the key row has the key been consumed. In the read-back row the key still waits, so
    // a poll there would not answer 0xC3.
    if (command == 0xA5)
        QCOMPARE(replyBytes(sim.receive(bytes({0xA5}))), bytes({0xC3}));
}

void TstPanelModel::cutStreamMode_data()
{
    // The cut-stream test reuses the bad-checksum rows, the same commands with the same good
    // answers.
    badChecksumMode_data();
}

void TstPanelModel::cutStreamMode()
{
    QFETCH(int, command);
    QFETCH(QByteArray, good);

    Faults f;
    f.cutStream = true;
    PanelModel sim(f);
    sim.presentKey(kKey);
    const QByteArray reply = replyBytes(sim.receive(bytes({command})));
    // The right code, then about half of the data, then nothing.
    QVERIFY2(reply.size() > 1 && reply.size() <= 1 + (good.size() - 1 + 1) / 2,
             qPrintable(QString::number(reply.size())));
    // Whatever arrives is a true prefix of the good answer: the stream stops early but its bytes
    // are not altered.
    QCOMPARE(reply, good.left(reply.size()));
    QCOMPARE(replyBytes(sim.receive(bytes({0xD1}))), bytes({0x5A}));
}

void TstPanelModel::replyDelayIsOnEveryAnswer()
{
    Faults f;
    f.replyDelayMs = 250;
    PanelModel sim(f);
    sim.presentKey(kKey);
    // Four command bytes in one call give four Outputs in order, each carrying the same 250 ms
    // delay. The first poll reports the key and the second finds none.
    const std::vector<Output> out = sim.receive(bytes({0xD1, 0xA5, 0xA5, 0x27}));
    QCOMPARE(out.size(), size_t(4));
    for (const Output &o : out)
        QCOMPARE(o.delayMs, 250);
    QCOMPARE(out[0].bytes, bytes({0x5A}));
    QCOMPARE(out[1].bytes, kKeyAnswer);
    QCOMPARE(out[2].bytes, bytes({0xC3}));
    QCOMPARE(out[3].bytes, expectedReadBack("V02.02", DefaultImage()));
}

// Both ways counted: what the host sends and what the transport lets the
// answers cross; nothing reaches the panel after the cut.
void TstPanelModel::pulledCableStopsTheLine()
{
    // The fault lets 4 bytes cross the line in total, counting both directions.
    PanelModel sim(Faults::withVanish(4));
    QVERIFY(!sim.cablePulled());
    QCOMPARE(replyBytes(sim.receive(bytes({0xD1}))), bytes({0x5A}));
    // After the probe, 1 of the 4 bytes is used, so only 3 of the 5 asked for may cross.
    QCOMPARE(sim.crossable(5), qint64(3));   // the answer leaves through the transport
    // The transport reports that the one answer byte crossed, bringing the count to 2.
    sim.crossed(1);
    QCOMPARE(sim.bytesCrossed(), qint64(2));
    // Three polls sent: two reach the panel, and the cable is pulled; the
    // answers have no room left.
    sim.presentKey(kKey);
    // The first poll is byte 3 and the second is byte 4, which uses up the budget. The third poll
    // never reaches the model, so only the key answer and one 0xC3 come back.
    QCOMPARE(replyBytes(sim.receive(bytes({0xA5, 0xA5, 0xA5}))), kKeyAnswer + bytes({0xC3}));
    QVERIFY(sim.cablePulled());
    // Once the cable is pulled, no answer byte may cross.
    QCOMPARE(sim.crossable(10), qint64(0));
    sim.takeEvents();
    // After the cut, received bytes give neither answers nor events.
    QVERIFY(sim.receive(bytes({0xD1, 0x27})).empty());
    QVERIFY(sim.takeEvents().empty());
    QCOMPARE(sim.pollCount(), qint64(2));
    QCOMPARE(sim.bytesCrossed(), qint64(4));

    // A new line counts from nothing; never pulled without the fault.
    sim.resetLine();
    QCOMPARE(replyBytes(sim.receive(bytes({0xD1}))), bytes({0x5A}));
    QVERIFY(!PanelModel().cablePulled());
    // Without the fault, crossable grants the whole amount asked for.
    QCOMPARE(PanelModel().crossable(1000), qint64(1000));
}

void TstPanelModel::programmingWorksInEveryFaultMode_data()
{
    QTest::addColumn<Faults>("faults");
    Faults f;
    f.silent = true;
    QTest::newRow("silent") << f;
    // Resetting f to a default Faults between rows keeps each row to a single fault.
    f = {};
    f.wrongReply = true;
    QTest::newRow("wrong reply") << f;
    f = {};
    f.badChecksum = true;
    QTest::newRow("bad checksum") << f;
    f = {};
    f.cutStream = true;
    QTest::newRow("cut stream") << f;
    f = {};
    f.replyDelayMs = 1000;
    QTest::newRow("reply delay") << f;
}

// The transfer has no answer to spoil: every fault mode takes it in.
void TstPanelModel::programmingWorksInEveryFaultMode()
{
    QFETCH(Faults, faults);
    PanelModel sim(faults);
    const QByteArray image = makeImage("Obj", kOtherSettings, otherKeys());
    QCOMPARE(program(sim, image), QByteArray());
    QCOMPARE(sim.image(), image);
    // readBackStream is the read-back answer without its leading 0xE1 code.
    QCOMPARE(sim.readBackStream(), expectedReadBack("V02.02", image).mid(1));
}

void TstPanelModel::setImageTakesOnlyWholeImages()
{
    PanelModel sim;
    const QByteArray good = makeImage("Obj", kOtherSettings, otherKeys());
    QByteArray badSum = good;
    badSum.back() = char(badSum.back() ^ 1);
    // A wrong checksum, a missing last byte and an extra byte are each refused.
    QVERIFY(!sim.setImage(badSum));
    QVERIFY(!sim.setImage(good.chopped(1)));
    QVERIFY(!sim.setImage(good + 'x'));
    // After three refusals the held image is still the default.
    QCOMPARE(sim.image(), DefaultImage());
    QVERIFY(sim.setImage(good));
    QCOMPARE(sim.image(), good);
}

void TstPanelModel::describesAConfiguration()
{
    // The name ends in byte 0x01, which the description shows as an escape inside the quoted name.
    const QByteArray image = makeImage(QByteArray("\xD1\xEA\xEB\xE0\xE4\x01"), kOtherSettings, otherKeys());
    const QStringList lines = DescribeImage(image);
    const QString all = lines.join(QLatin1Char('\n'));
    // True when any description line contains the text, wherever in the list it is.
    const auto has = [&](const QString &needle) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(needle); });
    };
    QVERIFY2(has(QStringLiteral("Object name: \"Склад\\x01\"")), qPrintable(all));
    QVERIFY2(has(QStringLiteral("Device number: 32")), qPrintable(all));
    // timings in their units
    const struct { const char *caption; const char *value; } timings[] = {
        {"Дребезг, мс:", "5000 ms"},
        {"Задержка постановки, сек:", "500 s"},
        {"Задержка снятия, сек:", "2 s"},
        {"Время блокировки повторных событий, сек:", "0 s"},
        {"Время звучания сирены, сек:", "500 s"},
        {"Время включения электромагнита замка, сек:", "4.2 s"},
    };
    for (const auto &t : timings) {
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const QString &l) { return l.contains(QString::fromUtf8(t.caption)); });
        QVERIFY2(line != lines.end(), t.caption);
        // simplified() collapses runs of blanks, so column padding does not matter; the value must
        // follow ": " and be followed by " (".
        QVERIFY2(line->simplified().contains(QLatin1String(": ") + QLatin1String(t.value) + QLatin1String(" (")),
                 qPrintable(*line));
    }
    // every option is on except those whose bit is clear: flags C = 0x07
    // turns on all three of group 3; all of A and B are on too
    QVERIFY2(has(QStringLiteral("[x] Пультовая охрана")), qPrintable(all));
    QVERIFY2(has(QStringLiteral("[x] \"Тихая\" тревога зоны 3")), qPrintable(all));
    // No unchecked box appears anywhere, so every option in the other configuration is on.
    QVERIFY2(!all.contains(QStringLiteral("[ ]")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("fire zone")), qPrintable(all));   // triple 2 ends in 0
    // zone events by name: opening 100, 0, 255; closing 1, 2, 0
    QVERIFY2(has(QStringLiteral("zone 1 opens:  100 ТРЕВОГА ЗОНЫ 3")), qPrintable(all));
    QVERIFY2(has(QStringLiteral("zone 2 opens:    0 [не используется]")), qPrintable(all));
    QVERIFY2(has(QStringLiteral("zone 3 opens:  255 УТЕЧКА ВОДЫ")), qPrintable(all));
    QVERIFY2(has(QStringLiteral("zone 1 closes:   1 АВТОТЕСТ.")), qPrintable(all));
    QVERIFY2(has(QStringLiteral("zone 2 closes:   2 ОТМЕНА ПОЛЬЗ. 1")), qPrintable(all));
    QVERIFY2(has(QStringLiteral("zone 3 closes:   0 [не используется]")), qPrintable(all));
    // keys with their code in reading order and their mark
    QVERIFY2(has(QStringLiteral("Keys: 2 of 32")), qPrintable(all));
    QVERIFY2(has(QStringLiteral("01  01 02 03 04 05 06 0A  arms and disarms")), qPrintable(all));
    QVERIFY2(has(QStringLiteral("05  A1 A2 A3 A4 A5 A6 A7  not for arming/disarming")), qPrintable(all));
    QVERIFY2(has(QStringLiteral("07  11 11 11 11 11 11 11  mark byte 07: counts as empty")), qPrintable(all));
    // Empty slots are filled with 0xFF, and none of them may show up in the key list.
    QCOMPARE(all.count(QStringLiteral("FF FF FF FF FF FF FF")), 0);   // empty slots are not listed

    // A short image is refused and gives an empty description.
    QVERIFY(DescribeImage(image.chopped(1)).isEmpty());
    // 300 'x' bytes have an even count and so XOR to zero, but they contain no 0x00 ending a name,
    // and they also give nothing.
    QVERIFY(DescribeImage(QByteArray(300, 'x')).isEmpty());
}

void TstPanelModel::describesTheDefaultConfiguration()
{
    const QString all = DescribeImage(DefaultImage()).join(QLatin1Char('\n'));
    // The needles are UTF-8 source text, which is why each one is converted with fromUtf8 before
    // searching.
    for (const char *needle : {"Object name: (empty)", "Device number: 1", "500 ms", "[x] Контроль 220 в",
                               "[ ] Пультовая охрана", "[x] Пожарная зона 3", "zone 3 is a fire zone",
                               "zone 3 opens:  196 ПОЖАР В ЗОНЕ 3.", "Keys: 0 of 32"}) {
        QVERIFY2(all.contains(QString::fromUtf8(needle)), needle);
    }
}

void TstPanelModel::parsesKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("code");   // empty: refused

    const QByteArray k = bytes({0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07});
    QTest::newRow("blanks") << "01 A2 B3 C4 D5 E6 07" << k;
    QTest::newRow("lower case, colons") << "01:a2:b3:c4:d5:e6:07" << k;
    QTest::newRow("joined") << "01A2B3C4D5E607" << k;
    // Blanks around the text are ignored, and a single hex digit counts as a whole byte.
    QTest::newRow("single digits") << " 1 a2 b3 c4 d5 e6 7 " << k;
    QTest::newRow("six bytes") << "01 A2 B3 C4 D5 E6" << QByteArray();
    QTest::newRow("eight bytes") << "01 A2 B3 C4 D5 E6 07 08" << QByteArray();
    QTest::newRow("not hex") << "01 A2 B3 C4 D5 E6 0G" << QByteArray();
    // Three digits for one byte are refused even though their value fits.
    QTest::newRow("three digits") << "001 A2 B3 C4 D5 E6 07" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
}

void TstPanelModel::parsesKeys()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, code);

    const std::optional<KeyCode> key = ParseKey(text);
    if (code.isEmpty()) {
        QVERIFY(!key);
        return;
    }
    QVERIFY(key);
    // The parsed key keeps the bytes in the order they were written.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(key->data()), 7), code);
    // Every accepted spelling prints back the same way: upper-case, two digits per byte, separated
    // by blanks.
    QCOMPARE(FormatKey(*key), QStringLiteral("01 A2 B3 C4 D5 E6 07"));
}

// Builds a main that creates a QCoreApplication without a GUI and runs every test slot of this
// class.
QTEST_GUILESS_MAIN(TstPanelModel)
#include "tst_panelsim.moc"
