/*
 * Implements a device-independent-bitmap-like surface: pixel memory in BMP layout, with rows
 * padded to four bytes and described by a BitmapInfoHeader. Allocate sizes the memory and wraps it
 * in a QImage view that does not own it. PutText and BlitTo draw through that view. A bottom-up
 * surface stores the picture's last row first. PutText then goes through a temporary top-down
 * band, and toImage mirrors the copy so that callers always see row 0 at the top. Font, text
 * colour and transparency are kept per surface, and Allocate resets them.
 */
#include "TFastDIB.h"

#include "model/Cp1251.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <vector>
#include <cstdlib>
#include <limits>
#include <new>

namespace lavron3 {

namespace {

bool hasPixelFormat(std::uint8_t bits)
{
    switch (bits) {
    // Only these depths get memory; any other depth leaves the surface without pixels.
    case 1: case 4: case 8: case 16: case 24: case 32:
        return true;
    default:
        return false;
    }
}

QImage::Format viewFormat(std::uint8_t bits)
{
    switch (bits) {
    case 1: return QImage::Format_Mono;       // most significant bit first, as in a DIB
    case 8: return QImage::Format_Indexed8;
    case 16: return QImage::Format_RGB555;    // BI_RGB 16 bit: x1r5g5b5
    case 24: return QImage::Format_BGR888;    // blue, green, red
    case 32: return QImage::Format_RGB32;     // blue, green, red, unused
    // 4-bit memory gets no view; toImage unpacks it instead.
    default: return QImage::Format_Invalid;   // 4 bit has no QImage format
    }
}

QList<QRgb> rgbTable(const BitmapInfo &info, int count)
{
    QList<QRgb> table;
    table.reserve(count);
    // Each table entry is read as 0xRRGGBB: red from bits 16..23 and blue from the low byte.
    for (int i = 0; i < count; ++i)
        table.append(qRgb(int(info.colors[i] >> 16) & 0xFF, int(info.colors[i] >> 8) & 0xFF,
                          int(info.colors[i]) & 0xFF));
    return table;
}

} // namespace

QColor ColorFromColorRef(ColorRef color)
{
    // The low byte is red, then green, then blue; for example, 0xFF0000 is pure blue.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

StrideInfo ComputeStride(std::int32_t width, std::uint8_t bitsPerPixel)
{
    if (width <= 0)
        return {};
    // Widened to 64 bits so that a large width times 32 bits cannot overflow.
    const std::int64_t bits = std::int64_t(width) * bitsPerPixel;
    // Rounds the row up to whole 32-bit words, in bytes; for width 3 at 24 bits, 72 bits gives a
    // stride of 12, 9 used bytes and a tail of 3.
    const std::int64_t stride = (bits + 31) / 32 * 4;
    // A row too long for a 32-bit stride yields an empty result.
    if (stride > std::numeric_limits<std::int32_t>::max())
        return {};
    const std::int64_t used = (bits + 7) / 8;
    return {std::int32_t(stride), std::int32_t(stride - used)};
}

TFastDIB::TFastDIB()
{
    m_info.header.biSize = 40;
    m_info.header.biPlanes = 1;
}

TFastDIB::~TFastDIB()
{
    ReleaseResources();
}

void TFastDIB::Allocate(std::int32_t width, std::int32_t height, std::uint8_t bitsPerPixel)
{
    BitmapInfoHeader &h = m_info.header;
    // Same size and depth keep the memory, its contents and the text attributes, so a repeated
    // call with unchanged values costs nothing.
    if (width == h.biWidth && height == h.biHeight && bitsPerPixel == h.biBitCount)
        return;

    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = bitsPerPixel;
    h.biCompression = 0;
    // Done in 64 bits because negating INT32_MIN overflows int32; the row count is then clamped to
    // INT32_MAX.
    const std::int64_t rows = std::llabs(std::int64_t(height));
    m_rowCount = std::int32_t(std::min<std::int64_t>(rows, std::numeric_limits<std::int32_t>::max()));

    const StrideInfo s = ComputeStride(width, bitsPerPixel);
    m_stride = s.stride;
    m_rowTail = s.rowTail;
    std::int64_t size = std::int64_t(m_rowCount) * m_stride;
    // A picture that 32-bit sizes cannot describe gets no memory.
    if (size > std::numeric_limits<std::int32_t>::max())
        size = 0;
    h.biSizeImage = std::uint32_t(size);

    // Also drops the chosen font, so UseFont must be called again after every real reallocation.
    ReleaseResources();
    // A fresh surface starts with the default text attributes.
    m_textColor = Qt::black;
    m_transparent = false;

    if (size > 0 && hasPixelFormat(bitsPerPixel)) {
        // With nothrow, a failed allocation leaves m_pixels null and makeView returns early; the
        // trailing () zero-fills the memory.
        m_pixels.reset(new (std::nothrow) std::uint8_t[std::size_t(size)]());
        makeView();
    }
}

void TFastDIB::makeView()
{
    const QImage::Format format = viewFormat(std::uint8_t(m_info.header.biBitCount));
    if (!m_pixels || format == QImage::Format_Invalid)
        return;
    // The view borrows m_pixels and must never outlive it.
    m_view = QImage(m_pixels.get(), width(), m_rowCount, m_stride, format);
}

void TFastDIB::ReleaseResources()
{
    // The view is cleared before the memory it points into is freed.
    m_view = QImage();
    m_pixels.reset();
    m_font.reset();
}

void TFastDIB::UseFont(const QString &faceName, std::int32_t width, std::int32_t height,
                       std::int32_t weight, bool italic, bool underline, bool strikeOut)
{
    QFont font;
    // The named face first, then Arial and its metric twin, then the widest
    // Cyrillic sans that Debian installs.
    font.setFamilies({faceName, QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    // Zero or negative weights mean normal, and weights above 1000 are clamped.
    font.setWeight(weight <= 0 ? QFont::Normal : QFont::Weight(std::min(weight, 1000)));
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeOut);

    if (height < 0) {
        // A negative height is an em size in pixels; INT32_MIN cannot be negated, so it becomes 1.
        font.setPixelSize(height == std::numeric_limits<std::int32_t>::min() ? 1 : -height);
    } else {
        // A positive height is scaled so that ascent plus descent match the cell; for cell 35
        // measuring 40, the pixel size becomes round(35 * 35 / 40) = 31.
        const int cell = height == 0 ? 16 : height;
        // A cell height counts ascent and descent; Qt sizes by the em.
        font.setPixelSize(cell);
        const qreal measured = QFontMetricsF(font).ascent() + QFontMetricsF(font).descent();
        if (measured > 0)
            font.setPixelSize(std::max(1, int(std::lround(cell * qreal(cell) / measured))));
    }
    if (width > 0) {
        // A positive width becomes a stretch percentage; a width of 12 against an average of 10
        // gives 120.
        const qreal average = QFontMetricsF(font).averageCharWidth();
        if (average > 0)
            font.setStretch(std::clamp(int(std::lround(100.0 * width / average)), 1, 4000));
    }
    m_font = font;
}

void TFastDIB::UseTextColor(ColorRef color)
{
    m_textColor = ColorFromColorRef(color);
}

void TFastDIB::UseTransparentText(bool on)
{
    m_transparent = on;
}

void TFastDIB::PutText(std::int32_t x, std::int32_t y, const QByteArray &text)
{
    // Nothing is drawn without a view, on 1-bit or 8-bit views, or for empty text.
    if (m_view.isNull() || m_view.format() == QImage::Format_Mono
        || m_view.format() == QImage::Format_Indexed8 || text.isEmpty())
        return;

    // With no UseFont since the last Allocate, the application font is used at 16 pixels.
    QFont font = m_font.value_or(QGuiApplication::font());
    if (!m_font)
        font.setPixelSize(16);
    // The bytes are converted to a QString through FromCp1251.
    const QString string = FromCp1251(text);
    const QFontMetricsF metrics(font, &m_view);
    // y is the top of the text cell; the baseline lies one ascent below it.
    const QPointF baseline(x, y + metrics.ascent());

    auto draw = [&](QImage &target, qreal shiftY) {
        QPainter painter(&target);
        painter.translate(0, shiftY);
        painter.setFont(font);
        painter.setPen(m_textColor);
        // In opaque mode the glyphs' background is filled with white.
        painter.setBackgroundMode(m_transparent ? Qt::TransparentMode : Qt::OpaqueMode);
        painter.setBackground(Qt::white);
        painter.drawText(baseline, string);
    };

    if (!isBottomUp()) {
        draw(m_view, 0);
        return;
    }

    // Bottom-up memory: the rows that the text can touch are copied into a
    // top-down band, the text is drawn there exactly as on a top-down
    // surface, and the band goes back row by row.
    const QRectF cell(0, -metrics.ascent(), metrics.horizontalAdvance(string), metrics.height());
    // The glyph bounds are merged with the full cell so that the band covers both the ink and any
    // opaque background.
    const QRectF ink = metrics.boundingRect(string).united(cell).translated(baseline);
    // A two-row margin absorbs rounding, and the band is clamped to the existing rows.
    const std::int64_t top = std::max<std::int64_t>(0, std::int64_t(std::floor(ink.top())) - 2);
    const std::int64_t bottom = std::min<std::int64_t>(m_rowCount, std::int64_t(std::ceil(ink.bottom())) + 2);
    if (top >= bottom)
        return;
    const auto rows = std::int32_t(bottom - top);
    std::vector<std::uint8_t> band(std::size_t(rows) * std::size_t(m_stride));
    auto memoryRow = [this](std::int64_t pictureRow) {
        // Picture row r lives at memory row rowCount - 1 - r; with 450 rows, picture row 0 is
        // memory row 449.
        return m_pixels.get() + std::ptrdiff_t(m_rowCount - 1 - pictureRow) * m_stride;
    };
    for (std::int32_t r = 0; r < rows; ++r)
        std::memcpy(band.data() + std::size_t(r) * m_stride, memoryRow(top + r), std::size_t(m_stride));
    // The band has the same width, stride and format as the view, so its rows copy back byte for
    // byte.
    QImage bandImage(band.data(), width(), rows, m_stride, m_view.format());
    // Shifting by -top lets the baseline keep its picture coordinates inside the band.
    draw(bandImage, -qreal(top));
    for (std::int32_t r = 0; r < rows; ++r)
        std::memcpy(memoryRow(top + r), band.data() + std::size_t(r) * m_stride, std::size_t(m_stride));
}

QImage TFastDIB::toImage() const
{
    if (!m_pixels)
        return {};
    QImage image;
    // Each byte holds two pixels, high nibble first; byte 0xA3 gives 10 at even x and 3 at odd x.
    if (m_info.header.biBitCount == 4) {
        image = QImage(width(), m_rowCount, QImage::Format_Indexed8);
        image.setColorTable(rgbTable(m_info, 16));
        for (std::int32_t r = 0; r < m_rowCount; ++r) {
            const std::uint8_t *src = m_pixels.get() + std::ptrdiff_t(r) * m_stride;
            uchar *dst = image.scanLine(r);
            for (std::int32_t x = 0; x < width(); ++x)
                dst[x] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
        }
    } else if (!m_view.isNull()) {
        // The copy detaches the image from the pixel memory; indexed formats take their colours
        // from m_info.
        image = m_view.copy();
        if (m_info.header.biBitCount == 1)
            image.setColorTable(rgbTable(m_info, 2));
        else if (m_info.header.biBitCount == 8)
            image.setColorTable(rgbTable(m_info, 256));
    }
    // Mirrored vertically so that the returned image has its top row first.
    if (isBottomUp() && !image.isNull())
        image.mirror(false, true);
    return image;
}

void TFastDIB::BlitTo(QPainter &target, std::int32_t x, std::int32_t y) const
{
    if (!m_pixels)
        return;
    // A top-down view at 16 bits or more is drawn directly; every other case goes through a
    // converted copy.
    if (!isBottomUp() && m_info.header.biBitCount >= 16 && !m_view.isNull())
        target.drawImage(QPoint(x, y), m_view);
    else
        target.drawImage(QPoint(x, y), toImage());
}

} // namespace lavron3
