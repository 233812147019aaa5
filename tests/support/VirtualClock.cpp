/*
 * Keeps time in whole microseconds and pending actions in a multimap by due microsecond; runDue
 * fires those due, and waitForEvents runs them or jumps to the earlier of the next action and the
 * deadline.
 */
#include "VirtualClock.h"

#include <cmath>

namespace lavron3::testing {

qint64 VirtualClock::toUs(double t)
{
    // Rounded up, so that the time reached is never short of t.
    qint64 us = qint64(std::ceil(t * 1e6 - 1e-6));
    // The 1e-6 slack stops a product landing a hair above an integer from gaining a microsecond;
    // this check adds one back if the result fell short of t.
    if (double(us) / 1e6 < t)
        ++us;
    return us;
}

void VirtualClock::at(double t, std::function<void()> action)
{
    m_actions.emplace(toUs(t), std::move(action));
}

int VirtualClock::runDue()
{
    int ran = 0;
    while (!m_actions.empty() && m_actions.begin()->first <= m_us) {
        // Removed before running, so an action that schedules another one due now is run by this
        // same loop.
        auto action = std::move(m_actions.begin()->second);
        m_actions.erase(m_actions.begin());
        action();
        ++ran;
    }
    return ran;
}

void VirtualClock::advanceTo(double t)
{
    m_us = std::max(m_us, toUs(t));
}

void VirtualClock::waitForEvents(double deadline)
{
    ++m_waits;
    if (runDue() > 0)
        return;
    const qint64 end = toUs(deadline);
    if (!m_actions.empty() && m_actions.begin()->first <= end) {
        m_us = std::max(m_us, m_actions.begin()->first);
        runDue();
        return;
    }
    m_us = std::max(m_us, end);
}

} // namespace lavron3::testing
