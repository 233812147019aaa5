// A key code typed as the key list shows it, read back into its bytes.
#include "db/ObjectJson.h"

#include <QTest>

using namespace lavron3;

// Each row from keyCodes_data runs keyCodes once, giving a text and whether ParseKeyCode must
// accept it.
class TstObjectJson : public QObject
{
    Q_OBJECT
private slots:
    void keyCodes_data();
    void keyCodes();
};

void TstObjectJson::keyCodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // As the key list shows it: byte 6 first.
    QTest::newRow("with blanks") << QStringLiteral("07 E6 D5 C4 B3 A2 01") << true;
    QTest::newRow("without blanks") << QStringLiteral("07E6D5C4B3A201") << true;
    QTest::newRow("lower case, odd blanks") << QStringLiteral(" 07e 6d5c4 b3a201 ") << true;
    // Fourteen hex digits are needed, so one digit short or one over fails.
    QTest::newRow("13 digits") << QStringLiteral("07E6D5C4B3A20") << false;
    QTest::newRow("15 digits") << QStringLiteral("07E6D5C4B3A2011") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("not hexadecimal") << QStringLiteral("07E6D5C4B3A2ZZ") << false;
    QTest::newRow("a sign") << QStringLiteral("+7E6D5C4B3A201") << false;
    QTest::newRow("a 0x prefix") << QStringLiteral("0x07E6D5C4B3A2") << false;
    // Only a plain space counts as a blank, so a tab fails.
    QTest::newRow("a tab") << QStringLiteral("07\tE6D5C4B3A201") << false;
    // Characters outside ASCII that merely look like hex digits fail too.
    QTest::newRow("Cyrillic А") << QStringLiteral("07E6D5C4B3А201") << false;
    QTest::newRow("full-width digit") << QStringLiteral("07E6D5C4B3A2０1") << false;
}

void TstObjectJson::keyCodes()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    std::array<std::uint8_t, kCodeBytes> code{};
    // Prefilling with 0x5A shows whether a failed parse wrote any bytes.
    code.fill(0x5A);
    QCOMPARE(ParseKeyCode(text, &code), ok);
    if (!ok) {
        for (std::uint8_t b : code)
            QCOMPARE(b, std::uint8_t(0x5A));   // untouched
        return;
    }
    // The pairs are stored in reverse order, so "07", first in the text, lands in byte 6 and "01"
    // in byte 0.
    const std::array<std::uint8_t, kCodeBytes> expected{0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07};
    QCOMPARE(code, expected);
    // KeyCodeText restores the shown form with single spaces, which closes the round trip.
    QCOMPARE(KeyCodeText(code.data()), QStringLiteral("07 E6 D5 C4 B3 A2 01"));
}

QTEST_GUILESS_MAIN(TstObjectJson)
#include "tst_objectjson.moc"
