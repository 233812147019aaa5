#include "about/Gradient.h"
#include "about/Plasma.h"
#include "about/TFastDIB.h"

#include <QTest>

#include <climits>
#include <vector>

using namespace lavron3;

namespace {

struct Rgb
{
    int r, g, b;
};

// Pixel (red, green, blue) at a memory row and column of 24-bit memory.
Rgb pixelAt(const std::uint8_t *pixels, int stride, int row, int column)
{
    const std::uint8_t *p = pixels + row * stride + column * 3;
    return {p[2], p[1], p[0]};
}

} // namespace

class TstAboutPlasma : public QObject
{
    Q_OBJECT
private slots:
    void gradientEntries_data();
    void gradientEntries();
    void gradientKeepsFourthByteAndRange();
    void gradientSmallAndOddRanges();
    void gradientRefusesBadInput_data();
    void gradientRefusesBadInput();
    void waveTables_data();
    void waveTables();
    void waveTablesStayInRange();
    void paletteClosesOnRed();
    void firstFramePixels_data();
    void firstFramePixels();
    void fillMatchesFormulaEverywhere();
    void phasesWrapWithoutOverflow();
    void fillLeavesRowTailsAlone();
    void fillOnSurfaces();
};

void TstAboutPlasma::gradientEntries_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::newRow("0: first key") << 0 << 255 << 0 << 0;
    QTest::newRow("1") << 1 << 255 << 2 << 0;
    QTest::newRow("85: half a step below key 1") << 85 << 255 << 255 << 0;
    QTest::newRow("86") << 86 << 255 << 253 << 1;
    QTest::newRow("171: key 2") << 171 << 255 << 0 << 255;
    QTest::newRow("512: key 6") << 512 << 100 << 0 << 100;
    QTest::newRow("1022") << 1022 << 253 << 0 << 5;
    QTest::newRow("1023: last key") << 1023 << 255 << 0 << 0;
}

void TstAboutPlasma::gradientEntries()
{
    QFETCH(int, entry);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    const PlasmaPaletteTable palette = BuildPlasmaPalette();
    const PaletteEntry &e = palette[std::size_t(entry)];
    QCOMPARE(int(e.red), red);
    QCOMPARE(int(e.green), green);
    QCOMPARE(int(e.blue), blue);
    QCOMPARE(int(e.reserved), 0);
}

void TstAboutPlasma::gradientKeepsFourthByteAndRange()
{
    // Entries outside first..last and the fourth byte of every entry keep
    // what they held.
    std::vector<PaletteEntry> table(20, PaletteEntry{1, 2, 3, 0xEE});
    const ColorTriple keys[] = {ColorTriple(0, 0, 0), ColorTriple(255, 255, 255)};
    QVERIFY(FillGradient(table, 5, 14, keys));
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(table[i].reserved, std::uint8_t(0xEE));
        if (i < 5 || i > 14)
            QVERIFY(table[i] == (PaletteEntry{1, 2, 3, 0xEE}));
    }
    // Nine steps of 65536 / 9 = 7281: a dark-to-light ramp that ends on the
    // last key; entry j is 255 * (j - 5) * 7281 / 65536, truncated.
    QCOMPARE(table[5].red, std::uint8_t(0));
    QCOMPARE(table[6].red, std::uint8_t(28));
    QCOMPARE(table[9].green, std::uint8_t(113));
    QCOMPARE(table[13].blue, std::uint8_t(226));
    QCOMPARE(table[14].red, std::uint8_t(255));
    for (int i = 6; i <= 14; ++i)
        QVERIFY(table[i].red > table[i - 1].red);
}

void TstAboutPlasma::gradientSmallAndOddRanges()
{
    const ColorTriple red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
    const ColorTriple three[] = {red, green, blue};

    // One entry: the first key.
    std::vector<PaletteEntry> one(3);
    QVERIFY(FillGradient(one, 1, 1, three));
    QVERIFY(one[1] == (PaletteEntry{0, 0, 255, 0}));
    QVERIFY(one[0] == PaletteEntry{});
    QVERIFY(one[2] == PaletteEntry{});

    // Two entries over three keys: step 131072, two keys per entry. The
    // first entry is key 0 and the last is the upper key of the only step,
    // key 1: key 2 is never reached.
    std::vector<PaletteEntry> two(2);
    QVERIFY(FillGradient(two, 0, 1, three));
    QVERIFY(two[0] == (PaletteEntry{0, 0, 255, 0}));
    QVERIFY(two[1] == (PaletteEntry{0, 255, 0, 0}));

    // A single key paints the range in that key.
    std::vector<PaletteEntry> flat(6);
    const ColorTriple single[] = {ColorTriple(10, 20, 30)};
    QVERIFY(FillGradient(flat, 0, 5, single));
    for (const PaletteEntry &e : flat)
        QVERIFY(e == (PaletteEntry{30, 20, 10, 0}));
}

void TstAboutPlasma::gradientRefusesBadInput_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("keyCount");
    QTest::newRow("last before first") << 5 << 4 << 2;
    QTest::newRow("negative first") << -1 << 4 << 2;
    QTest::newRow("last past the table") << 0 << 8 << 2;
    QTest::newRow("no keys") << 0 << 7 << 0;
    QTest::newRow("extreme range") << INT_MIN << INT_MAX << 2;
}

void TstAboutPlasma::gradientRefusesBadInput()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, keyCount);
    std::vector<PaletteEntry> table(8, PaletteEntry{9, 9, 9, 9});
    const ColorTriple keys[] = {ColorTriple(1, 2, 3), ColorTriple(4, 5, 6)};
    QVERIFY(!FillGradient(table, first, last, std::span(keys, std::size_t(keyCount))));
    for (const PaletteEntry &e : table)
        QVERIFY(e == (PaletteEntry{9, 9, 9, 9}));
}

void TstAboutPlasma::waveTables_data()
{
    QTest::addColumn<bool>("sine");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::newRow("sine[0]") << true << 0 << 512;
    QTest::newRow("sine[2]") << true << 2 << 518;
    QTest::newRow("sine[256]: the peak wraps") << true << 256 << 0;
    QTest::newRow("sine[512]") << true << 512 << 512;
    QTest::newRow("sine[768]") << true << 768 << 0;
    QTest::newRow("sine[1023]") << true << 1023 << 509; // trunc(-3.14) = -3
    QTest::newRow("cosine[0]: the peak wraps") << false << 0 << 0;
    QTest::newRow("cosine[1]") << false << 1 << 1023;
    QTest::newRow("cosine[256]") << false << 256 << 512;
    QTest::newRow("cosine[512]") << false << 512 << 0;
    QTest::newRow("cosine[768]") << false << 768 << 512;
}

void TstAboutPlasma::waveTables()
{
    QFETCH(bool, sine);
    QFETCH(int, index);
    QFETCH(int, value);
    const WaveTable table = sine ? BuildSineTable() : BuildCosineTable();
    QCOMPARE(table[std::size_t(index)], value);
}

void TstAboutPlasma::waveTablesStayInRange()
{
    for (const WaveTable &t : {BuildSineTable(), BuildCosineTable()})
        for (std::int32_t v : t)
            QVERIFY(v >= 0 && v <= 1023);
}

void TstAboutPlasma::paletteClosesOnRed()
{
    const auto keys = PlasmaKeyColors();
    QCOMPARE(keys.size(), std::size_t(13));
    QVERIFY(keys.front() == ColorTriple(255, 0, 0));
    QVERIFY(keys.back() == ColorTriple(255, 0, 0));
    QVERIFY(keys[9] == keys[10]);
    QVERIFY(keys[7] == ColorTriple(0, 100, 128));
    // The entry nearest to each key's position k * 65536 / 768 lies within
    // half a step of it and takes the key exactly.
    const PlasmaPaletteTable palette = BuildPlasmaPalette();
    for (int k = 0; k < 13; ++k) {
        const int entry = std::min(1023, (k * 65536 + 384) / 768);
        const PaletteEntry &e = palette[std::size_t(entry)];
        QVERIFY2(e.red == keys[k].red && e.green == keys[k].green && e.blue == keys[k].blue,
                 qPrintable(QString::number(entry)));
    }
}

void TstAboutPlasma::firstFramePixels_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::newRow("column 0") << 0 << 80 << 0 << 134;
    QTest::newRow("column 100") << 100 << 255 << 106 << 164;
}

void TstAboutPlasma::firstFramePixels()
{
    QFETCH(int, column);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    // The first frame after start-up: the phases have moved once from 0.
    PlasmaPhases phases;
    phases.advance();
    QCOMPARE(phases.cosPhase, 1);
    QCOMPARE(phases.sinPhase, 2);

    TFastDIB dib;
    dib.Allocate(580, 450, 24);
    const PlasmaTables tables = BuildPlasmaTables();
    QVERIFY(FillPlasma(dib, tables, phases));
    const Rgb p = pixelAt(dib.Pixels(), dib.Stride(), 0, column);
    QCOMPARE(p.r, red);
    QCOMPARE(p.g, green);
    QCOMPARE(p.b, blue);
}

void TstAboutPlasma::fillMatchesFormulaEverywhere()
{
    // An independent, plain reading of the formula, with the negative sums
    // (x - a and the green index) wrapped by an explicit modulo.
    const PlasmaTables t = BuildPlasmaTables();
    auto wrap = [](long long v) { return std::size_t(((v % 1024) + 1024) % 1024); };
    const PlasmaPhases phases{777, -1234567};
    const int width = 37, rows = 29, stride = ComputeStride(width, 24).stride;
    std::vector<std::uint8_t> memory(std::size_t(stride * rows));
    FillPlasma(memory.data(), width, rows, stride, t, phases);
    for (int y = 0; y < rows; ++y) {
        const long long a = t.sine[wrap(y + phases.sinPhase)];
        const long long b = t.cosine[wrap(y + phases.cosPhase)];
        for (int x = 0; x < width; ++x) {
            const Rgb p = pixelAt(memory.data(), stride, y, x);
            QCOMPARE(p.b, int(t.palette[wrap(t.sine[wrap(a + x)] + b)].blue));
            QCOMPARE(p.g, int(t.palette[wrap(t.sine[wrap(a + b)] - (x + a))].green));
            QCOMPARE(p.r, int(t.palette[wrap(t.sine[wrap(x - a)] + b)].red));
        }
    }
}

void TstAboutPlasma::phasesWrapWithoutOverflow()
{
    PlasmaPhases phases{INT_MAX, INT_MAX - 1};
    phases.advance();
    QCOMPARE(phases.cosPhase, INT_MIN);
    QCOMPARE(phases.sinPhase, INT_MIN);

    // Phases that differ by a multiple of 1024 draw the same frame, however
    // close they are to the end of the 32-bit range.
    const PlasmaTables t = BuildPlasmaTables();
    const int width = 16, rows = 1030, stride = ComputeStride(width, 24).stride;
    std::vector<std::uint8_t> near(std::size_t(stride * rows)), far(near.size());
    FillPlasma(near.data(), width, rows, stride, t, PlasmaPhases{1023, 1022});
    FillPlasma(far.data(), width, rows, stride, t, PlasmaPhases{INT_MAX, INT_MAX - 1});
    QVERIFY(near == far);
}

void TstAboutPlasma::fillLeavesRowTailsAlone()
{
    // Width 1 at 24 bits: 3 pixel bytes and 1 tail byte per row.
    const PlasmaTables t = BuildPlasmaTables();
    std::vector<std::uint8_t> memory(4 * 5, 0xCC);
    FillPlasma(memory.data(), 1, 5, 4, t, PlasmaPhases{1, 2});
    for (int row = 0; row < 5; ++row)
        QCOMPARE(memory[std::size_t(row * 4 + 3)], std::uint8_t(0xCC));

    // Nothing to fill: no write at all.
    std::vector<std::uint8_t> untouched(16, 0xCC);
    FillPlasma(untouched.data(), 0, 4, 4, t, PlasmaPhases{});
    FillPlasma(untouched.data(), 4, 0, 12, t, PlasmaPhases{});
    FillPlasma(nullptr, 580, 450, 1740, t, PlasmaPhases{});
    QVERIFY(std::all_of(untouched.begin(), untouched.end(), [](auto b) { return b == 0xCC; }));
}

void TstAboutPlasma::fillOnSurfaces()
{
    const PlasmaTables t = BuildPlasmaTables();
    TFastDIB dib;
    QVERIFY(!FillPlasma(dib, t, PlasmaPhases{})); // never allocated
    dib.Allocate(0, 0, 24);
    QVERIFY(!FillPlasma(dib, t, PlasmaPhases{})); // empty client area
    dib.Allocate(0, 300, 24);
    QVERIFY(!FillPlasma(dib, t, PlasmaPhases{}));
    dib.Allocate(10, 10, 32);
    QVERIFY(!FillPlasma(dib, t, PlasmaPhases{})); // not a 24-bit surface
    QVERIFY(std::all_of(dib.Pixels(), dib.Pixels() + 400, [](auto b) { return b == 0; }));

    // Growing again brings the pattern back, and it is the same pattern as
    // on any other surface of the width.
    dib.Allocate(10, 10, 24);
    QVERIFY(FillPlasma(dib, t, PlasmaPhases{5, 10}));
    std::vector<std::uint8_t> direct(std::size_t(dib.Stride() * 10));
    FillPlasma(direct.data(), 10, 10, dib.Stride(), t, PlasmaPhases{5, 10});
    QVERIFY(std::equal(direct.begin(), direct.end(), dib.Pixels()));
}

QTEST_MAIN(TstAboutPlasma)
#include "tst_about_plasma.moc"
