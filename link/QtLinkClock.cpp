#include "QtLinkClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_LINUX
struct QtLinkClock::Waker
{
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    Waker()
    {
        fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0)
            return;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
            quint64 expirations;
            [[maybe_unused]] const ssize_t n = ::read(fd, &expirations, sizeof expirations);
        });
    }
    ~Waker()
    {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
    // Arms the timer for `left` seconds from now.
    bool arm(double left)
    {
        if (fd < 0)
            return false;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const qint64 ns = qint64(now.tv_nsec) + qint64(std::ceil(left * 1e9));
        itimerspec its{};
        its.it_value.tv_sec = now.tv_sec + time_t(ns / 1'000'000'000);
        its.it_value.tv_nsec = long(ns % 1'000'000'000);
        return ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &its, nullptr) == 0;
    }
};
#else
struct QtLinkClock::Waker
{
    bool arm(double) { return false; }
};
#endif

QtLinkClock::QtLinkClock() = default;
QtLinkClock::~QtLinkClock() = default;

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
    // One wake-up, at the deadline itself: every extra wake-up is one more
    // chance for a busy machine to be late with it.
    if (QCoreApplication::instance()) {
        if (!m_waker)
            m_waker = std::make_unique<Waker>();
        if (m_waker->arm(left)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            return;
        }
    }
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
