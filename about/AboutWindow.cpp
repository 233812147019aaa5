#include "AboutWindow.h"

#include "about/AboutFrame.h"
#include "about/AboutScreen.h"

#include <QCloseEvent>
#include <QExposeEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>

namespace lavron3 {

namespace {
constexpr int kOuterWidth = 580;
constexpr int kOuterHeight = 450;
} // namespace

QPoint AboutWindowOrigin(const QRect &desktop)
{
    // Right and bottom edges of the virtual desktop; the left and top edges
    // play no part. Computed in 64 bits so that no edge can overflow, then
    // divided with truncation toward zero.
    const std::int64_t right = std::int64_t(desktop.x()) + desktop.width();
    const std::int64_t bottom = std::int64_t(desktop.y()) + desktop.height();
    return QPoint(int((right - kOuterWidth) / 2), int((bottom - kOuterHeight) / 2));
}

AboutWindow::AboutWindow(PlasmaPhases &phases)
    : m_backingStore(this), m_tables(BuildPlasmaTables()), m_phases(phases)
{
    setSurfaceType(QSurface::RasterSurface);
    setTitle(QStringLiteral("About \"Drelko\""));
    // Caption, system menu, maximise and close; no minimise button. The
    // frame stays sizeable.
    setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
             | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
             | Qt::WindowCloseButtonHint);
    resize(kOuterWidth, kOuterHeight);
    connect(this, &QWindow::windowStateChanged, this, [this] { sizeSurface(); });
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::open(const QRect &desktop, int showCommand)
{
    const QPoint origin = AboutWindowOrigin(desktop);
    create();
    fitOuterSize();
    setFramePosition(origin);
    switch (showCommand) {
    case 2: case 6: case 7: case 11:
        showMinimized();
        break;
    case 3:
        showMaximized();
        break;
    default:
        showNormal();
        break;
    }
    // Some platforms tell the frame only once the window is shown: fit the
    // outer size again and put the frame back where it belongs (a resize
    // may have moved a window that hangs off the left or top edge).
    if (!(windowStates() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        && (frameGeometry().size() != QSize(kOuterWidth, kOuterHeight)
            || frameGeometry().topLeft() != origin)) {
        fitOuterSize();
        setFramePosition(origin);
    }
    sizeSurface();
}

void AboutWindow::fitOuterSize()
{
    const QMargins m = frameMargins();
    resize(std::max(1, kOuterWidth - m.left() - m.right()),
           std::max(1, kOuterHeight - m.top() - m.bottom()));
}

void AboutWindow::sizeSurface()
{
    // A minimised window has no client area to draw into.
    if (windowStates() & Qt::WindowMinimized)
        m_surface.Allocate(0, 0, 24);
    else
        m_surface.Allocate(width(), height(), 24);
    m_surface.UseTransparentText(true);
}

void AboutWindow::resizeEvent(QResizeEvent *event)
{
    m_backingStore.resize(event->size());
    sizeSurface();
}

void AboutWindow::exposeEvent(QExposeEvent *)
{
    present();
}

void AboutWindow::closeEvent(QCloseEvent *event)
{
    // The screen's loop sees the request and ends; the window itself goes
    // away with the screen.
    m_closeRequested = true;
    event->accept();
}

void AboutWindow::drawFrame()
{
    QThread::msleep(10);
    m_phases.advance();
    ComposeAboutFrame(m_surface, m_tables, m_phases);
    ++m_frames;
    present();
}

void AboutWindow::present()
{
    if (!isExposed())
        return;
    const QRect rect(QPoint(0, 0), size());
    if (m_backingStore.size() != size())
        m_backingStore.resize(size());
    m_backingStore.beginPaint(rect);
    {
        QPainter painter(m_backingStore.paintDevice());
        const QRect covered(0, 0, m_surface.Pixels() ? m_surface.width() : 0,
                            m_surface.Pixels() ? m_surface.RowCount() : 0);
        // Whatever the surface does not cover (no memory, or a resize still
        // on its way) is painted black rather than left undefined.
        const QRegion rest = QRegion(rect).subtracted(covered);
        for (const QRect &r : rest)
            painter.fillRect(r, Qt::black);
        m_surface.BlitTo(painter, 0, 0);
    }
    m_backingStore.endPaint();
    m_backingStore.flush(rect);
}

} // namespace lavron3
