/*
 * Checks the about box's text machinery: the exact sequence of the seeded generator, that each of
 * the six stored lines descrambles to its known Windows-1251 text, that DescrambleText undoes
 * itself for any seed, and that ComposeAboutFrame draws the texts only inside six row bands. The
 * drawing test renders the same tables and phases twice, once with FillPlasma alone and once with
 * ComposeAboutFrame, so every pixel that differs belongs to the texts. A zero-size surface checks
 * that composing draws nothing and prepares no font.
 */
#include "about/AboutFrame.h"
#include "about/AboutTexts.h"
#include "about/TFastDIB.h"
#include "model/Cp1251.h"

#include <QTest>

using namespace lavron3;

// Each private slot is one test; QtTest runs them in declaration order, and the *_data slots feed
// rows to the slot of the same name.
class TstAboutTexts : public QObject
{
    Q_OBJECT
private slots:
    void generatorSequence();
    void storedTextsDescramble_data();
    void storedTextsDescramble();
    void scramblingIsItsOwnInverse_data();
    void scramblingIsItsOwnInverse();
    void textsAreDrawnOverThePattern();
    void emptySurfaceGetsNoFrame();
};

void TstAboutTexts::generatorSequence()
{
    // state = state * 0x08088405 + 1, value = high half of state * n.
    TextGenerator g(1);
    // Worked: seed 1 steps to 1 × 0x08088405 + 1 = 134775814, and 134775814 × 17017 =
    // 2293480026838, whose high 32 bits are 533 (533 × 2^32 = 2289217568768 fits below it, 534 ×
    // 2^32 does not).
    QCOMPARE(g.nextBelow(17017), 533u);
    // state() reads the state after the step, so nextBelow advances the state before it computes
    // its value from it.
    QCOMPARE(g.state(), 134775814u);
    QCOMPARE(g.nextBelow(17017), 14652u);
    QCOMPARE(g.nextBelow(17017), 3447u);
    QCOMPARE(g.nextBelow(17017), 4644u);
    QCOMPARE(g.nextBelow(17017), 11429u);

    // A negative seed is its 32-bit pattern; state 0xFFFFFFFF steps to
    // 0xF7F77BFC (wrapping), and n = 0 always gives 0.
    TextGenerator h(-1);
    QCOMPARE(h.nextBelow(0), 0u);
    QCOMPARE(h.state(), 0xF7F77BFCu);
    QCOMPARE(h.nextBelow(0x80000000u), 433171958u); // state 0x33A35BED, halved
}

void TstAboutTexts::storedTextsDescramble_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("1: name and version") << 0 << QStringLiteral("Дрелько 2.1");
    QTest::newRow("2") << 1 << QStringLiteral("Программатор охранного прибора ЛАВРОН-3");
    QTest::newRow("3") << 2 << QStringLiteral("Настройки зон, задержек и опций прибора");
    QTest::newRow("4") << 3 << QStringLiteral("Ключи Touch Memory и база объектов");
    QTest::newRow("5") << 4 << QStringLiteral("Связь: COM-порт, 9600 бод");
    QTest::newRow("6") << 5 << QStringLiteral("Alt+F4 — выход");
}

void TstAboutTexts::storedTextsDescramble()
{
    QFETCH(int, line);
    QFETCH(QString, text);
    // The row index is cast to std::size_t for the store's subscript, so rows 0 to 5 must all
    // exist in AboutTextStore.
    const ScrambledText &stored = AboutTextStore()[std::size_t(line)];
    // Encoding must succeed, so every character of the rows must exist in Windows-1251. Sizes are
    // compared before bytes, so a length mismatch shows up as a size failure.
    const auto expected = ToCp1251(text);
    QVERIFY(expected.has_value());
    QCOMPARE(stored.bytes.size(), expected->size());
    QCOMPARE(DescrambleText(stored.bytes, stored.seed), *expected);
    // Held only scrambled: the stored bytes are not the text itself.
    QVERIFY(stored.bytes != QByteArrayView(*expected));
}

void TstAboutTexts::scramblingIsItsOwnInverse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("seed");
    QTest::newRow("empty") << QByteArray() << 5;
    QTest::newRow("zero bytes") << QByteArray(7, '\0') << 0;
    QTest::newRow("all byte values") << [] {
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        return all;
    }() << -2147483647 - 1;
    // The largest int seed, on a string of non-ASCII bytes.
    QTest::newRow("cp1251 text") << QByteArray("\xC4\xF0\xE5\xEB\xFC\xEA\xEE") << 2147483647;
}

void TstAboutTexts::scramblingIsItsOwnInverse()
{
    QFETCH(QByteArray, text);
    QFETCH(int, seed);
    // On plain text DescrambleText scrambles it. A second call with the same seed must give the
    // input back, and the length never changes.
    const QByteArray scrambled = DescrambleText(text, seed);
    QCOMPARE(scrambled.size(), text.size());
    QCOMPARE(DescrambleText(scrambled, seed), text);
    // Only texts longer than two bytes must actually change and depend on the seed; the empty row
    // checks only the round trip.
    if (text.size() > 2) {
        QVERIFY(scrambled != text);
        // Another seed gives other bytes.
        QVERIFY(DescrambleText(text, seed ^ 1) != scrambled);
    }
}

void TstAboutTexts::textsAreDrawnOverThePattern()
{
    // Both surfaces get the same tables and phases, so the plain one is exactly the background the
    // frame's texts are drawn on.
    const PlasmaTables tables = BuildPlasmaTables();
    const PlasmaPhases phases{1, 2};
    TFastDIB plain, frame;
    for (TFastDIB *dib : {&plain, &frame}) {
        dib->Allocate(580, 450, 24);
        dib->UseTransparentText(true);
    }
    FillPlasma(plain, tables, phases);
    ComposeAboutFrame(frame, tables, phases);
    const QImage pattern = plain.toImage();
    const QImage picture = frame.toImage();

    struct Line
    {
        int x, top, bottom; // band of the line's cell, in picture rows
        QRgb colour;
    };
    // Each band holds the rows where one of the six lines may draw. x is where its leftmost
    // changed pixel must fall, within 6 pixels.
    const Line lines[] = {
        {200, 50, 85, qRgb(0, 255, 255)},   {100, 140, 160, qRgb(0, 0, 255)},
        {100, 165, 185, qRgb(0, 0, 255)},   {100, 205, 225, qRgb(0, 0, 255)},
        {180, 260, 280, qRgb(255, 255, 0)}, {220, 280, 300, qRgb(255, 255, 0)},
    };
    int changedOutside = 0;
    for (const Line &line : lines) {
        // band counts every pixel of the strip. For the first line that is 35 rows × 580 = 20300,
        // so fewer than 10150 pixels may change.
        int changed = 0, exact = 0, left = 580, right = -1, band = 0;
        for (int y = line.top; y < line.bottom; ++y) {
            for (int x = 0; x < 580; ++x) {
                ++band;
                // Only RGB is compared; the top byte of the value QImage::pixel returns is masked
                // off on both images.
                const QRgb p = picture.pixel(x, y) & 0xFFFFFF;
                if (p == (pattern.pixel(x, y) & 0xFFFFFF))
                    continue;
                ++changed;
                exact += p == (line.colour & 0xFFFFFF);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        const QString what = QStringLiteral("line at (%1, %2): %3 changed, %4 in colour, x %5..%6")
                                 .arg(line.x).arg(line.top).arg(changed).arg(exact).arg(left).arg(right);
        // The text is there, in its colour, from its position on...
        QVERIFY2(exact > 60, qPrintable(what));
        QVERIFY2(left >= line.x && left <= line.x + 6, qPrintable(what));
        // ...it fits the window...
        QVERIFY2(right < 580, qPrintable(what));
        // ...and the pattern shows between the letters (no filled cell).
        QVERIFY2(changed < band / 2, qPrintable(what));
    }
    // Nothing is drawn away from the six lines.
    for (int y = 0; y < 450; ++y) {
        // Rows inside any band are skipped, so a stray change at any x in any other row makes the
        // final count non-zero.
        bool inLine = false;
        for (const Line &line : lines)
            inLine = inLine || (y >= line.top && y < line.bottom);
        if (inLine)
            continue;
        for (int x = 0; x < 580; ++x)
            changedOutside += (picture.pixel(x, y) & 0xFFFFFF) != (pattern.pixel(x, y) & 0xFFFFFF);
    }
    QCOMPARE(changedOutside, 0);
}

void TstAboutTexts::emptySurfaceGetsNoFrame()
{
    const PlasmaTables tables = BuildPlasmaTables();
    TFastDIB dib;
    // Allocating zero width and height leaves no pixel buffer; the checks below confirm that
    // composing neither made one nor loaded a font.
    dib.Allocate(0, 0, 24);
    ComposeAboutFrame(dib, tables, PlasmaPhases{1, 2}); // must not touch memory
    QVERIFY(dib.Pixels() == nullptr);
    QVERIFY(!dib.hasFont()); // no texts were even prepared
}

// QTEST_MAIN sets up the application object and runs every private slot.
QTEST_MAIN(TstAboutTexts)
#include "tst_about_texts.moc"
