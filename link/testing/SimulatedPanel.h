#pragma once
// An in-process ЛАВРОН-3 for tests, behind a fake serial port that runs on a
// VirtualClock. The panel answers a command once the host raises DTR (the
// request line), after replyDelay, one byte per byteTime. It records every
// event on the line, so tests can compare the exact traffic.

#include "link/SerialPortIo.h"
#include "link/testing/VirtualClock.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace lavron3::testing {

struct WireEvent
{
    enum Kind { Open, Close, Purge, DtrHigh, DtrLow, HostByte, PanelByte };
    Kind kind;
    double t;                 // virtual time
    std::uint8_t byte = 0;    // HostByte, PanelByte
};

class SimulatedPanel
{
public:
    enum class Fault {
        None,
        Silent,        // no reply at all
        WrongCode,     // the reply code is replaced by 0x55
        BadChecksum,   // the last byte of the reply is flipped
        CutShort,      // only the first cutAfter bytes of the reply are sent
    };

    explicit SimulatedPanel(VirtualClock &clock);

    // A port factory for PanelLink: every port it makes talks to this panel.
    std::unique_ptr<SerialPortIo> makePort();

    // ---- behaviour ---------------------------------------------------------
    QByteArray firmwareVersion = "V02.02";
    // The configuration held, as a programming image (name, 0x00, 25 setting
    // bytes, 256 key bytes, checksum). Starts as the image of the default
    // settings with an empty name and empty key slots.
    QByteArray image;
    double replyDelay = 0.005;        // DTR raised → first reply byte
    double byteTime = 0.00104;        // one byte at 9600 baud, 8N1
    Fault fault = Fault::None;
    std::uint8_t faultCommand = 0;    // the command the fault applies to; 0: all
    int cutAfter = 0;
    // A key touched to the reader: reported by the next poll, then gone.
    std::optional<std::array<std::uint8_t, 7>> key;
    bool keyBadChecksum = false;
    // Port failures, each with the reason the port gives for it. A
    // non-empty text makes that step fail with it.
    QString openError;
    QString lineSettingsError;
    QString timeoutsError;
    QString purgeError;
    // Writes: the number of host writes that still succeed (-1: all); once
    // it reaches 0 every write fails with writeError.
    int writesLeft = -1;
    QString writeError = QStringLiteral("Input/output error");

    // Bytes that reach the host's input at virtual time t, whatever the
    // host does (stale answers, noise).
    void inject(double t, const QByteArray &bytes);

    // ---- what it saw -----------------------------------------------------------
    QList<WireEvent> wire;
    QList<QByteArray> programmed;     // images received with a good checksum
    int badImages = 0;                // images received with a bad checksum
    QString lastDevice;               // the device path the host opened

    // The traffic as text: "open purge dtr- >D1 dtr+ <5A dtr-"; '>' host to
    // panel, '<' panel to host (as the host read it).
    QString trace() const;
    QByteArray hostBytes() const;
    // Times of the host's bytes, in order.
    QList<double> hostByteTimes() const;
    void clearRecord() { wire.clear(); }

private:
    friend class FakeSerialPort;
    void record(WireEvent::Kind kind, std::uint8_t byte = 0);
    void hostWrote(std::uint8_t b);
    void dtrChanged(bool high);
    QByteArray replyTo(std::uint8_t command);
    void queueReply();

    VirtualClock &m_clock;
    bool m_dtr = false;
    QByteArray m_pendingReply;        // waiting for DTR
    bool m_receivingImage = false;
    QByteArray m_incoming;
    std::multimap<qint64, std::uint8_t> m_input;   // arrival (µs) → byte
};

} // namespace lavron3::testing
