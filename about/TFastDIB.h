#pragma once
// TFastDIB: an off-screen device-independent bitmap. The caller writes pixel
// bytes straight into its memory; texts are drawn into the same memory
// through QPainter; BlitTo copies the whole picture onto a paint device in
// one go.
//
// Geometry follows the Windows DIB rules: rows are padded to a multiple of
// four bytes, a positive height stores the rows bottom-up (row 0 of the
// memory is the bottom row of the picture) and a negative height top-down.
// Text and blits always use picture orientation: (0, 0) is the top-left
// corner whatever the row order.

#include <QColor>
#include <QFont>
#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QByteArray;
class QPainter;

namespace lavron3 {

// The 40-byte BITMAPINFOHEADER, field for field.
struct BitmapInfoHeader
{
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// Header plus a colour table of 256 RGBQUAD entries (0x00RRGGBB as stored
// little-endian: blue, green, red, 0). The table is only used to show 1, 4
// and 8 bits-per-pixel surfaces.
struct BitmapInfo
{
    BitmapInfoHeader header;
    std::array<std::uint32_t, 256> colors{};
};
static_assert(sizeof(BitmapInfo) == 1064);

// A text colour as 0x00BBGGRR: 0xFFFF00 is cyan, 0xFF0000 blue, 0xFFFF yellow.
using ColorRef = std::uint32_t;
QColor ColorFromColorRef(ColorRef color);

struct StrideInfo
{
    std::int32_t stride = 0;  // bytes from one row to the next, a multiple of 4
    std::int32_t rowTail = 0; // padding bytes after a row's last pixel
};
// Stride = ((width * bitsPerPixel + 31) div 32) * 4,
// RowTail = Stride - ceil(width * bitsPerPixel / 8).
// A width of 0 or less, or a row too long for 32-bit sizes, gives {0, 0}.
StrideInfo ComputeStride(std::int32_t width, std::uint8_t bitsPerPixel);

class TFastDIB
{
public:
    TFastDIB();
    ~TFastDIB();
    TFastDIB(const TFastDIB &) = delete;
    TFastDIB &operator=(const TFastDIB &) = delete;

    // Gives the surface its geometry and a fresh, zero-filled buffer. The
    // same width, height and depth as before changes nothing at all: pixels,
    // font and text attributes stay. Any other geometry releases the pixels
    // and the font and resets the text attributes (black, opaque).
    //
    // Pixel memory is made for 1, 4, 8, 16, 24 and 32 bits per pixel and a
    // non-empty size only; otherwise (and when memory runs out) Pixels() is
    // null while the geometry is still recorded, and nothing is drawn.
    void Allocate(std::int32_t width, std::int32_t height, std::uint8_t bitsPerPixel);

    // Pixel access. Row r starts at Pixels() + r * Stride().
    std::uint8_t *Pixels() { return m_pixels.get(); }
    const std::uint8_t *Pixels() const { return m_pixels.get(); }
    std::int32_t Stride() const { return m_stride; }
    std::int32_t RowTail() const { return m_rowTail; }
    std::int32_t RowCount() const { return m_rowCount; }
    std::int32_t width() const { return m_info.header.biWidth; }
    std::uint16_t bitCount() const { return m_info.header.biBitCount; }
    bool isBottomUp() const { return m_info.header.biHeight > 0; }
    const BitmapInfo &Header() const { return m_info; }
    std::array<std::uint32_t, 256> &colorTable() { return m_info.colors; }

    // Text attributes. The face name is tried first and the closest bold
    // sans faces with Cyrillic follow it, so "Arial Cyr" lands on Arial or
    // a metric twin. A positive height is the character cell height
    // (ascent + descent) in pixels, a negative one the em height; width 0
    // keeps the face's own proportions; weight is on the 0..1000 scale.
    // Fonts need a QGuiApplication.
    void UseFont(const QString &faceName, std::int32_t width, std::int32_t height,
                 std::int32_t weight, bool italic, bool underline, bool strikeOut);
    void UseTextColor(ColorRef color);
    void UseTransparentText(bool on);

    bool hasFont() const { return m_font.has_value(); }
    std::optional<QFont> currentFont() const { return m_font; }
    QColor textColor() const { return m_textColor; }
    bool transparentText() const { return m_transparent; }

    // Draws single-byte Windows-1251 text with its top-left corner at
    // (x, y). Drawn on 16, 24 and 32 bits-per-pixel surfaces; palette
    // depths and surfaces without pixel memory draw nothing.
    void PutText(std::int32_t x, std::int32_t y, const QByteArray &text);

    // Paints the whole surface with its top-left corner at (x, y).
    void BlitTo(QPainter &target, std::int32_t x, std::int32_t y) const;

    // The picture in window orientation, as a copy (null without pixels).
    QImage toImage() const;

    // Releases pixels and font; Pixels() is null afterwards.
    void ReleaseResources();

private:
    void makeView();

    BitmapInfo m_info;
    std::int32_t m_stride = 0;
    std::int32_t m_rowCount = 0;
    std::int32_t m_rowTail = 0;
    std::unique_ptr<std::uint8_t[]> m_pixels;
    QImage m_view; // over m_pixels, memory order (row 0 first); null when not paintable
    std::optional<QFont> m_font;
    QColor m_textColor = Qt::black;
    bool m_transparent = false;
};

} // namespace lavron3
