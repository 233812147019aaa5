#pragma once
// The real clock: a monotonic clock from program start, the calendar clock,
// and waits that block in the Qt event loop (dispatching the window's
// events) until the next event or the deadline, without spinning.

#include "link/LinkClock.h"

namespace lavron3 {

class QtLinkClock : public LinkClock
{
public:
    double elapsedSeconds() const override;
    qint64 calendarMs() const override;
    void waitForEvents(double deadline) override;
};

} // namespace lavron3
