#include "Programmer.h"

#include "ui/FormDatabase.h"
#include "db/TSimpleIniFile.h"
#include "model/Version.h"

namespace lavron3 {

QString ProgramTitle()
{
    return QString::asprintf("Программатор ЛАВРОН-3  V%2.2d.%2.2d.%2.2d", kVersionMajor, kVersionMinor, kVersionPatch);
}

Programmer::Programmer(FormState &form, LinkHost &host, LinkClock &clock, const PanelLink::PortFactory &ports,
                       const QString &appDir, QObject *parent)
    : QObject(parent),
      m_form(form),
      m_host(host),
      m_appDir(appDir),
      m_link(form, host, clock, ports, appDir),
      m_exchanges(form, m_link),
      m_journal(ObjectDatabasePath(appDir), PortNumber::Stored, form.objectListCache()),
      m_deviceWatch(m_link, [this] { ComPortChange(); })
{
    m_exchanges.setRecorder(&m_journal);
    // A port change that came in during an exchange runs once it has ended.
    connect(&m_link, &PanelLink::exchangeEnded, this, [this] {
        if (m_portChangePending && !m_link.ending())
            ComPortChange();
    }, Qt::QueuedConnection);
}

QString Programmer::databasePath() const
{
    return ObjectDatabasePath(m_appDir);
}

void Programmer::FormCreate(Sender sender)
{
    try {
        runFormCreate(sender);
    } catch (const IniError &e) {
        // A failed step ends the sequence; the window keeps the state reached.
        m_host.showEngineError(e.message());
    }
}

void Programmer::runFormCreate(Sender sender)
{
    Settings &s = m_form.settings();
    m_form.setTitle(ProgramTitle());                                   // 1
    m_form.settings().selectStartEvents();                                            // 2, 3
    m_form.keyTable().clearSlots();                                      // 4
    m_form.WithoutLockClick(Sender::None);                             // 5
    // 6: AppDir is fixed at construction.
    m_link.clearExchangeLog();                                        // 7
    m_form.setDeleteAllCaption(QStringLiteral("Стереть\rвсе"));        // 8
    if (sender == Sender::ComPort) {
        // After a port change the list shows what the table now holds, and
        // the device buttons get another chance with the new port.
        for (int i = 0; i < kSlotCount; ++i)
            m_form.ShowKeySlot(i);
        m_form.setProgrammingEnabled(true);
        m_form.setRestoreFromDeviceEnabled(true);
    }
    LoadObjectList(m_form, databasePath());                            // 9
    const int stored = ReadStoredPort(databasePath());                 // 10
    int port = stored;
    if (sender != Sender::ComPort) {                                   // 11
        s.setValue(Spin::ComPort, stored);
        if (!m_comPortAttached) {
            m_comPortAttached = true;
            connect(&s, &Settings::spinChanged, this, [this](Spin sp) {
                if (sp == Spin::ComPort)
                    ComPortChange();
            });
        }
    } else {
        port = s.value(Spin::ComPort);
    }
    m_link.StartLink(port);                                            // 12, 13
    // A port that failed: its adapter may be plugged in later.
    m_deviceWatch.watch(port);
}

void Programmer::ComPortChange()
{
    if (m_link.ending())
        return;
    if (m_link.exchangeRunning()) {
        // Never close the port under a running exchange.
        m_portChangePending = true;
        return;
    }
    m_portChangePending = false;
    m_deviceWatch.stop();
    m_form.setTimerEnabled(false);
    m_link.closePort();
    FormCreate(Sender::ComPort);
}

void Programmer::RestoreClick()
{
    try {
        lavron3::RestoreClick(m_form, databasePath());
    } catch (const ObjectNameError &e) {
        // A refused name is shown as every refusal of a name is.
        m_host.showError(e.message());
    } catch (const IniError &e) {
        m_host.showEngineError(e.message());
    }
}

} // namespace lavron3
