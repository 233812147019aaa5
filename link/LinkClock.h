#pragma once
// Time as the link sees it, and the way it lets the rest of the program run
// while it waits. QtLinkClock is the real one (Qt event loop); tests/support
// has a virtual clock that jumps to each deadline.

#include <QtGlobal>

namespace lavron3 {

class LinkClock
{
public:
    virtual ~LinkClock() = default;

    // Monotonic seconds since the program started.
    virtual double elapsedSeconds() const = 0;
    // The calendar clock in milliseconds (local date and time); the reply
    // time-out of a one-byte read is measured on it.
    virtual qint64 calendarMs() const = 0;
    // Dispatches pending events; when there are none, blocks until the next
    // event arrives or elapsedSeconds() reaches the deadline, whichever comes
    // first. Returns early on an event: callers loop on their own deadline.
    virtual void waitForEvents(double deadline) = 0;
};

} // namespace lavron3
