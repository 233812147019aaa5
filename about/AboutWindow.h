#pragma once
// The about screen's window: a plain top-level window that shows the frames
// composed in its surface.

#include "about/Plasma.h"
#include "about/TFastDIB.h"

#include <QBackingStore>
#include <QWindow>

#include <cstdint>

namespace lavron3 {

class AboutWindow : public QWindow
{
    Q_OBJECT
public:
    // The phases belong to the caller and go on across windows.
    explicit AboutWindow(PlasmaPhases &phases);
    ~AboutWindow() override;

    // Places the outer frame (580 x 450) for the desktop and shows the
    // window with a Win32 show command.
    void open(const QRect &desktop, int showCommand);

    // One frame: a 10 ms pause, the phases move on, the pattern and the
    // texts are composed and put on the window.
    void drawFrame();

    bool closeRequested() const { return m_closeRequested; }
    const TFastDIB &surface() const { return m_surface; }
    std::int64_t framesDrawn() const { return m_frames; }

protected:
    void exposeEvent(QExposeEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void sizeSurface();
    void fitOuterSize();
    void present();

    QBackingStore m_backingStore;
    TFastDIB m_surface;
    const PlasmaTables m_tables;
    PlasmaPhases &m_phases;
    std::int64_t m_frames = 0;
    bool m_closeRequested = false;
};

} // namespace lavron3
