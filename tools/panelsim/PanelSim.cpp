/*
 * Implements the panel simulator. receive() ticks the inter-byte timeout before each host byte,
 * then hands the byte either to command() or, during a programming transfer, to imageByte().
 * command() builds each answer, applies the checksum and cut faults itself, and passes the result
 * to answer(), which applies silence, the wrong reply and the delay. Every command pushes an
 * Event, which the caller collects with takeEvents(). The transfer state, m_incoming and
 * m_lastByteMs are shared by imageByte, finishImage, cut and tick, and both finishImage and cut
 * return the simulator to Idle.
 */
#include "PanelSim.h"

#include "link/ConfigImage.h"
#include "model/KeyTable.h"
#include "model/Settings.h"

namespace lavron3::panelsim {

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

PanelSim::PanelSim(Faults faults, QByteArray firmwareVersion)
    : m_faults(faults), m_image(DefaultImage())
{
    // setFirmwareVersion refuses any length but kVersionBytes, and then the default version is
    // stored instead.
    if (!setFirmwareVersion(firmwareVersion))
        m_version = QByteArrayLiteral("V02.02");
}

bool PanelSim::setImage(const QByteArray &image)
{
    // Nothing is replaced unless ParseConfigImage accepts the whole image.
    if (!ParseConfigImage(image))
        return false;
    m_image = image;
    return true;
}

bool PanelSim::setFirmwareVersion(const QByteArray &version)
{
    if (version.size() != kVersionBytes)
        return false;
    m_version = version;
    return true;
}

QByteArray PanelSim::readBackStream() const
{
    return BuildReadBackStream(m_version, m_image);
}

std::vector<Event> PanelSim::takeEvents()
{
    std::vector<Event> out;
    // Swapping leaves m_events empty, so each event is handed out once.
    out.swap(m_events);
    return out;
}

std::optional<qint64> PanelSim::deadline() const
{
    if (m_state == State::Idle)
        return std::nullopt;
    // Example: a last byte at 1000 ms with the 2000 ms default gives 3000, and tick at 3000 or
    // later cuts the transfer.
    return m_lastByteMs + m_interByteTimeoutMs;
}

void PanelSim::tick(qint64 nowMs)
{
    if (m_state != State::Idle && nowMs >= m_lastByteMs + m_interByteTimeoutMs)
        cut();
}

std::vector<Output> PanelSim::receive(QByteArrayView bytes, qint64 nowMs)
{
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

// Records the answer in the event and queues it, unless the panel is mute.
void PanelSim::answer(Event &e, QByteArray bytes, std::vector<Output> &out)
{
    // The caller still records the event, with an empty reply.
    if (m_faults.silent)
        return;
    if (m_faults.wrongReply)
        bytes = QByteArray(1, char(~std::uint8_t(bytes[0])));
    e.reply = bytes;
    out.push_back(Output{bytes, m_faults.replyDelayMs});
}

void PanelSim::command(std::uint8_t b, std::vector<Output> &out)
{
    switch (b) {
    case Protocol::ProbeCommand: {
        Event e{Event::Kind::Probe};
        answer(e, QByteArray(1, char(Protocol::ProbeReply)), out);
        m_events.push_back(e);
        return;
    }
    case Protocol::PollCommand: {
        ++m_polls;
        Event e{Event::Kind::Poll};
        // Decided before answering: the key is consumed only when the answer carries it. Under
        // silent or wrongReply it waits for a later poll, while badChecksum and cutStream still
        // consume it.
        const bool delivers = m_pendingKey && !m_faults.silent && !m_faults.wrongReply;
        if (!m_pendingKey) {
            answer(e, QByteArray(1, char(Protocol::PollNoKeyReply)), out);
        } else {
            QByteArray data(1, char(Protocol::PollKeyReply));
            for (std::uint8_t k : *m_pendingKey)
                data.append(char(k));
            std::uint8_t sum = KeyChecksum(*m_pendingKey);
            // Flipping every bit always makes the byte differ from the right sum.
            if (m_faults.badChecksum)
                sum ^= 0xFF;
            data.append(char(sum));
            if (m_faults.cutStream)
                data.truncate(1 + 4);   // the code byte and half of the eight data bytes
            answer(e, data, out);
        }
        if (delivers) {
            e.key = m_pendingKey;
            m_pendingKey.reset();
        }
        m_events.push_back(e);
        return;
    }
    case Protocol::ReadBackCommand: {
        Event e{Event::Kind::ReadBack};
        QByteArray stream = readBackStream();
        if (m_faults.badChecksum)
            stream.back() = char(std::uint8_t(stream.back()) ^ 0xFF);
        if (m_faults.cutStream)
            stream.truncate(stream.size() / 2);
        answer(e, QByteArray(1, char(Protocol::ReadBackReply)) + stream, out);
        m_events.push_back(e);
        return;
    }
    case Protocol::ProgramCommand: {
        // The transfer expects no answer, so no fault changes it.
        m_state = State::Name;
        m_incoming.clear();
        m_events.push_back(Event{Event::Kind::ProgramStart});
        return;
    }
    default: {
        Event e{Event::Kind::UnknownByte};
        e.byte = b;
        m_events.push_back(e);
        return;
    }
    }
}

void PanelSim::imageByte(std::uint8_t b)
{
    m_incoming.append(char(b));
    if (m_state == State::Name) {
        if (b == 0) {
            m_state = State::Body;
            // The 0x00 ending the name counts as one of the fixed-size bytes, so the count left is
            // one fewer.
            m_bodyLeft = kImageFixedSize - 1;   // 25 settings, 256 key bytes, checksum
        } else if (m_incoming.size() > kMaxNameBytes) {
            cut();
        }
        return;
    }
    if (--m_bodyLeft == 0)
        finishImage();
}

void PanelSim::finishImage()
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

void PanelSim::cut()
{
    Event e{Event::Kind::ProgramCut};
    // The event keeps the partial bytes received so far.
    e.image = m_incoming;
    m_events.push_back(e);
    m_state = State::Idle;
    m_incoming.clear();
}

} // namespace lavron3::panelsim
