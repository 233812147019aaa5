/*
 * Checks the panel configuration image and its read-back form. BuildConfigImage puts the object
 * name bytes first, then a 26-byte settings part, a 256-byte key image and one closing byte;
 * BuildReadBackStream puts a firmware version text in front of the image. SettingBytes,
 * DecodeSettingBytes and the zone event encoders turn spin values, flags and zone indexes into
 * bytes and back, some of them with loss. The parsers must read their own output back and refuse
 * streams that are damaged, cut short or lengthened.
 */
#include "link/ConfigImage.h"
#include "model/Cp1251.h"
#include "model/EventNames.h"
#include "../common/TestBytes.h"

#include <QTest>

using namespace lavron3;

class TstConfigImage : public QObject
{
    Q_OBJECT
private slots:
    void defaultImageWithEmptyName();
    void namedImageWithKeyAndChangedSettings();
    void settingEncodings_data();
    void settingEncodings();
    void keySlotOrder();
    void readBackRoundTrip();
    void readBackRefusesDamagedStreams_data();
    void readBackRefusesDamagedStreams();
    void decodingRules();
};

void TstConfigImage::defaultImageWithEmptyName()
{
    Settings s;
    s.selectStartEvents();
    KeyTable t;
    const QByteArray image = BuildConfigImage(QByteArray(), s, t);
    // An empty name gives 26 + 256 + 1 = 283 bytes, with the settings part starting at offset 0.
    QCOMPARE(image.size(), 283);
    const QByteArray head = bytes({0x00, 0x00, 0x13, 0x01, 0x01, 25, 15, 15, 90, 60, 20,
                                   1, 1, 1, 2, 1, 3, 1, 1, 1, 0x61, 0x62, 0xC3, 0xFF, 0xFF, 0xFF});
    QCOMPARE(image.left(26), head);
    // With no keys stored, every one of the 256 key image bytes is 0xFF.
    QCOMPARE(image.mid(26, 256), QByteArray(256, char(0xFF)));
    QCOMPARE(quint8(image.back()), quint8(0x47));
}

void TstConfigImage::namedImageWithKeyAndChangedSettings()
{
    Settings s;
    s.selectStartEvents();
    // The setting bytes here sit one offset later than in SettingBytes: device 32 is sent as 31 at
    // index 1, and glitch delay 510 as 25 at index 5.
    s.setValue(Spin::DevNumber, 32);
    s.setValue(Spin::GlitchDelay, 510);
    s.setValue(Spin::ArmDelay, 31);
    s.setValue(Spin::LockTime, 50);
    s.setCheckedQuiet(Check::FireZone3, false);
    // Zone index 0 is sent as 0xFF and 100 as 0x63, at offsets 20 and 22 of the settings part.
    s.setZoneIndex(Zone::Zone1Open, 0);
    s.setZoneIndex(Zone::Zone3Open, 100);
    KeyTable t;
    // The mark is the last byte of the slot; in the image the slot comes out reversed, mark first.
    const std::uint8_t key[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A, kMarkArmed};
    std::copy(key, key + 8, t.slot(4));

    // Ten characters, each one CP1251 byte including №, so the name fills image bytes 0..9 and
    // shifts everything after it by ten.
    const auto name = ToCp1251(QStringLiteral("Склад №12А"));
    QVERIFY(name);
    QCOMPARE(name->size(), 10);
    const QByteArray image = BuildConfigImage(*name, s, t);
    QCOMPARE(image.size(), 293);
    QCOMPARE(image.left(10), *name);
    const QByteArray settingsPart = bytes({0x00, 31, 0x13, 0x01, 0x00, 25, 15, 15, 90, 60, 250,
                                           1, 1, 1, 2, 1, 0, 1, 1, 1, 0xFF, 0x62, 0x63, 0xFF, 0xFF, 0xFF});
    QCOMPARE(image.mid(10, 26), settingsPart);
    // Slot 4 lies at 36 + 4 × 8, that is after ten name bytes, the 26-byte settings part and four
    // 8-byte slots.
    QCOMPARE(image.mid(36 + 4 * 8, 8), bytes({0x01, 0x0A, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    QCOMPARE(image.mid(36, 32), QByteArray(32, char(0xFF)));
    QCOMPARE(quint8(image.back()), quint8(0x08));
    // With the closing byte included, the XOR over the whole image is zero.
    QCOMPARE(XorOf(image), quint8(0));
}

void TstConfigImage::settingEncodings_data()
{
    QTest::addColumn<int>("spin");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("byteIndex");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("readBack");
    // The rows fit the glitch delay being sent as the value divided by 20, truncated, and read
    // back as byte × 20: 510 → 25 → 500.
    QTest::newRow("glitch 510") << int(Spin::GlitchDelay) << 510 << 4 << 25 << 500;
    QTest::newRow("glitch 5000") << int(Spin::GlitchDelay) << 5000 << 4 << 250 << 5000;
    // Arm, disarm and siren times are halved (31 → 15 → 30, 3 → 1 → 2), the lock time is
    // multiplied by 5 (50 → 250), and the device number is sent less one.
    QTest::newRow("arm 31") << int(Spin::ArmDelay) << 31 << 5 << 15 << 30;
    QTest::newRow("disarm 500") << int(Spin::DisarmDelay) << 500 << 6 << 250 << 500;
    QTest::newRow("ignore 0") << int(Spin::IgnoreRepTime) << 0 << 7 << 0 << 0;
    QTest::newRow("siren 3") << int(Spin::SirenTime) << 3 << 8 << 1 << 2;
    QTest::newRow("lock 50") << int(Spin::LockTime) << 50 << 9 << 250 << 50;
    QTest::newRow("lock 1") << int(Spin::LockTime) << 1 << 9 << 5 << 1;
    QTest::newRow("dev 1") << int(Spin::DevNumber) << 1 << 0 << 0 << 1;
    QTest::newRow("dev 32") << int(Spin::DevNumber) << 32 << 0 << 31 << 32;
}

void TstConfigImage::settingEncodings()
{
    QFETCH(int, spin);
    QFETCH(int, value);
    QFETCH(int, byteIndex);
    QFETCH(int, sent);
    QFETCH(int, readBack);
    Settings s;
    s.selectStartEvents();
    s.setValue(Spin(spin), value);
    const auto held = SettingBytes(s);
    QCOMPARE(int(held[byteIndex]), sent);
    const DecodedSettings d = DecodeSettingBytes(held);
    // The decoded fields are listed in Spin order so that the enum value indexes this array, which
    // requires Spin to begin with these seven fields in this order.
    const int decoded[] = {d.devNumber, d.glitchDelay, d.armDelay, d.disarmDelay,
                           d.ignoreRepTime, d.sirenTime, d.lockTime};
    QCOMPARE(decoded[spin], readBack);
}

void TstConfigImage::keySlotOrder()
{
    KeyTable t;
    // Fills each byte with its own index, so every image byte shows which table byte it came from.
    for (int i = 0; i < kSlotBytes; ++i)
        t.bytes[i] = std::uint8_t(i);
    // slot 2 (bytes 16..23): mark 23 first, then codes 22 .. 16
    const int expected[8] = {23, 22, 21, 20, 19, 18, 17, 16};
    for (int k = 0; k < 8; ++k)
        QCOMPARE(int(KeyImageByte(t, 16 + k)), expected[k]);
    for (int k = 0; k < kSlotBytes; ++k)
        QCOMPARE(KeyImageIndex(KeyImageIndex(k)), k);  // the mapping is its own inverse
}

void TstConfigImage::readBackRoundTrip()
{
    Settings s;
    s.selectStartEvents();
    s.setValue(Spin::DevNumber, 17);
    s.setCheckedQuiet(Check::Console, true);
    s.setCheckedQuiet(Check::WithoutLock, false);
    s.setCheckedQuiet(Check::SilentAlarm3, true);
    s.setZoneIndex(Zone::Zone2Close, 5);
    KeyTable t;
    t.slot(31)[0] = 0x42;
    // Slot 31 is the last slot: only key byte 0 and the mark are set, and the rest stay empty.
    t.mark(31) = kMarkPresent;
    const QByteArray name("Obj");
    const QByteArray image = BuildConfigImage(name, s, t);
    const QByteArray stream = BuildReadBackStream("V02.03", image);
    // The six-character version text comes in front of the three-byte name and the 283 bytes that
    // follow it, with nothing else added.
    QCOMPARE(stream.size(), 6 + 3 + 283);
    QCOMPARE(XorOf(stream), quint8(0));

    const auto r = ParseReadBackStream(stream);
    QVERIFY(r);
    QCOMPARE(r->firmwareVersion, QByteArray("V02.03"));
    QCOMPARE(r->objectName, name);
    // The read-back yields the raw setting bytes, equal to what SettingBytes produced for the same
    // settings.
    QCOMPARE(r->held, SettingBytes(s));
    for (int k = 0; k < kSlotBytes; ++k)
        QCOMPARE(r->keyImage[k], KeyImageByte(t, k));
    const DecodedSettings d = DecodeSettingBytes(r->held);
    QCOMPARE(d.devNumber, 17);
    QVERIFY(d.flags[int(Check::Console)]);
    QVERIFY(!d.flags[int(Check::WithoutLock)]);
    QVERIFY(d.flags[int(Check::SilentAlarm3)]);
    QVERIFY(d.fireZone3ByTriple);
    QCOMPARE(d.zoneIndex[int(Zone::Zone2Close)], 5);
    // Zone3Open reads 196 although this test never sets it, so the value comes from
    // selectStartEvents.
    QCOMPARE(d.zoneIndex[int(Zone::Zone3Open)], 196);

    // The same image also parses as a programming image.
    const auto p = ParseConfigImage(image);
    QVERIFY(p);
    QCOMPARE(p->objectName, name);
}

void TstConfigImage::readBackRefusesDamagedStreams_data()
{
    Settings s;
    s.selectStartEvents();
    // A ten-character name gives a stream of known length; each row below damages a copy of this
    // stream.
    const QByteArray good = BuildReadBackStream("V02.02", BuildConfigImage("ten chars!", s, KeyTable()));
    QTest::addColumn<QByteArray>("stream");
    QByteArray badSum = good;
    // Flipping one bit of the last byte, or of a setting byte, changes the XOR of the stream by
    // that bit, and both streams must be refused.
    badSum[badSum.size() - 1] = char(badSum.back() ^ 0x01);
    QTest::newRow("bad checksum") << badSum;
    QByteArray flipped = good;
    flipped[20] = char(flipped[20] ^ 0x80);
    QTest::newRow("flipped setting byte") << flipped;
    QTest::newRow("cut short") << good.left(good.size() - 10);
    QTest::newRow("trailing byte") << good + QByteArray(1, '\0');
    // A stream with no version terminator is refused whatever its length.
    QTest::newRow("no terminator") << QByteArray(300, 'A');
    QTest::newRow("empty") << QByteArray();
}

void TstConfigImage::readBackRefusesDamagedStreams()
{
    QFETCH(QByteArray, stream);
    QVERIFY(!ParseReadBackStream(stream));
}

void TstConfigImage::decodingRules()
{
    // Starts from all-zero setting bytes and sets only the bytes under test.
    std::array<std::uint8_t, kSettingBytes> h{};
    h[0] = 31;        // device byte 31 → 32
    h[5] = 0;         // arming delay 0 s (below the control's range: the control limits it)
    h[9] = 4;         // lock 4 div 5 = 0
    h[1] = 0xE0;      // bits 5..7 are ignored
    h[3] = 0x01;      // FireZone3 bit set, but the triple says otherwise
    h[15] = 0;
    for (int z = 0; z < kZoneCount; ++z)
        h[19 + z] = std::uint8_t(0xFF - z);
    DecodedSettings d = DecodeSettingBytes(h);
    QCOMPARE(d.devNumber, 32);
    QCOMPARE(d.armDelay, 0);
    QCOMPARE(d.lockTime, 0);
    for (int c = 0; c < 5; ++c)
        QVERIFY(!d.flags[c]);
    QVERIFY(d.flags[int(Check::FireZone3)]);
    QVERIFY(!d.fireZone3ByTriple);
    QCOMPARE(d.zoneIndex[0], 0);     // 0xFF → "not used"
    QCOMPARE(d.zoneIndex[1], 255);   // 0xFE → 255
    QCOMPARE(d.zoneIndex[2], 254);
    h[0] = 200;
    QCOMPARE(DecodeSettingBytes(h).devNumber, 32);   // above 32 is limited to 32

    // Encoding the zone indexes: 0 → 0xFF, 98 → 0x61, no selection → 0xFE.
    QCOMPARE(int(EncodeZoneEvent(0)), 0xFF);
    // A zone index n encodes as n − 1 modulo 256 and decodes back as byte + 1: 98 ↔ 0x61 and 0 ↔
    // 0xFF; no selection (−1) also gives 0xFE, which decodes as 255.
    QCOMPARE(int(EncodeZoneEvent(98)), 0x61);
    QCOMPARE(int(EncodeZoneEvent(-1)), 0xFE);
    QCOMPARE(DecodeZoneEvent(0x61), 98);
}

QTEST_GUILESS_MAIN(TstConfigImage)
#include "tst_configimage.moc"
