#include "DeviceWatch.h"

#include "link/LinkLogging.h"
#include "link/PanelLink.h"

namespace lavron3 {

DeviceWatch::DeviceWatch(PanelLink &link, std::function<void()> restart, QObject *parent)
    : QObject(parent), m_link(link), m_restart(std::move(restart))
{
    m_timer.setInterval(kDefaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &DeviceWatch::check);
}

void DeviceWatch::watch(int number)
{
    m_number = number;
    if (number <= 0 || !m_link.portFailed()) {
        m_timer.stop();
        return;
    }
    // What is there now is no news: only a device that comes is.
    m_wasThere = m_link.ports().isAvailable(number);
    m_timer.start();
}

void DeviceWatch::check()
{
    if (m_link.ending() || !m_link.portFailed()) {
        m_timer.stop();
        return;
    }
    if (m_link.exchangeRunning())
        return;   // a start-up or an exchange is running: look next time
    const bool there = m_link.ports().isAvailable(m_number);
    if (there && !m_wasThere) {
        qCDebug(lcLink) << "the device of COM" << m_number << "has appeared: restarting the link";
        m_timer.stop();
        m_wasThere = true;
        m_restart();
        return;
    }
    m_wasThere = there;
}

} // namespace lavron3
