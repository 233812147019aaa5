#pragma once
// The programmer's handlers without widgets: start-up (FormCreate), the port
// change, the restore from the database, and the three exchanges. The
// window forwards its events here; tests drive it directly.

#include "link/DeviceWatch.h"
#include "link/Exchanges.h"
#include "link/PanelLink.h"
#include "ui/FormState.h"
#include "record/JournalRecorder.h"

#include <QObject>
#include <QString>

namespace lavron3 {

QString ProgramTitle();   // "Программатор ЛАВРОН-3  V02.01.04"

class Programmer : public QObject
{
    Q_OBJECT
public:
    Programmer(FormState &form, LinkHost &host, LinkClock &clock, const PanelLink::PortFactory &ports,
               const QString &appDir, QObject *parent = nullptr);

    FormState &form() { return m_form; }
    PanelLink &link() { return m_link; }
    Exchanges &exchanges() { return m_exchanges; }
    const QString &AppDir() const { return m_appDir; }
    // The journal of every programming, beside the database.
    JournalRecorder &journal() { return m_journal; }
    QString databasePath() const;

    // The start-up sequence. With Sender::ComPort it runs again after a
    // port change and uses the number now in the field.
    void FormCreate(Sender sender = Sender::None);
    // A change of the ComPort field: poll off, port closed, start-up again.
    // While an exchange runs, the change waits until it has ended.
    void ComPortChange();
    bool portChangePending() const { return m_portChangePending; }
    // While ComPort is red: the device of its number appearing restarts
    // the link once, as a port change does.
    DeviceWatch &deviceWatch() { return m_deviceWatch; }

    void RestoreClick();
    void ProgrammingClick() { m_exchanges.ProgrammingClick(); }
    void RestoreFromDeviceClick() { m_exchanges.RestoreFromDeviceClick(); }
    void Timer1Timer() { m_exchanges.Timer1Timer(); }

private:
    void runFormCreate(Sender sender);

    FormState &m_form;
    LinkHost &m_host;
    QString m_appDir;
    PanelLink m_link;
    Exchanges m_exchanges;
    JournalRecorder m_journal;
    DeviceWatch m_deviceWatch;
    bool m_comPortAttached = false;
    bool m_portChangePending = false;
};

} // namespace lavron3
