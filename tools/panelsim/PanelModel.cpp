/*
 * Implements the panel model. receive() drops host bytes past the vanish point, then ticks the
 * inter-byte timeout before each byte and hands it either to command() or, during a programming
 * transfer, to imageByte(). Commands build their answer, pass it through answer() where the faults
 * shape it, and push an Event; the transport collects answers from receive() and events from
 * takeEvents(). The transfer state, m_incoming and m_lastByteMs are shared by imageByte,
 * finishImage, cut and tick, and both finishImage and cut return the model to Idle.
 */
#include "PanelModel.h"

#include "link/ConfigImage.h"
#include "model/KeyTable.h"
#include "model/Settings.h"

#include <algorithm>

namespace lavron3::testing {

QByteArray DefaultImage()
{
    Settings s;   // every spin field and check box at its start-up value
    s.selectStartEvents();
    return BuildConfigImage(QByteArray(), s, KeyTable());
}

std::uint8_t KeyChecksum(const KeyCode &code)
{
    // The XOR of the seven bytes, so appending it makes the XOR of all eight zero.
    std::uint8_t x = 0;
    for (std::uint8_t b : code)
        x ^= b;
    return x;
}

PanelModel::PanelModel(Faults faults, QByteArray firmwareVersion)
    : m_faults(faults), m_image(DefaultImage())
{
    // setFirmwareVersion refuses any length but kVersionBytes, and then the default version is
    // stored instead.
    if (!setFirmwareVersion(firmwareVersion))
        m_version = QByteArrayLiteral("V02.02");
}

bool PanelModel::setImage(const QByteArray &image)
{
    // Nothing is replaced unless ParseConfigImage accepts the whole image.
    if (!ParseConfigImage(image))
        return false;
    m_image = image;
    return true;
}

bool PanelModel::setFirmwareVersion(const QByteArray &version)
{
    if (version.size() != kVersionBytes)
        return false;
    m_version = version;
    return true;
}

QByteArray PanelModel::readBackStream() const
{
    return BuildReadBackStream(m_version, m_image);
}

std::vector<Event> PanelModel::takeEvents()
{
    std::vector<Event> out;
    // Swapping leaves m_events empty, so each event is handed out once.
    out.swap(m_events);
    return out;
}

std::optional<qint64> PanelModel::deadline() const
{
    if (m_state == State::Idle)
        return std::nullopt;
    // Example: a last byte at 1000 ms with the 2000 ms default gives 3000, and tick at 3000 or
    // later cuts the transfer.
    return m_lastByteMs + m_interByteTimeoutMs;
}

void PanelModel::tick(qint64 nowMs)
{
    if (m_state != State::Idle && nowMs >= m_lastByteMs + m_interByteTimeoutMs)
        cut();
}

qint64 PanelModel::crossable(qint64 wanted) const
{
    if (m_faults.vanishAfter < 0)
        return wanted;
    // Example: vanishAfter 10, 8 already crossed and 5 wanted gives 2; once answers counted with
    // crossed() pass the limit, the clamp gives 0 rather than a negative count.
    return std::clamp<qint64>(m_faults.vanishAfter - m_crossed, 0, wanted);
}

std::vector<Output> PanelModel::receive(QByteArrayView bytes, qint64 nowMs)
{
    bytes = bytes.first(crossable(bytes.size()));   // beyond a pulled cable: lost
    // Only the bytes let through are counted.
    crossed(bytes.size());
    std::vector<Output> out;
    for (char c : bytes) {
        const auto b = std::uint8_t(c);
        // Ticking before each byte ends an overdue transfer first, so this byte is then taken as a
        // command.
        tick(nowMs);
        if (m_state != State::Idle)
            imageByte(b);
        else
            command(b, out);
        // Checked after handling, so the 0x68 that opens a transfer stamps its start time, and a
        // byte that ends one leaves the stamp alone.
        if (m_state != State::Idle)
            m_lastByteMs = nowMs;
    }
    return out;
}

// Records the answer in the event and queues it, as the faults make it:
// nothing when the panel is mute, the complement of the code alone for a
// wrong reply; a read-back stream or key data (carriesData) with a wrong
// checksum byte, then cut short.
void PanelModel::answer(Event &e, QByteArray bytes, bool carriesData, std::vector<Output> &out)
{
    // The caller still records the event, with an empty reply.
    if (m_faults.silent)
        return;
    if (m_faults.wrongReply) {
        // Only the first byte, the reply code, is sent, complemented, so any data after it is
        // dropped.
        bytes = QByteArray(1, char(~std::uint8_t(bytes[0])));
    } else if (carriesData) {
        if (m_faults.badChecksum)
            bytes.back() = char(std::uint8_t(bytes.back()) ^ 0xFF);
        if (m_faults.cutStream)
            bytes.truncate(m_faults.cutAfter >= 0 ? m_faults.cutAfter : 1 + (bytes.size() - 1) / 2);
    }
    e.reply = bytes;
    // A cutAfter of 0 leaves nothing, and then no Output is queued.
    if (!bytes.isEmpty())
        out.push_back(Output{bytes, m_faults.replyDelayMs});
}

void PanelModel::command(std::uint8_t b, std::vector<Output> &out)
{
    switch (b) {
    case Protocol::ProbeCommand: {
        Event e{Event::Kind::Probe};
        answer(e, QByteArray(1, char(Protocol::ProbeReply)), false, out);
        m_events.push_back(e);
        return;
    }
    case Protocol::PollCommand:
        poll(out);
        return;
    case Protocol::ReadBackCommand:
        readBack(out);
        return;
    case Protocol::ProgramCommand:
        m_state = State::Name;
        m_incoming.clear();
        m_events.push_back(Event{Event::Kind::ProgramStart});
        return;
    default: {
        Event e{Event::Kind::UnknownByte};
        e.byte = b;
        m_events.push_back(e);
        return;
    }
    }
}

// A key waiting at the reader is reported once, by the first poll whose
// answer carries it (not a mute one, not a wrong code).
void PanelModel::poll(std::vector<Output> &out)
{
    ++m_polls;
    Event e{Event::Kind::Poll};
    if (!m_pendingKey) {
        answer(e, QByteArray(1, char(Protocol::PollNoKeyReply)), false, out);
        m_events.push_back(e);
        return;
    }
    QByteArray data(1, char(Protocol::PollKeyReply));
    for (std::uint8_t k : *m_pendingKey)
        data.append(char(k));
    data.append(char(KeyChecksum(*m_pendingKey)));
    answer(e, data, true, out);
    // The key is consumed only when the answer carries it. Under silent or wrongReply it waits for
    // a later poll, while badChecksum or cutStream still consume it.
    if (!m_faults.silent && !m_faults.wrongReply) {
        e.key = m_pendingKey;
        m_pendingKey.reset();
    }
    m_events.push_back(e);
}

void PanelModel::readBack(std::vector<Output> &out)
{
    Event e{Event::Kind::ReadBack};
    answer(e, QByteArray(1, char(Protocol::ReadBackReply)) + readBackStream(), true, out);
    m_events.push_back(e);
}

void PanelModel::imageByte(std::uint8_t b)
{
    m_incoming.append(char(b));
    if (m_state == State::Name) {
        if (b == 0) {
            // The 0x00 ending the name counts as one of the fixed-size bytes, so the count left is
            // one fewer.
            m_state = State::Body;
            m_bodyLeft = kImageFixedSize - 1;   // 25 settings, 256 key bytes, checksum
        } else if (m_incoming.size() > kMaxNameBytes) {
            cut();
        }
        return;
    }
    if (--m_bodyLeft == 0)
        finishImage();
}

void PanelModel::finishImage()
{
    Event e{Event::Kind::ProgramStored};
    e.image = m_incoming;
    e.checksumReceived = std::uint8_t(m_incoming.back());
    // The checksum covers every byte after 0x68 up to the last one, the name included.
    e.checksumExpected = XorOf(m_incoming.first(m_incoming.size() - 1));
    // On a mismatch the held image stays as it was.
    if (e.checksumExpected == e.checksumReceived)
        m_image = m_incoming;
    else
        e.kind = Event::Kind::ProgramRejected;
    m_events.push_back(e);
    m_state = State::Idle;
    m_incoming.clear();
}

void PanelModel::cut()
{
    Event e{Event::Kind::ProgramCut};
    // The event keeps the partial bytes received so far.
    e.image = m_incoming;
    m_events.push_back(e);
    m_state = State::Idle;
    m_incoming.clear();
}

} // namespace lavron3::testing
