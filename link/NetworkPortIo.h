#pragma once
// A serial port on a device server across the network: the Telnet COM-PORT
// option (rfc2217::ClientSession) over a TCP connection (Qt Network), behind
// the same interface as a local port, so every exchange runs unchanged above
// it. The link is synchronous, so the waits here block, each one bounded.
//
// open() connects, negotiates COM-PORT and binary both ways, and measures
// the round trip; setLineSettings() asks for 9600 8N1 without flow control
// and refuses a server that sets anything else; setDtr() and purge() are
// sent without waiting for the server's answer (ser2net on a
// pseudo-terminal never answers SET-CONTROL). While data bytes go out, a
// query of the line speed rides along every few bytes and keeps the round
// trip measured; the pace margin and reply allowance follow it.

#include "link/NetworkAddress.h"
#include "link/Rfc2217Codec.h"
#include "link/SerialPortIo.h"

#include <QElapsedTimer>

#include <memory>

class QTcpSocket;

namespace lavron3 {

// Round trips and what they make of the link's timing: a pure account, for
// the port and its tests.
class RoundTripStats
{
public:
    void add(double ms);
    int count() const { return m_count; }
    double minMs() const { return m_min; }
    double maxMs() const { return m_max; }
    // The spread of the round trips seen: how much later one byte may
    // reach the far side than the one before it.
    double jitterMs() const { return m_count ? m_max - m_min : 0.0; }

    // Added to the 30 ms between data bytes: the jitter with a quarter on
    // top (a few samples understate it) and a fixed allowance for the
    // server's own scheduling and its serial driver.
    double paceMarginMs() const;
    // Added to the 200 ms reply time-out: the slowest round trip plus the
    // jitter and the same allowance.
    int replyAllowanceMs() const;

    static constexpr double kServerAllowanceMs = 10.0;

private:
    int m_count = 0;
    double m_min = 0;
    double m_max = 0;
};

class NetworkPortIo final : public SerialPortIo
{
public:
    NetworkPortIo();
    ~NetworkPortIo() override;
    NetworkPortIo(const NetworkPortIo &) = delete;
    NetworkPortIo &operator=(const NetworkPortIo &) = delete;

    // device: "rfc2217://HOST:PORT".
    bool open(const QString &device, QString *error) override;
    bool isOpen() const override;
    bool setLineSettings() override;
    bool setTimeouts() override;
    bool purge() override;
    bool setDtr(bool high) override;
    int readByte() override;
    bool writeByte(std::uint8_t byte) override;
    void close() override;
    QString errorString() const override { return m_error; }

    double paceMargin() const override { return m_rtt.paceMarginMs() / 1000.0; }
    int replyAllowanceMs() const override { return m_rtt.replyAllowanceMs(); }
    const RoundTripStats &roundTrips() const { return m_rtt; }

    // Bounds of the waits.
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kNegotiationTimeoutMs = 3000;
    // Round trips measured at connection, and the data bytes between two
    // measurements after it.
    static constexpr int kOpeningPings = 5;
    static constexpr int kBytesPerPing = 8;

private:
    bool fail(const QString &reason)
    {
        m_error = reason;
        return false;
    }
    bool connected() const;
    // Reads what has arrived (waiting up to waitMs for something when
    // nothing has), answers the negotiation, keeps the data; false when the
    // connection is gone.
    bool pump(int waitMs);
    void takeIncoming();
    bool send(const QByteArray &bytes);
    // Sends a query of the line speed and notes when (no second one while
    // one is out).
    QByteArray pingBytes();
    // Waits until pred() or the time-out; false on time-out or a lost
    // connection (m_error says which).
    template<class Pred> bool waitUntil(Pred pred, int timeoutMs, const QString &what);
    bool lost();

    std::unique_ptr<QTcpSocket> m_socket;
    rfc2217::ClientSession m_session;
    QByteArray m_data;   // data bytes received and not yet read
    qsizetype m_dataPos = 0;
    QString m_error;
    QString m_lineProblem;   // the server changed the line settings since
    RoundTripStats m_rtt;
    QElapsedTimer m_pingClock;
    bool m_pingOut = false;
    int m_bytesSincePing = 0;
};

} // namespace lavron3
