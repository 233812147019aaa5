#pragma once
// The serial link to the panel: port set-up and probe, the byte primitives
// of every exchange, the running checksum, the paced waits and the exchange
// log. Everything runs on the window's thread; every wait keeps the window
// alive through the clock's event pump.
//
// DTR is the request line: low at rest, raised 0.01 s after a command that
// expects a reply, lowered 0.01 s after the exchange's last byte. The
// programming transfer expects no reply and leaves DTR low.

#include "link/LinkClock.h"
#include "link/LinkForm.h"
#include "link/LinkHost.h"
#include "link/PortDirectory.h"
#include "link/Protocol.h"
#include "link/SerialPortIo.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace lavron3 {

class PanelLink : public QObject
{
    Q_OBJECT
public:
    using PortFactory = std::function<std::unique_ptr<SerialPortIo>()>;

    // appDir: the program's directory with a trailing separator; the port
    // names (ports/COMn) and "Protocol.lst" are found there.
    PanelLink(LinkForm &form, LinkHost &host, LinkClock &clock, const PortFactory &portFactory,
              const QString &appDir, QObject *parent = nullptr);
    ~PanelLink() override;

    LinkForm &form() { return m_form; }
    LinkHost &host() { return m_host; }
    const QString &appDir() const { return m_appDir; }

    // ---- port set-up --------------------------------------------------------
    // Opens and sets up "COM<portNumber>" (see PortDirectory; a new USB
    // adapter gets its number first), drains it and probes the panel. Every
    // failing set-up step (and a probe that cannot be written) paints ComPort
    // red and start-up goes on; the ComPort tooltip names the device and, on
    // failure, the system's reason for the first step that failed; when no
    // panel answers and an adapter has another number, it names that number.
    // A panel answering 0x5A switches the poll timer on;
    // otherwise the two device buttons are disabled and "Прибор не подключен
    // (нет отклика)" is shown. A port this link already holds is closed first.
    void StartLink(int portNumber);
    // The same on a device named directly (a path such as /dev/ttyUSB0).
    void startLinkOnDevice(const QString &device);
    // Closes the port. Never call it while exchangeRunning(): wait for
    // exchangeEnded().
    void closePort();
    QString portDevice() const { return m_device; }
    // The last start-up painted ComPort red: a step of the port failed.
    bool portFailed() const { return m_portFailed; }
    // What the COM numbers stand for. By default ports/COMn in appDir over an
    // empty catalogue (no automatic numbers); the program sets the system's.
    PortDirectory &ports() { return *m_ports; }
    void setPortDirectory(std::unique_ptr<PortDirectory> ports) { m_ports = std::move(ports); }

    // ---- byte primitives ------------------------------------------------------
    // A command byte: straight to the port, outside the checksum, unpaced.
    // A byte that the port fails to write is an exchange failure
    // (AbortExchange): the result is false and the exchange must end.
    bool writeCommand(std::uint8_t command);
    // A data byte: written, XORed into ExchangeChecksum, one gauge step, a
    // 30 ms pace, and a log line when LogEnabled. A failed write is an
    // exchange failure, as for WriteCommand.
    bool SendByte(std::uint8_t byte);
    // A received byte (0..255, XORed into ExchangeChecksum), or -1 when none
    // arrived within 0.2 s; with report, -1 is an exchange failure.
    int ReadByte(bool report);
    // Waits 0.01 s, raises DTR and reads one reply code; returns it when it
    // is a or b, otherwise fails the exchange and returns -1.
    int AwaitReply(std::uint8_t a, std::uint8_t b);
    // The one failure action: "Ошибка обмена", poll timer off, quit request.
    void AbortExchange();
    void raiseDtr();
    void lowerDtr();
    bool dtrHigh() const { return m_dtr; }

    void WaitSeconds(double seconds);
    double ElapsedSeconds() const;

    // The running XOR of the data bytes of the exchange (SendByte,
    // ReadByte); each exchange resets it where its stream starts.
    std::uint8_t checksum() const { return ExchangeChecksum; }
    void resetChecksum() { ExchangeChecksum = 0; }

    // The port (PortHandle): the system's serial port, or a test's stand-in.
    SerialPortIo &port() const { return *PortHandle; }
    // The lines of the exchange log (ExchangeLog): one per byte sent or
    // received while the log is on (LogEnabled, off by default).
    const QStringList &exchangeLog() const { return ExchangeLog; }
    void clearExchangeLog() { ExchangeLog.clear(); }
    bool logEnabled() const { return LogEnabled; }
    void setLogEnabled(bool on) { LogEnabled = on; }

    // Writes ExchangeLog to "Protocol.lst" in appDir, one line per byte, CR LF
    // after each, replacing an earlier file. False when it cannot be written.
    bool saveExchangeLog();
    QString exchangeLogPath() const;
    static QString logLine(std::uint8_t byte);   // "A5  (165)"

    // ---- exchange bookkeeping ---------------------------------------------------
    // True while StartLink or an exchange runs (they pump events while they
    // wait, so other handlers run in the middle of them).
    bool exchangeRunning() const { return m_depth > 0; }
    // An exchange failed or the program was told to quit: no further
    // exchange starts, and no second failure box can appear.
    bool ending() const { return m_ending; }
    void markEnding() { m_ending = true; }

    class Scope
    {
    public:
        explicit Scope(PanelLink &link) : m_link(link) { ++m_link.m_depth; }
        ~Scope() { m_link.leave(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    private:
        PanelLink &m_link;
    };

signals:
    // Emitted when the outermost running exchange (or StartLink) has ended,
    // as the last thing it does. A port change that arrived meanwhile can be
    // carried out now (a queued connection is the safe way to do it).
    void exchangeEnded();

private:
    std::unique_ptr<SerialPortIo> PortHandle;
    QStringList ExchangeLog;
    bool LogEnabled = false;
    std::uint8_t ExchangeChecksum = 0;
    void leave();
    // StartLink on COM<portNumber> when device is empty, else on device.
    void startLinkOn(int portNumber, const QString &device);
    // Its steps. The device COM<portNumber> opens, new adapters numbered
    // first (a failure to number them in assignError).
    QString deviceOfNumber(int portNumber, QString *assignError);
    // The port opened and set up (9600 8N1, time-outs, purged): the first
    // failure's reason and, for a port that did not open, why in the
    // user's words.
    struct PortSetup
    {
        bool failed = false;
        QString reason;
        QString problem;
        void fail(const QString &why)
        {
            failed = true;
            if (reason.isEmpty())
                reason = why;
        }
    };
    PortSetup setUpPort();
    void drainInput();
    // No answer to the probe: the exchanges off, the box, then why.
    void noPanelAnswered(int portNumber, bool byNumber, const QString &tip, const QString &problem);
    bool writeToPort(std::uint8_t byte, const char *what);

    LinkForm &m_form;
    LinkHost &m_host;
    LinkClock &m_clock;
    QString m_appDir;
    QString m_device;
    std::unique_ptr<PortDirectory> m_ports;
    bool m_dtr = false;
    bool m_portFailed = false;
    int m_depth = 0;
    bool m_ending = false;
};

} // namespace lavron3
