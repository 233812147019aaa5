#pragma once
// The three exchanges that the window starts: programming (the Programming
// button), read-back (the RestoreFromDevice button) and the key poll (each
// tick of the 300 ms timer Timer1, which also serves requests that came in
// while another exchange ran).
//
// The poll timer's enabled state is the link's idle flag: every exchange
// switches it off first and on again at its end; a button click while it is
// off only records the request, and the next tick carries it out before its
// own poll.

#include "link/ExchangeRecorder.h"
#include "link/ConfigImage.h"
#include "link/LinkForm.h"
#include "link/PanelLink.h"
#include "db/ObjectDatabase.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

namespace lavron3 {

class Exchanges : public QObject
{
    Q_OBJECT
public:
    // dbPath: the object database that programming saves the object into.
    Exchanges(LinkForm &form, PanelLink &link, const QString &dbPath, QObject *parent = nullptr);

    bool ProgramRequested = false;
    bool ReadBackRequested = false;
    // The firmware version (six characters) and the object name of the last
    // successful read-back; empty until then.
    QString FirmwareVersion;
    QString DeviceObjectName;

    // Checks the object name (CheckObjectName: a refusal is shown in the
    // "Error" box and nothing is saved or sent), saves the object, sends 0x68
    // and the paced configuration image, then settles for 3 s.
    void ProgrammingClick();
    // Sends 0x27, receives the panel's configuration and, once its checksum
    // is good, shows it; refuses a firmware version not in SupportVer.
    void RestoreFromDeviceClick();
    // One poll tick: deferred requests, then 0xA5 and a key enrolment.
    void Timer1Timer();

    // Who is told of each save, finished transfer and read-back (the journal);
    // none by default.
    void setRecorder(ExchangeRecorder *recorder) { m_recorder = recorder; }
    // Whether the save before a transfer stores the port number (the
    // window) or leaves the database's as it is (lavron3-cli).
    void setSavedPortNumber(PortNumber port) { m_savedPort = port; }

    // True while StartLink or an exchange runs; exchangeEnded() follows.
    bool exchangeRunning() const { return m_link.exchangeRunning(); }

    // A read-back name longer than kMaxObjectNameBytes (the longest name
    // that programming sends) is taken as a corrupt stream; without a limit
    // a line that never sends the terminator would be read for ever.

signals:
    // The outermost running exchange (or StartLink) has ended.
    void exchangeEnded();

private:
    // The one place where a read-back is applied to the window.
    void applyReadBack(const ReadBackStream &stream);

    LinkForm &m_form;
    PanelLink &m_link;
    LinkHost &m_host;
    QString m_dbPath;
    ExchangeRecorder *m_recorder = nullptr;
    PortNumber m_savedPort = PortNumber::Stored;
};

} // namespace lavron3
