#include "QtLinkClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

namespace lavron3 {

namespace {
// Started when the program loads, before the window exists.
const QElapsedTimer &programClock()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
[[maybe_unused]] const QElapsedTimer &startedAtLoad = programClock();
} // namespace

double QtLinkClock::elapsedSeconds() const
{
    return double(programClock().nsecsElapsed()) / 1e9;
}

qint64 QtLinkClock::calendarMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

void QtLinkClock::waitForEvents(double deadline)
{
    const double left = deadline - elapsedSeconds();
    if (left <= 0)
        return;
    const int wholeMs = int(std::floor(left * 1000));
    if (wholeMs < 1 || !QCoreApplication::instance()) {
        // Less than a millisecond to go: the event loop's timers cannot
        // express it, so sleep it off (a sub-millisecond sleep, not a spin).
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.001)));
        return;
    }
    // The timer wakes the loop a whole millisecond count before the deadline
    // at the latest; the caller comes back for the rest.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(wholeMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace lavron3
