/*
 * Checks the hex formatting helpers: HexByte and WriteHexByte for every byte value, HexBytes with
 * separators placed only between bytes, and KeyCodeText, which prints a key slot's code bytes in
 * reverse order.
 */
#include "model/Hex.h"
#include "model/KeyTable.h"

#include <QTest>

#include <array>

using namespace lavron3;

class TstHex : public QObject
{
    Q_OBJECT
private slots:
    void everyByte();
    void bytes_data();
    void bytes();
    void keyCodeFromByteSix_data();
    void keyCodeFromByteSix();
};

// Two upper-case digits for every byte, by the one formatter and by its
// character-buffer form alike.
void TstHex::everyByte()
{
    for (int b = 0; b < 256; ++b) {
        // QString::number gives lower-case digits without padding, for example 10 → "a", so the
        // result is upper-cased and padded to "0A".
        const QString expected = QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        QCOMPARE(HexByte(std::uint8_t(b)), expected);
        char out[3] = {'x', 'x', 'x'};
        // WriteHexByte returns the position just after its two characters and writes no
        // terminator, as the untouched third 'x' shows.
        QVERIFY(WriteHexByte(out, std::uint8_t(b)) == out + 2);
        QCOMPARE(QLatin1String(out, 2), expected);
        QCOMPARE(out[2], 'x');
    }
}

void TstHex::bytes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QByteArray() << QStringLiteral(" ") << QString();
    QTest::newRow("one") << QByteArray("\x0A", 1) << QStringLiteral(" ") << QStringLiteral("0A");
    QTest::newRow("blanks") << QByteArray("\x01\xA2\xB3", 3) << QStringLiteral(" ") << QStringLiteral("01 A2 B3");
    QTest::newRow("joined") << QByteArray("\x00\xFF\x10", 3) << QString() << QStringLiteral("00FF10");
    // The separator goes only between bytes, never before the first or after the last, whatever
    // its length.
    QTest::newRow("colons") << QByteArray("\xDE\xAD", 2) << QStringLiteral(": ") << QStringLiteral("DE: AD");
}

void TstHex::bytes()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, separator);
    QFETCH(QString, text);
    QCOMPARE(HexBytes(reinterpret_cast<const std::uint8_t *>(data.constData()), data.size(), separator), text);
}

void TstHex::keyCodeFromByteSix_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    QTest::newRow("key list") << QStringLiteral(" ") << QStringLiteral("07 E6 D5 C4 B3 A2 01");
    QTest::newRow("joined") << QString() << QStringLiteral("07E6D5C4B3A201");
}

// The mark byte (byte 7) is never part of the code.
void TstHex::keyCodeFromByteSix()
{
    QFETCH(QString, separator);
    QFETCH(QString, text);
    // Bytes 0..6 are printed from byte 6 down to byte 0, so 0x07 comes first and 0x01 last.
    const std::array<std::uint8_t, kSlotSize> slot{0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07, kMarkArmed};
    QCOMPARE(KeyCodeText(slot.data(), separator), text);
}

// QTEST_APPLESS_MAIN creates no application object, and these helpers run without one.
QTEST_APPLESS_MAIN(TstHex)
#include "tst_hex.moc"
