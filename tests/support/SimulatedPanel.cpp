/*
 * Implements the simulated panel's transport. Each FakeSerialPort made by makePort holds
 * references to one SimulatedPanel and its VirtualClock; every port call either fails through step
 * or is passed into the panel. A byte the host writes goes to PanelModel in hostWrote, and the
 * model's answer waits in m_pendingReply until DTR is high. queueReply then schedules the answer
 * into m_input, a multimap keyed by arrival microsecond, which readByte drains in time order.
 * Every open, close, purge, DTR change and byte is appended to wire, which trace, hostBytes and
 * hostByteTimes read back.
 */
#include "SimulatedPanel.h"

#include "model/Hex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lavron3::testing {

namespace {
// Seconds to whole microseconds, rounded to nearest: 0.0010404 s gives 1040. Every key in m_input
// is made this way.
qint64 us(double t) { return qint64(std::llround(t * 1e6)); }
// The reason every port call gives once the cable's device is gone, whatever failure the panel was
// set to give.
const QString kGone = QStringLiteral("Input/output error");
} // namespace

class FakeSerialPort : public SerialPortIo
{
public:
    FakeSerialPort(SimulatedPanel &panel, VirtualClock &clock) : m_panel(panel), m_clock(clock) {}

    // The cable is checked before the failure is chosen, so a cut that has come due makes this
    // open fail. openError takes precedence over a gone device. On failure the port stays closed
    // and no Open event is recorded.
    bool open(const QString &device, QString *error) override
    {
        m_panel.lastDevice = device;
        m_panel.noteCable(m_clock.elapsedSeconds());
        const QString failure = !m_panel.openError.isEmpty() ? m_panel.openError
            : m_panel.gone()                                  ? QStringLiteral("No such file or directory")
                                                              : QString();
        if (!failure.isEmpty()) {
            m_error = failure;
            if (error)
                *error = m_error;
            return false;
        }
        m_open = true;
        m_panel.record(WireEvent::Open);
        return true;
    }
    bool isOpen() const override { return m_open; }
    bool setLineSettings() override { return step(m_panel.lineSettingsError); }
    bool setTimeouts() override { return step(m_panel.timeoutsError); }
    // Drops only input that has already arrived (arrival at or before now); a reply still
    // scheduled for later survives the purge.
    bool purge() override
    {
        if (!step(m_panel.purgeError))
            return false;
        const qint64 now = us(m_clock.elapsedSeconds());
        auto &in = m_panel.m_input;
        in.erase(in.begin(), in.upper_bound(now));
        m_panel.record(WireEvent::Purge);
        return true;
    }
    bool setDtr(bool high) override
    {
        if (!step(QString()))
            return false;
        m_panel.dtrChanged(high);
        return true;
    }
    // Returns the earliest queued byte if it arrives within kReadTimeout of now, moving the clock
    // to its arrival; otherwise the clock moves on by the whole timeout and -1 is returned.
    // advanceTo never goes back, so an overdue byte leaves the clock where it is.
    int readByte() override
    {
        const double now = m_clock.elapsedSeconds();
        auto &in = m_panel.m_input;
        if (m_open && !m_panel.gone() && !in.empty() && in.begin()->first <= us(now + kReadTimeout)) {
            m_clock.advanceTo(double(in.begin()->first) / 1e6);
            const std::uint8_t b = in.begin()->second;
            in.erase(in.begin());
            m_panel.record(WireEvent::PanelByte, b);
            return b;
        }
        m_clock.advanceTo(now + kReadTimeout);
        return -1;
    }
    // writesLeft 2 lets two writes through and fails the third with writeError; -1 never reaches
    // 0, so every write succeeds. A failed write never reaches the panel.
    bool writeByte(std::uint8_t byte) override
    {
        if (!step(m_panel.writesLeft == 0 ? m_panel.writeError : QString()))
            return false;
        if (m_panel.writesLeft > 0)
            --m_panel.writesLeft;
        m_panel.hostWrote(byte);
        return true;
    }
    void close() override
    {
        if (m_open)
            m_panel.record(WireEvent::Close);
        m_open = false;
    }
    QString errorString() const override { return m_error; }

private:
    // A call that fails with the given reason, with "Device is not open"
    // on a closed port, or with the system's reason once the device is gone.
    bool step(const QString &failure)
    {
        // A closed port is reported before a gone device, and both before the step's own failure.
        if (!m_open) {
            m_error = QStringLiteral("Device is not open");
            return false;
        }
        if (m_panel.gone()) {
            m_error = kGone;
            return false;
        }
        if (!failure.isEmpty()) {
            m_error = failure;
            return false;
        }
        return true;
    }

    SimulatedPanel &m_panel;
    VirtualClock &m_clock;
    bool m_open = false;
    QString m_error;
};

// m_goneAt starts at infinity, so gone() stays false until noteCable sets a time.
SimulatedPanel::SimulatedPanel(VirtualClock &clock)
    : m_clock(clock), m_goneAt(std::numeric_limits<double>::infinity())
{
    model.faults().replyDelayMs = 5;
}

std::unique_ptr<SerialPortIo> SimulatedPanel::makePort()
{
    return std::make_unique<FakeSerialPort>(*this, m_clock);
}

// Byte i arrives at t + i·byteTime: three bytes at 0.01 s land at 10000, 11040 and 12080 µs. The
// multimap keeps bytes with equal times instead of overwriting them.
void SimulatedPanel::inject(double t, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i)
        m_input.emplace(us(t + i * byteTime), std::uint8_t(bytes[i]));
}

void SimulatedPanel::record(WireEvent::Kind kind, std::uint8_t byte)
{
    wire.append(WireEvent{kind, m_clock.elapsedSeconds(), byte});
}

void SimulatedPanel::hostWrote(std::uint8_t b)
{
    record(WireEvent::HostByte, b);
    const char c = char(b);
    // The model receives the byte with the virtual time in whole milliseconds.
    const std::vector<Output> out = model.receive(QByteArrayView(&c, 1), qint64(std::llround(m_clock.elapsedSeconds() * 1000)));
    takeEvents();
    noteCable(m_clock.elapsedSeconds());
    // The answer to this byte replaces one the host never asked for.
    m_pendingReply.clear();
    // With several outputs their bytes are joined and the delay of the last one is kept.
    for (const Output &o : out) {
        m_pendingReply += o.bytes;
        m_pendingDelayMs = o.delayMs;
    }
    // With DTR already high the answer is queued now; otherwise it waits for the rising edge in
    // dtrChanged.
    if (m_dtr)
        queueReply();
}

void SimulatedPanel::takeEvents()
{
    for (Event &e : model.takeEvents()) {
        if (e.kind == Event::Kind::ProgramStored)
            programmed.append(e.image);
        else if (e.kind == Event::Kind::ProgramRejected)
            ++badImages;
        events.push_back(std::move(e));
    }
}

// The last byte crossed at time t: when that pulled the cable, the device
// is gone vanishDelayMs later.
void SimulatedPanel::noteCable(double t)
{
    // Only the first cut sets the time; later calls leave it. vanishDelayMs 20 noted at 1.0 s
    // makes the device gone from 1.02 s.
    if (model.cablePulled() && std::isinf(m_goneAt))
        m_goneAt = t + model.faults().vanishDelayMs / 1000.0;
}

void SimulatedPanel::dtrChanged(bool high)
{
    // Every request is recorded, a repeated one too: the trace shows what
    // the host asked for.
    record(high ? WireEvent::DtrHigh : WireEvent::DtrLow);
    // Only a rising edge queues the answer, so raising DTR twice does not send it twice.
    const bool rising = high && !m_dtr;
    m_dtr = high;
    if (rising)
        queueReply();
}

// The answer leaves the reply delay after the host raised DTR; what would
// cross the line after a pulled cable is lost.
void SimulatedPanel::queueReply()
{
    if (m_pendingReply.isEmpty())
        return;
    // The model says how many of the answer's bytes may still cross the line and is told they did;
    // the rest is discarded by the clear below.
    const qint64 n = model.crossable(m_pendingReply.size());
    model.crossed(n);
    const double first = m_clock.elapsedSeconds() + m_pendingDelayMs / 1000.0;
    inject(first, m_pendingReply.first(n));
    m_pendingReply.clear();
    // noteCable gets the last byte's time: delay 5 ms, four bytes, raised at 0 gives 0.005 + 3 ×
    // 0.00104 = 0.00812 s. With n 0 the max keeps it at the first byte's time.
    noteCable(first + double(std::max<qint64>(0, n - 1)) * byteTime);
}

QString SimulatedPanel::trace() const
{
    QStringList parts;
    for (const WireEvent &e : wire) {
        switch (e.kind) {
        case WireEvent::Open: parts << QStringLiteral("open"); break;
        case WireEvent::Close: parts << QStringLiteral("close"); break;
        case WireEvent::Purge: parts << QStringLiteral("purge"); break;
        case WireEvent::DtrHigh: parts << QStringLiteral("dtr+"); break;
        case WireEvent::DtrLow: parts << QStringLiteral("dtr-"); break;
        case WireEvent::HostByte:
        case WireEvent::PanelByte:
            parts << (e.kind == WireEvent::HostByte ? QLatin1Char('>') : QLatin1Char('<')) + HexByte(e.byte);
            break;
        }
    }
    return parts.join(QLatin1Char(' '));
}

QByteArray SimulatedPanel::hostBytes() const
{
    QByteArray out;
    for (const WireEvent &e : wire)
        if (e.kind == WireEvent::HostByte)
            out.append(char(e.byte));
    return out;
}

QList<double> SimulatedPanel::hostByteTimes() const
{
    QList<double> out;
    for (const WireEvent &e : wire)
        if (e.kind == WireEvent::HostByte)
            out.append(e.t);
    return out;
}

} // namespace lavron3::testing
