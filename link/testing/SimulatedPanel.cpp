/*
 * Simulates the panel behind a fake serial port driven by a virtual clock, for tests.
 * FakeSerialPort turns each port call into a wire event and a call on SimulatedPanel: host bytes
 * go to hostWrote() and DTR changes go to dtrChanged(). Reads take bytes from m_input, a schedule
 * keyed by microsecond time that inject() fills. A reply is built when its command byte arrives
 * but is scheduled only while DTR is high, replyDelay after it is queued. The recorded wire list
 * feeds trace(), hostBytes() and hostByteTimes().
 */
#include "SimulatedPanel.h"

#include "link/ConfigImage.h"
#include "link/PanelLink.h"
#include "model/Hex.h"
#include "model/Settings.h"

#include <cmath>

namespace lavron3::testing {

namespace {
// Rounds to the nearest microsecond, so schedule times compare as exact integers.
qint64 us(double t) { return qint64(std::llround(t * 1e6)); }
} // namespace

class FakeSerialPort : public SerialPortIo
{
public:
    FakeSerialPort(SimulatedPanel &panel, VirtualClock &clock) : m_panel(panel), m_clock(clock) {}

    bool open(const QString &device, QString *error) override
    {
        // The device name is kept even when the open is made to fail.
        m_panel.lastDevice = device;
        if (!m_panel.openError.isEmpty()) {
            m_error = m_panel.openError;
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
    bool purge() override
    {
        if (!step(m_panel.purgeError))
            return false;
        const qint64 now = us(m_clock.elapsedSeconds());
        auto &in = m_panel.m_input;
        // Only bytes due by now are dropped; a reply scheduled for later still arrives after the
        // purge.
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
    int readByte() override
    {
        const double now = m_clock.elapsedSeconds();
        auto &in = m_panel.m_input;
        // A byte due within the read time-out is returned with the clock moved to its time: at
        // 1.000 s with a byte due at 1.050 s, the clock goes to 1.050. With none due by 1.101 s,
        // the clock moves 0.101 s and -1 comes back, on a closed port too.
        if (m_open && !in.empty() && in.begin()->first <= us(now + kReadTimeout)) {
            m_clock.advanceTo(double(in.begin()->first) / 1e6);
            const std::uint8_t b = in.begin()->second;
            in.erase(in.begin());
            m_panel.record(WireEvent::PanelByte, b);
            return b;
        }
        m_clock.advanceTo(now + kReadTimeout);
        return -1;
    }
    bool writeByte(std::uint8_t byte) override
    {
        // While writesLeft is above zero, each write uses one; at zero, a non-empty writeError
        // fails every further write.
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
    // A call that fails with the given reason, or with "Device is not open"
    // on a closed port.
    bool step(const QString &failure)
    {
        // The closed check comes first, so a closed port reports not open even when a failure
        // reason is set.
        if (!m_open) {
            m_error = QStringLiteral("Device is not open");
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

SimulatedPanel::SimulatedPanel(VirtualClock &clock)
    : m_clock(clock)
{
    Settings defaults;
    defaults.selectStartEvents();
    // The panel starts out holding the image built from default settings with start events
    // selected, so a read-back works before any programming.
    image = BuildConfigImage(QByteArray(), defaults, KeyTable());
}

std::unique_ptr<SerialPortIo> SimulatedPanel::makePort()
{
    return std::make_unique<FakeSerialPort>(*this, m_clock);
}

void SimulatedPanel::inject(double t, const QByteArray &bytes)
{
    // Byte i is due at t + i·byteTime: three bytes injected at 2 s are due at 2, 2 + byteTime and
    // 2 + 2·byteTime.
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
    if (m_receivingImage) {
        m_incoming.append(char(b));
        const int zero = m_incoming.indexOf('\0');
        // The image is complete once its length is the index of its first zero plus
        // kImageFixedSize: with the zero at index 5, that is 5 + kImageFixedSize bytes.
        if (zero >= 0 && m_incoming.size() == zero + kImageFixedSize) {
            m_receivingImage = false;
            // The image is accepted only when the XOR of all its bytes is zero; it then also
            // becomes what read-back returns.
            if (XorOf(m_incoming) == 0)
                programmed.append(m_incoming), image = m_incoming;
            else
                ++badImages;
            m_incoming.clear();
        }
        return;
    }
    // The program command gets no reply; the bytes after it are collected as an image.
    if (b == Protocol::ProgramCommand) {
        m_receivingImage = true;
        m_incoming.clear();
        return;
    }
    // Each command replaces any reply still held for DTR, and an unknown command leaves none; with
    // DTR low the reply waits for the next rising edge.
    m_pendingReply = replyTo(b);
    if (m_dtr)
        queueReply();
}

QByteArray SimulatedPanel::replyTo(std::uint8_t command)
{
    QByteArray reply;
    switch (command) {
    case Protocol::ProbeCommand:
        reply.append(char(Protocol::ProbeReply));
        break;
    case Protocol::PollCommand:
        if (key) {
            reply.append(char(Protocol::PollKeyReply));
            std::uint8_t x = 0;
            for (std::uint8_t k : *key) {
                reply.append(char(k));
                x ^= k;
            }
            // The checksum is the XOR of the key bytes; keyBadChecksum flips its low bit.
            reply.append(char(keyBadChecksum ? x ^ 0x01 : x));
            // The key is reported once, so the next poll answers with no key.
            key.reset();
        } else {
            reply.append(char(Protocol::PollNoKeyReply));
        }
        break;
    case Protocol::ReadBackCommand:
        reply.append(char(Protocol::ReadBackReply));
        reply.append(BuildReadBackStream(firmwareVersion, image));
        break;
    default:
        return {};
    }
    // With faultCommand 0 the fault applies to every answered command, otherwise only to that one.
    if (faultCommand != 0 && faultCommand != command)
        return reply;
    switch (fault) {
    case Fault::None: break;
    case Fault::Silent: reply.clear(); break;
    case Fault::WrongCode: reply[0] = char(0x55); break;
    case Fault::BadChecksum: reply[reply.size() - 1] = char(reply.back() ^ 0x01); break;
    case Fault::CutShort: reply.truncate(cutAfter); break;
    }
    return reply;
}

void SimulatedPanel::dtrChanged(bool high)
{
    // Every request is recorded, a repeated one too: the trace shows what
    // the host asked for.
    record(high ? WireEvent::DtrHigh : WireEvent::DtrLow);
    const bool rising = high && !m_dtr;
    m_dtr = high;
    // Only a low-to-high edge releases a held reply; DTR held high releases nothing more.
    if (rising)
        queueReply();
}

void SimulatedPanel::queueReply()
{
    if (m_pendingReply.isEmpty())
        return;
    // The reply starts replyDelay after now, with its bytes spaced by inject().
    inject(m_clock.elapsedSeconds() + replyDelay, m_pendingReply);
    m_pendingReply.clear();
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
            // Host bytes show as > and panel bytes as <, each followed by the HexByte text of the
            // byte.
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
    // Same order as hostBytes(), so entry i is the time at which byte i was written.
    for (const WireEvent &e : wire)
        if (e.kind == WireEvent::HostByte)
            out.append(e.t);
    return out;
}

} // namespace lavron3::testing
