/*
 * Checks the conversion between QString and Windows-1251 bytes. It encodes and decodes fixed
 * texts, round-trips all 256 byte values, and checks the position reported for the first character
 * that has no CP1251 byte. It also checks the upper-case mapping of single bytes.
 */
#include "model/Cp1251.h"

#include <QTest>

using namespace lavron3;

class TstCp1251 : public QObject
{
    Q_OBJECT
private slots:
    void encodes_data();
    void encodes();
    void everyByteRoundTrips();
    void refusesUnrepresentable_data();
    void refusesUnrepresentable();
    void upperCase_data();
    void upperCase();
};

void TstCp1251::encodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("Obj 1") << QByteArray("Obj 1");
    QTest::newRow("russian") << QStringLiteral("АЯаяЁё") << QByteArray("\xC0\xDF\xE0\xFF\xA8\xB8");
    QTest::newRow("numero sign") << QStringLiteral("№5") << QByteArray("\xB9" "5");
    QTest::newRow("euro, dash, quotes") << QStringLiteral("€—«»") << QByteArray("\x88\x97\xAB\xBB");
    QTest::newRow("ukrainian") << QStringLiteral("ЇїІіЄєҐґ") << QByteArray("\xAF\xBF\xB2\xB3\xAA\xBA\xA5\xB4");
    QTest::newRow("control chars") << QStringLiteral("\t\x01") << QByteArray("\t\x01");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TstCp1251::encodes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const auto out = ToCp1251(text);
    QVERIFY(out.has_value());
    QCOMPARE(*out, bytes);
    // Each row must also decode back to the same text, so the mapping holds both ways.
    QCOMPARE(FromCp1251(bytes), text);
}

void TstCp1251::everyByteRoundTrips()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = FromCp1251(all);
    // Each of the 256 bytes decodes to exactly one UTF-16 unit, and encoding the result gives the
    // same 256 bytes back, so no byte is dropped or merged.
    QCOMPARE(text.size(), 256);
    const auto back = ToCp1251(text);
    QVERIFY(back.has_value());
    QCOMPARE(*back, all);
}

void TstCp1251::refusesUnrepresentable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("badAt");
    QTest::newRow("latin accent") << QStringLiteral("Caf\u00e9") << 3;
    // badAt counts UTF-16 units: Ω comes at index 7, after six letters and a space.
    QTest::newRow("greek") << QStringLiteral("Объект \u03a9") << 7;
    QTest::newRow("cjk first") << QStringLiteral("\u4e2d1") << 0;
    // The emoji takes two UTF-16 units, and its position is where the first of them begins.
    QTest::newRow("emoji") << QStringLiteral("ab\U0001F600") << 2;
}

void TstCp1251::refusesUnrepresentable()
{
    QFETCH(QString, text);
    QFETCH(int, badAt);
    // Starts at 99, so the test shows that ToCp1251 wrote the position.
    qsizetype pos = 99;
    QVERIFY(!ToCp1251(text, &pos).has_value());
    QCOMPARE(pos, qsizetype(badAt));
    // IsCp1251 must agree with the failure of ToCp1251.
    QVERIFY(!IsCp1251(text));
}

void TstCp1251::upperCase_data()
{
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::newRow("a") << int('a') << int('A');
    QTest::newRow("z") << int('z') << int('Z');
    QTest::newRow("а") << 0xE0 << 0xC0;
    QTest::newRow("я") << 0xFF << 0xDF;
    QTest::newRow("ё") << 0xB8 << 0xA8;
    QTest::newRow("ї") << 0xBF << 0xAF;
    QTest::newRow("ў") << 0xA2 << 0xA1;
    // Bytes with no lower-to-upper mapping, whether capitals, digits, punctuation or other
    // symbols, come back unchanged.
    QTest::newRow("capital stays") << 0xC0 << 0xC0;
    QTest::newRow("digit stays") << int('5') << int('5');
    QTest::newRow("micro stays") << 0xB5 << 0xB5;
    QTest::newRow("bracket stays") << int('[') << int('[');
}

void TstCp1251::upperCase()
{
    QFETCH(int, lower);
    QFETCH(int, upper);
    QCOMPARE(int(Cp1251Upper(static_cast<unsigned char>(lower))), upper);
}

QTEST_GUILESS_MAIN(TstCp1251)
#include "tst_cp1251.moc"
