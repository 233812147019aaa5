/*
 * Checks TFastDIB, an in-memory bitmap with a header of width, signed height, depth and image
 * size, rows padded to a stride, and text drawing with a font, colour and background mode. The
 * tests expect Allocate to pad each row to a multiple of four bytes, to treat a positive height as
 * bottom-up rows and a negative one as top-down, to keep pixels and text settings when the
 * geometry is unchanged, and to reset them, or drop the memory, for a new or unusable geometry.
 * toImage and BlitTo must produce an upright picture, and PutText must draw upright text in either
 * row order. inkBox and countColour compare pixels with the alpha byte masked off.
 */
#include "about/TFastDIB.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QTest>

#include <cstring>

using namespace lavron3;

namespace {

// Bounding box, in picture coordinates, of the pixels that differ from the
// given background colour.
QRect inkBox(const QImage &picture, QRgb background)
{
    // Starts as a null rectangle and grows by each differing pixel, so a picture without ink gives
    // an empty box, which callers test with isEmpty.
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Matches on the low 24 bits only, so an alpha byte in the picture or in the colour argument never
// affects the count.
int countColour(const QImage &picture, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            n += (picture.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

} // namespace

class TstAboutSurface : public QObject
{
    Q_OBJECT
private slots:
    void freshSurfaceIsEmpty();
    void strideRule_data();
    void strideRule();
    void headerFollowsGeometry();
    void rowOrder_data();
    void rowOrder();
    void sameGeometryChangesNothing();
    void newGeometryStartsAfresh();
    void emptySurfacesDrawNothing_data();
    void emptySurfacesDrawNothing();
    void releaseClearsPixels();
    void textIsUprightInBothRowOrders();
    void textBackgroundMode();
    void textColourIsColorRef_data();
    void textColourIsColorRef();
    void boldCyrillicFaceForArialCyr();
    void cellHeightSizesTheFont();
    void blitPaintsThePicture();
};

// A default-constructed surface has a 40-byte header with one plane, zero size and depth, an
// all-zero colour table, no pixel memory and no font, and toImage gives a null image.
void TstAboutSurface::freshSurfaceIsEmpty()
{
    TFastDIB dib;
    const BitmapInfoHeader &h = dib.Header().header;
    QCOMPARE(h.biSize, 40u);
    QCOMPARE(h.biPlanes, 1);
    QCOMPARE(h.biWidth, 0);
    QCOMPARE(h.biHeight, 0);
    QCOMPARE(h.biBitCount, 0);
    QCOMPARE(h.biSizeImage, 0u);
    QVERIFY(dib.Pixels() == nullptr);
    QCOMPARE(dib.RowCount(), 0);
    QVERIFY(!dib.hasFont());
    for (std::uint32_t c : dib.Header().colors)
        QCOMPARE(c, 0u);
    QVERIFY(dib.toImage().isNull());
}

// The stride is width times bits rounded up to whole bytes, then up to a multiple of four, and
// rowTail is the padding after the used bytes: 24 bpp at width 570 uses 1710 bytes, so stride 1712
// and tail 2; 1 bpp at width 33 uses 5 bytes, so stride 8 and tail 3.
void TstAboutSurface::strideRule_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("rowTail");
    QTest::newRow("24 bpp, width 1") << 24 << 1 << 4 << 1;
    QTest::newRow("24 bpp, width 3") << 24 << 3 << 12 << 3;
    QTest::newRow("24 bpp, width 4") << 24 << 4 << 12 << 0;
    QTest::newRow("24 bpp, width 570") << 24 << 570 << 1712 << 2;
    QTest::newRow("24 bpp, width 580") << 24 << 580 << 1740 << 0;
    QTest::newRow("32 bpp, width 1") << 32 << 1 << 4 << 0;
    QTest::newRow("32 bpp, width 577") << 32 << 577 << 2308 << 0;
    QTest::newRow("16 bpp, width 3") << 16 << 3 << 8 << 2;
    QTest::newRow("16 bpp, width 4") << 16 << 4 << 8 << 0;
    QTest::newRow("8 bpp, width 5") << 8 << 5 << 8 << 3;
    QTest::newRow("8 bpp, width 8") << 8 << 8 << 8 << 0;
    QTest::newRow("4 bpp, width 9") << 4 << 9 << 8 << 3;   // 5 bytes used
    QTest::newRow("4 bpp, width 8") << 4 << 8 << 4 << 0;
    QTest::newRow("1 bpp, width 33") << 1 << 33 << 8 << 3; // 5 bytes used
    QTest::newRow("1 bpp, width 32") << 1 << 32 << 4 << 0;
    QTest::newRow("1 bpp, width 1") << 1 << 1 << 4 << 3;
}

// biSizeImage must be all seven rows at full stride, tail bytes included, and the memory must be
// zero to its last byte.
void TstAboutSurface::strideRule()
{
    QFETCH(int, bits);
    QFETCH(int, width);
    QFETCH(int, stride);
    QFETCH(int, rowTail);
    TFastDIB dib;
    dib.Allocate(width, 7, std::uint8_t(bits));
    QCOMPARE(dib.Stride(), stride);
    QCOMPARE(dib.RowTail(), rowTail);
    QCOMPARE(dib.Header().header.biSizeImage, std::uint32_t(7 * stride));
    QVERIFY(dib.Pixels() != nullptr);
    // The whole image is there and zero: the last byte of the last row is
    // addressable (the sanitizer build catches a short buffer).
    QCOMPARE(dib.Pixels()[7 * stride - 1], std::uint8_t(0));
}

// The header keeps the signed height as given while RowCount is its absolute value, and
// biSizeImage is rows times stride: 200 x 1712 at width 570 and 24 bits, 5 x 12 = 60 at width 3
// and 32 bits. The reference h is read again after the second Allocate, so the header is updated
// in place.
void TstAboutSurface::headerFollowsGeometry()
{
    TFastDIB dib;
    dib.Allocate(570, -200, 24);
    const BitmapInfoHeader &h = dib.Header().header;
    QCOMPARE(h.biWidth, 570);
    QCOMPARE(h.biHeight, -200);
    QCOMPARE(h.biBitCount, 24);
    QCOMPARE(h.biCompression, 0u);
    QCOMPARE(h.biPlanes, 1);
    QCOMPARE(h.biSize, 40u);
    QCOMPARE(dib.RowCount(), 200);
    QCOMPARE(h.biSizeImage, 200u * 1712u);
    QVERIFY(!dib.isBottomUp());

    dib.Allocate(3, 5, 32);
    QCOMPARE(h.biWidth, 3);
    QCOMPARE(h.biHeight, 5);
    QCOMPARE(h.biBitCount, 32);
    QCOMPARE(dib.RowCount(), 5);
    QCOMPARE(h.biSizeImage, 60u);
    QVERIFY(dib.isBottomUp());
}

void TstAboutSurface::rowOrder_data()
{
    // For height 4 the rows are bottom-up, so memory row 0 is picture row 3; with a negative
    // height memory row 0 stays picture row 0.
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pictureRowOfMemoryRow0");
    QTest::newRow("positive height: bottom-up") << 4 << 3;
    QTest::newRow("negative height: top-down") << -4 << 0;
    QTest::newRow("height -200") << -200 << 0;
}

void TstAboutSurface::rowOrder()
{
    QFETCH(int, height);
    QFETCH(int, pictureRowOfMemoryRow0);
    TFastDIB dib;
    dib.Allocate(2, height, 24);
    // Pure red at column 1 of memory row 0 (bytes blue, green, red).
    dib.Pixels()[3 + 2] = 0xFF;
    const QImage picture = dib.toImage();
    QCOMPARE(picture.size(), QSize(2, std::abs(height)));
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb expected = y == pictureRowOfMemoryRow0 ? qRgb(255, 0, 0) : qRgb(0, 0, 0);
        QCOMPARE(picture.pixel(1, y) & 0xFFFFFF, expected & 0xFFFFFF);
        QCOMPARE(picture.pixel(0, y) & 0xFFFFFF, 0u);
    }
}

// Allocating the same width, height and depth again must keep the pixel pointer, the written byte,
// the font, the text colour and transparent mode.
void TstAboutSurface::sameGeometryChangesNothing()
{
    TFastDIB dib;
    dib.Allocate(40, 30, 24);
    dib.Pixels()[5] = 0x5A;
    dib.UseFont(QStringLiteral("Arial Cyr"), 0, 20, 800, false, false, false);
    // The value is read low byte red, next green, next blue, so 0x00FFFF is red 255, green 255,
    // blue 0, as checked against textColor below.
    dib.UseTextColor(0xFFFF);
    dib.UseTransparentText(true);
    const std::uint8_t *before = dib.Pixels();
    const QFont font = *dib.currentFont();

    dib.Allocate(40, 30, 24);
    QCOMPARE(dib.Pixels(), before);
    QCOMPARE(dib.Pixels()[5], std::uint8_t(0x5A));
    QVERIFY(dib.hasFont());
    QCOMPARE(*dib.currentFont(), font);
    QCOMPARE(dib.textColor(), QColor(255, 255, 0));
    QVERIFY(dib.transparentText());
}

void TstAboutSurface::newGeometryStartsAfresh()
{
    TFastDIB dib;
    dib.Allocate(40, 30, 24);
    std::memset(dib.Pixels(), 0x77, std::size_t(dib.Stride()) * 30);
    dib.UseFont(QStringLiteral("Arial Cyr"), 0, 20, 800, false, false, false);
    dib.UseTextColor(0xFF0000);
    dib.UseTransparentText(true);

    // Only the depth differs, then only the row order: each is a new
    // geometry.
    for (auto [w, h, bits] : {std::tuple{40, 30, 32}, std::tuple{40, -30, 32}}) {
        dib.Allocate(w, h, std::uint8_t(bits));
        QVERIFY(dib.Pixels() != nullptr);
        for (int i = 0; i < dib.Stride() * dib.RowCount(); ++i)
            QCOMPARE(dib.Pixels()[i], std::uint8_t(0));
        QVERIFY(!dib.hasFont());
        QCOMPARE(dib.textColor(), QColor(Qt::black));
        QVERIFY(!dib.transparentText());
        // Memory and settings are dirtied again before the next round, so its checks prove a reset
        // rather than leftovers from the round before.
        std::memset(dib.Pixels(), 0x77, std::size_t(dib.Stride()) * 30);
        dib.UseFont(QStringLiteral("Arial Cyr"), 0, 20, 800, false, false, false);
        dib.UseTextColor(0xFF0000);
        dib.UseTransparentText(true);
    }

    // Text after a new geometry and before the next UseFont still draws,
    // with the default font, in black on white.
    dib.Allocate(60, -30, 24);
    dib.PutText(2, 2, QByteArray("Ab"));
    const QImage picture = dib.toImage();
    QVERIFY(countColour(picture, qRgb(255, 255, 255)) > 0);
    QVERIFY(countColour(picture, qRgb(0, 0, 0)) > 0);
}

// Every row leaves Allocate without pixel memory: zero or negative width, zero height, unsupported
// depths 7 and 0, and a 32-bit size whose rows alone need more than four gigabytes; RowCount still
// gives the absolute height and biWidth the width as passed.
void TstAboutSurface::emptySurfacesDrawNothing_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("rowCount");
    QTest::newRow("0 x 0") << 0 << 0 << 24 << 0;
    QTest::newRow("width 0") << 0 << 300 << 24 << 300;
    QTest::newRow("height 0") << 580 << 0 << 24 << 0;
    QTest::newRow("negative width") << -5 << 10 << 24 << 10;
    QTest::newRow("no such depth") << 10 << 10 << 7 << 10;
    QTest::newRow("depth 0") << 10 << 10 << 0 << 10;
    QTest::newRow("more than 32-bit sizes") << 0x7FFFFFF0 << 0x7FFFFFF0 << 32 << 0x7FFFFFF0;
}

void TstAboutSurface::emptySurfacesDrawNothing()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bits);
    QFETCH(int, rowCount);
    TFastDIB dib;
    // Allocating 40 x 40 first means the empty geometry has to give up memory that existed, not
    // only start without any.
    dib.Allocate(40, 40, 24);
    dib.Allocate(width, height, std::uint8_t(bits));
    QVERIFY(dib.Pixels() == nullptr);
    QCOMPARE(dib.RowCount(), rowCount);
    QCOMPARE(dib.Header().header.biWidth, width);
    QVERIFY(dib.toImage().isNull());

    // Text and blits are harmless and leave the target alone.
    dib.UseFont(QStringLiteral("Arial Cyr"), 0, 20, 800, false, false, false);
    dib.PutText(0, 0, QByteArray("text"));
    QImage target(8, 8, QImage::Format_RGB32);
    target.fill(Qt::green);
    {
        QPainter p(&target);
        dib.BlitTo(p, 0, 0);
    }
    QCOMPARE(countColour(target, qRgb(0, 255, 0)), 64);

    // A later real size brings the memory back.
    dib.Allocate(4, 4, 24);
    QVERIFY(dib.Pixels() != nullptr);
}

// ReleaseResources must drop both the memory and the font; a later PutText then has nothing to
// draw on and toImage stays null.
void TstAboutSurface::releaseClearsPixels()
{
    TFastDIB dib;
    dib.Allocate(10, 10, 24);
    dib.UseFont(QStringLiteral("Arial Cyr"), 0, 20, 800, false, false, false);
    dib.ReleaseResources();
    QVERIFY(dib.Pixels() == nullptr);
    QVERIFY(!dib.hasFont());
    dib.PutText(0, 0, QByteArray("x")); // must not write anywhere
    QVERIFY(dib.toImage().isNull());
}

void TstAboutSurface::textIsUprightInBothRowOrders()
{
    // The same text on a bottom-up and a top-down surface gives the same
    // picture, placed from the top-left corner.
    QImage pictures[2];
    const int heights[2] = {60, -60};
    for (int i = 0; i < 2; ++i) {
        TFastDIB dib;
        dib.Allocate(120, heights[i], 24);
        dib.UseFont(QStringLiteral("Arial Cyr"), 0, 20, 800, false, false, false);
        dib.UseTextColor(0xFFFFFF);
        dib.UseTransparentText(true);
        dib.PutText(10, 5, QByteArray("\xC3\xCB")); // "ГЛ"
        pictures[i] = dib.toImage();
    }
    // The box is measured on the top-down picture: for text at (10, 5) with a 20-pixel cell its
    // top must lie in 5..11, its left in 10..13 and its bottom above row 25, and the bottom-up
    // picture must be identical.
    const QRect box = inkBox(pictures[1], qRgb(0, 0, 0));
    QVERIFY(!box.isEmpty());
    QVERIFY2(box.top() >= 5 && box.top() < 12, qPrintable(QString::number(box.top())));
    QVERIFY(box.left() >= 10 && box.left() < 14);
    QVERIFY(box.bottom() < 5 + 20);
    QCOMPARE(inkBox(pictures[0], qRgb(0, 0, 0)), box);
    QCOMPARE(pictures[0], pictures[1]);

    // "Г" is upright: its top bar is a long run of ink on the first row of
    // ink, while its last row holds only the stem.
    auto inkRun = [&](int y) {
        int n = 0;
        for (int x = box.left(); x < box.left() + box.width() / 2; ++x)
            n += (pictures[0].pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
        return n;
    };
    QVERIFY2(inkRun(box.top() + 1) > 2 * inkRun(box.bottom() - 1),
             qPrintable(QStringLiteral("%1 vs %2").arg(inkRun(box.top() + 1)).arg(inkRun(box.bottom() - 1))));
}

// Colour 0xFF0000 is pure blue in this byte order, so the text is counted as qRgb(0, 0, 255);
// opaque mode must fill the cell with white (more than 50 pixels on black memory), transparent
// mode none.
void TstAboutSurface::textBackgroundMode()
{
    for (bool transparent : {false, true}) {
        TFastDIB dib;
        dib.Allocate(100, 40, 24);
        dib.UseFont(QStringLiteral("Arial Cyr"), 0, 20, 800, false, false, false);
        dib.UseTextColor(0xFF0000);
        dib.UseTransparentText(transparent);
        dib.PutText(5, 5, QByteArray("\xCE\xEA")); // "Ок"
        const QImage picture = dib.toImage();
        const int white = countColour(picture, qRgb(255, 255, 255));
        QVERIFY(countColour(picture, qRgb(0, 0, 255)) > 10);
        if (transparent)
            QCOMPARE(white, 0);
        else
            QVERIFY2(white > 50, qPrintable(QString::number(white))); // the text cell is filled
    }
}

// The top byte is ignored and the rest is read red, green, blue from the low byte up, e.g.
// 0x123456 gives (0x56, 0x34, 0x12).
void TstAboutSurface::textColourIsColorRef_data()
{
    QTest::addColumn<uint>("colorRef");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("cyan") << 0xFFFF00u << QColor(0, 255, 255);
    QTest::newRow("blue") << 0xFF0000u << QColor(0, 0, 255);
    QTest::newRow("yellow") << 0x00FFFFu << QColor(255, 255, 0);
    QTest::newRow("mixed") << 0x123456u << QColor(0x56, 0x34, 0x12);
    QTest::newRow("high byte ignored") << 0xAB0000FFu << QColor(255, 0, 0);
}

void TstAboutSurface::textColourIsColorRef()
{
    QFETCH(uint, colorRef);
    QFETCH(QColor, colour);
    TFastDIB dib;
    // Setting the colour works before any Allocate; it is set again after the allocation because a
    // new geometry resets it to black.
    dib.UseTextColor(colorRef);
    QCOMPARE(dib.textColor(), colour);
    // And it is the colour that lands in the pixels.
    dib.Allocate(80, -40, 24);
    dib.UseFont(QStringLiteral("Arial Cyr"), 0, 30, 800, false, false, false);
    dib.UseTextColor(colorRef);
    dib.UseTransparentText(true);
    dib.PutText(2, 2, QByteArray("\xDE")); // "Ю"
    QVERIFY(countColour(dib.toImage(), colour.rgb()) > 10);
}

void TstAboutSurface::boldCyrillicFaceForArialCyr()
{
    TFastDIB dib;
    // Requesting "Arial Cyr" at weight 800 must resolve to a bold face of an installed family that
    // supports Cyrillic; the family name itself is not checked, and the last check accepts either
    // a sans-serif hint or a name without "Serif".
    dib.UseFont(QStringLiteral("Arial Cyr"), 0, 35, 800, false, false, false);
    QVERIFY(dib.hasFont());
    const QFontInfo info(*dib.currentFont());
    QVERIFY2(info.bold(), qPrintable(info.family()));
    QVERIFY2(QFontDatabase::writingSystems(info.family()).contains(QFontDatabase::Cyrillic),
             qPrintable(info.family()));
    QVERIFY2(info.styleHint() == QFont::SansSerif || !info.family().contains(QLatin1String("Serif")),
             qPrintable(info.family()));
}

void TstAboutSurface::cellHeightSizesTheFont()
{
    // A positive height is the whole cell (ascent + descent); a negative one
    // is the em, so the same number gives a larger font.
    for (int height : {20, 35}) {
        TFastDIB dib;
        dib.UseFont(QStringLiteral("Arial Cyr"), 0, height, 800, false, false, false);
        const QFontMetricsF cell(*dib.currentFont());
        // A positive height must give ascent plus descent within 1.5 pixels of it, e.g. about 20
        // for 20; the negative height must become exactly that pixel size.
        QVERIFY2(qAbs(cell.ascent() + cell.descent() - height) <= 1.5,
                 qPrintable(QString::number(cell.ascent() + cell.descent())));
        dib.UseFont(QStringLiteral("Arial Cyr"), 0, -height, 800, false, false, false);
        QCOMPARE(dib.currentFont()->pixelSize(), height);
    }
}

void TstAboutSurface::blitPaintsThePicture()
{
    TFastDIB dib;
    // A 3 x 2 bottom-up surface blitted at (2, 1): memory row 0 lands on target row 2 and memory
    // row 1 on target row 1, so blue appears at (2, 2), green at (3, 1), and the pixel at (4, 1)
    // stays black from the zeroed memory.
    dib.Allocate(3, 2, 24);                 // bottom-up
    dib.Pixels()[0] = 0xFF;                 // memory row 0, column 0: blue
    dib.Pixels()[dib.Stride() + 3 + 1] = 0xFF; // memory row 1, column 1: green
    QImage target(6, 5, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        dib.BlitTo(p, 2, 1);
    }
    // Picture row 1 (the bottom) is memory row 0.
    QCOMPARE(target.pixel(2, 2) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);
    QCOMPARE(target.pixel(3, 1) & 0xFFFFFF, qRgb(0, 255, 0) & 0xFFFFFF);
    QCOMPARE(target.pixel(4, 1) & 0xFFFFFF, 0u);
    QCOMPARE(target.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu); // outside untouched
    QCOMPARE(target.pixel(2, 3) & 0xFFFFFF, 0xFFFFFFu);
}

QTEST_MAIN(TstAboutSurface)
#include "tst_about_surface.moc"
