#pragma once
// A clock for tests: time stands still until the code under test waits, and
// then jumps straight to its deadline, or to the next scheduled action (a
// simulated user's click, a key touched to the reader) when that comes
// first. A whole programming exchange runs in milliseconds of real time.

#include "link/LinkClock.h"

#include <QtGlobal>

#include <functional>
#include <map>

namespace lavron3::testing {

class VirtualClock : public LinkClock
{
public:
    double elapsedSeconds() const override { return double(m_us) / 1e6; }
    qint64 calendarMs() const override { return m_calendarBaseMs + m_us / 1000; }
    void waitForEvents(double deadline) override;

    // The event pump: runs every action that is due now.
    // Returns the number of actions run.
    int runDue();
    // Schedules an action at virtual time t (seconds) or dt from now.
    void at(double t, std::function<void()> action);
    void after(double dt, std::function<void()> action) { at(elapsedSeconds() + dt, std::move(action)); }
    bool hasPending() const { return !m_actions.empty(); }

    // Moves time forward (never back); used by the fake port while a read
    // blocks. Due actions do not run until the next pump.
    void advanceTo(double t);
    void advanceBy(double dt) { advanceTo(elapsedSeconds() + dt); }
    // Steps the calendar clock alone (the monotonic clock is unaffected).
    void stepCalendar(qint64 ms) { m_calendarBaseMs += ms; }

    // How often the code under test blocked (waitForEvents calls).
    int waitCount() const { return m_waits; }

private:
    static qint64 toUs(double t);

    qint64 m_us = 0;
    qint64 m_calendarBaseMs = 1'700'000'000'000;
    std::multimap<qint64, std::function<void()>> m_actions;
    int m_waits = 0;
};

} // namespace lavron3::testing
