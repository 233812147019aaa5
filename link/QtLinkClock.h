#pragma once
// The real clock: a monotonic clock from program start, the calendar clock,
// and waits that block in the Qt event loop (dispatching the window's
// events) until the next event or the deadline, without spinning.

#include "link/LinkClock.h"

#include <memory>

namespace lavron3 {

class QtLinkClock : public LinkClock
{
public:
    QtLinkClock();
    ~QtLinkClock() override;
    double elapsedSeconds() const override;
    qint64 calendarMs() const override;
    void waitForEvents(double deadline) override;

private:
    // Where the system has one, a timer of nanosecond precision that the
    // event loop watches: a wait then wakes once, at its deadline.
    struct Waker;
    std::unique_ptr<Waker> m_waker;
};

} // namespace lavron3
