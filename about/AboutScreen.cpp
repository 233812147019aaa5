#include "AboutScreen.h"

#include "about/AboutWindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>

#include <memory>

namespace lavron3 {

namespace {

// Process-wide state of the screen.
bool s_open = false;
PlasmaPhases s_phases;
QPointer<AboutWindow> s_window;
std::int64_t s_lastFrames = 0;

} // namespace

bool IsAboutScreenOpen()
{
    return s_open;
}

bool CloseAboutScreen()
{
    if (!s_window)
        return false;
    s_window->close();
    return true;
}

AboutPhaseState AboutPhases()
{
    return {s_phases.cosPhase, s_phases.sinPhase};
}

std::int64_t AboutFramesDrawn()
{
    return s_window ? s_window->framesDrawn() : s_lastFrames;
}

int RunAboutScreen(int showCommand, const QRect &desktop)
{
    if (s_open)
        return 0;
    // Without a GUI application there is no window to open.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return 0;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return 0;

    // Open from here on, so that nothing dispatched while the window is
    // being shown can start a second screen.
    s_open = true;
    struct Reset
    {
        ~Reset()
        {
            s_open = false;
        }
    } reset;

    auto window = std::make_unique<AboutWindow>(s_phases);
    s_window = window.get();
    s_lastFrames = 0;
    window->open(desktop, showCommand);

    // Every pending event of the thread is dispatched (the main window's
    // included); when none is waiting, a frame is drawn.
    while (!window->closeRequested()) {
        if (dispatcher->processEvents(QEventLoop::AllEvents))
            continue;
        if (window->closeRequested())
            break;
        window->drawFrame();
    }

    s_lastFrames = window->framesDrawn();
    s_window = nullptr;
    window.reset();
    return 0;
}

} // namespace lavron3
