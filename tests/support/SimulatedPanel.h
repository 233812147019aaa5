#pragma once
// An in-process ЛАВРОН-3 for tests, behind a fake serial port that runs on a
// VirtualClock: a transport around the one PanelModel (the panel's answers,
// its configuration, its key and its faults). The panel's answer to a
// command leaves once the host raises DTR (the request line), after the
// model's reply delay, one byte per byteTime. It records every event on the
// line, so tests can compare the exact traffic.

#include "link/SerialPortIo.h"
#include "tools/panelsim/PanelModel.h"
#include "tests/support/VirtualClock.h"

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
    // The panel answers 5 ms after the host raises DTR (model.faults().replyDelayMs).
    explicit SimulatedPanel(VirtualClock &clock);

    // A port factory for PanelLink: every port it makes talks to this panel.
    std::unique_ptr<SerialPortIo> makePort();

    // ---- the panel: configuration, firmware version, key, faults -----------
    PanelModel model;
    double byteTime = 0.00104;        // one byte at 9600 baud, 8N1

    // ---- the host's port: failures of the port itself ------------------------
    // Each with the reason the port gives for it. A non-empty text makes
    // that step fail with it.
    QString openError;
    QString lineSettingsError;
    QString timeoutsError;
    QString purgeError;
    // Writes: the number of host writes that still succeed (-1: all); once
    // it reaches 0 every write fails with writeError.
    int writesLeft = -1;
    QString writeError = QStringLiteral("Input/output error");
    // A pulled cable (model.faults().vanishAfter): vanishDelayMs after the
    // cut the device is gone; every call on an open port fails with
    // "Input/output error", opening it with "No such file or directory".

    // Bytes that reach the host's input at virtual time t, whatever the
    // host does (stale answers, noise).
    void inject(double t, const QByteArray &bytes);

    // ---- what it saw -----------------------------------------------------------
    QList<WireEvent> wire;
    std::vector<Event> events;        // what the panel saw, in order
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
    void queueReply();
    void takeEvents();
    void noteCable(double t);
    bool gone() const { return m_clock.elapsedSeconds() >= m_goneAt; }

    VirtualClock &m_clock;
    bool m_dtr = false;
    QByteArray m_pendingReply;        // waiting for DTR
    int m_pendingDelayMs = 0;
    double m_goneAt;                  // when a pulled cable's device disappears
    std::multimap<qint64, std::uint8_t> m_input;   // arrival (µs) → byte
};

} // namespace lavron3::testing
