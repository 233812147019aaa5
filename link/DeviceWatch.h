#pragma once
// An adapter plugged in after the port failed to open: while the ComPort
// field is red, a look every interval at whether the number's device is
// there (PortDirectory::isAvailable: one stat where the number is bound);
// when it appears, having been absent, the link is restarted once, as a
// port change restarts it. Nothing is shown while nothing is there. A
// device that is there but fails to open (no permission) restarts nothing
// until it has gone and come back.

#include <QObject>
#include <QTimer>

#include <functional>

namespace lavron3 {

class PanelLink;

class DeviceWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 1500;

    // restart: what a port change does (the programmer's ComPortChange).
    DeviceWatch(PanelLink &link, std::function<void()> restart, QObject *parent = nullptr);

    // After each start-up on `number`: watches while that start-up left
    // the port failed, and stops otherwise.
    void watch(int number);
    void stop() { m_timer.stop(); }
    bool watching() const { return m_timer.isActive(); }
    int number() const { return m_number; }

    void setInterval(int ms) { m_timer.setInterval(ms); }
    int interval() const { return m_timer.interval(); }

    // One look (what the timer runs).
    void check();

private:
    PanelLink &m_link;
    std::function<void()> m_restart;
    QTimer m_timer;
    int m_number = 0;
    bool m_wasThere = false;
};

} // namespace lavron3
