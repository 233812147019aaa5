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

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace lavron3 {

// How an exchange ended.
enum class ExchangeEnd {
    Done,          // carried out whole
    Deferred,      // the poll was off: the request waits for the next tick
    Refused,       // nothing sent: a name or a save refused (its box shown), or the program is ending
    Failed,        // the line failed: "Ошибка обмена" has been shown and the program quits
    Unsupported,   // read back from a panel whose firmware is not supported: the program quits
};

// What a programming did: how it ended, and how many bytes of the image
// went out (the command byte not counted).
struct ProgrammingResult
{
    ExchangeEnd end = ExchangeEnd::Refused;
    int bytesSent = 0;
};

// What a read-back received: the panel's firmware version (six characters)
// and object name, and the whole stream taken apart, once its checksum held
// (empty otherwise).
struct ReadBackResult
{
    ExchangeEnd end = ExchangeEnd::Refused;
    QString firmwareVersion;
    QString objectName;
    std::optional<ReadBackStream> received;
};

// What a poll tick found: a key at the reader (its code), and the slot it
// was written into (-1: none selected).
struct PollResult
{
    ExchangeEnd end = ExchangeEnd::Refused;
    std::optional<KeyCode> key;
    int slot = -1;
};

class Exchanges : public QObject
{
    Q_OBJECT
public:
    Exchanges(LinkForm &form, PanelLink &link, QObject *parent = nullptr);

    // A click while the poll was off, waiting for the next tick.
    bool programRequested() const { return ProgramRequested; }
    bool readBackRequested() const { return ReadBackRequested; }
    // The firmware version and the object name of the last successful
    // read-back; empty until then.
    const QString &firmwareVersion() const { return FirmwareVersion; }
    const QString &deviceObjectName() const { return DeviceObjectName; }

    // Checks the object name (CheckObjectName: a refusal is shown in the
    // "Error" box and nothing is saved or sent), saves the object, sends 0x68
    // and the paced configuration image, then settles for 3 s.
    ProgrammingResult ProgrammingClick();
    // Sends 0x27, receives the panel's configuration and, once its checksum
    // is good, has the form show it (LinkForm::applyReadBack); refuses a
    // firmware version not in SupportVer.
    ReadBackResult RestoreFromDeviceClick();
    // One poll tick: deferred requests, then 0xA5 and a key enrolment.
    PollResult Timer1Timer();

    // Who saves the object before each transfer and is told of each
    // finished transfer and read-back (the database and the journal); none
    // by default: then nothing is saved.
    void setRecorder(ExchangeRecorder *recorder) { m_recorder = recorder; }

    // True while StartLink or an exchange runs; exchangeEnded() follows.
    bool exchangeRunning() const { return m_link.exchangeRunning(); }

    // A read-back name longer than kMaxObjectNameBytes (the longest name
    // that programming sends) is taken as a corrupt stream; without a limit
    // a line that never sends the terminator would be read for ever.

signals:
    // The outermost running exchange (or StartLink) has ended.
    void exchangeEnded();

private:
    // Whether an exchange may start: nothing when it may; Deferred (and the
    // request recorded) while the poll is off; Refused once the program is
    // ending.
    std::optional<ExchangeEnd> begin(bool &requested);
    // The save before a transfer: false when it was refused (its box shown).
    bool saveBeforeTransfer();
    // The name, its terminator, the 25 setting bytes, the 256 key bytes and
    // the checksum, paced; false when a byte did not go out.
    bool sendImage(const QByteArray &name, int *bytesSent);
    // The read-back's stream after its reply code, taken apart once its
    // checksum holds.
    std::optional<ReadBackStream> receiveStream();

    // The end of an exchange that stopped early: the program is ending
    // after a failure, or it was refused before anything was sent.
    ExchangeEnd stopped() const { return m_link.ending() ? ExchangeEnd::Failed : ExchangeEnd::Refused; }

    LinkForm &m_form;
    PanelLink &m_link;
    LinkHost &m_host;
    ExchangeRecorder *m_recorder = nullptr;

    bool ProgramRequested = false;
    bool ReadBackRequested = false;
    QString FirmwareVersion;
    QString DeviceObjectName;
};

} // namespace lavron3
