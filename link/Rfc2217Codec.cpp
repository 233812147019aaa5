/*
 * Builds the byte sequences of the Telnet COM-PORT option and runs the client side of one
 * connection. The free functions frame commands: Negotiation gives IAC verb option, and
 * ComPortCommand wraps an escaped value in IAC SB 44 command ... IAC SE. On a fresh session
 * opening() comes first; it marks in m_willSent and m_doSent what was already asked for. feed()
 * then walks each received byte through a five-state machine kept across calls. It hands option
 * verbs to command() and finished sub-negotiations to subnegotiation(), which stores the server's
 * answers for answer() and number().
 */
#include "Rfc2217Codec.h"

namespace lavron3::rfc2217 {

// Each 0xFF gets a second copy right after it, so bytes 41 FF 42 become 41 FF FF 42; the output is
// never shorter than the input.
QByteArray EscapeData(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size());
    for (char c : data) {
        out += c;
        if (std::uint8_t(c) == IAC)
            out += c;
    }
    return out;
}

QByteArray Negotiation(std::uint8_t verb, std::uint8_t option)
{
    QByteArray out;
    out += char(IAC);
    out += char(verb);
    out += char(option);
    return out;
}

QByteArray ComPortCommand(std::uint8_t command, QByteArrayView value)
{
    QByteArray out;
    out += char(IAC);
    out += char(SB);
    out += char(OptComPort);
    out += char(command);
    out += EscapeData(value);
    out += char(IAC);
    out += char(SE);
    return out;
}

QByteArray ComPortCommand(std::uint8_t command, std::uint8_t value)
{
    const char v = char(value);
    return ComPortCommand(command, QByteArrayView(&v, 1));
}

QByteArray SetBaudRateCommand(std::uint32_t baud)
{
    // Most significant byte first: 9600 is 0x00002580, so the value is 00 00 25 80 before
    // escaping.
    const char v[4] = {char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
    return ComPortCommand(SetBaudRate, QByteArrayView(v, 4));
}

// ---- the client's session ---------------------------------------------------------

namespace {
// The options this client takes part in; everything else is refused.
bool supported(std::uint8_t option)
{
    return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
}
// The options it wants the server to use on its side.
bool wantedFromServer(std::uint8_t option)
{
    return option == OptBinary || option == OptSuppressGoAhead;
}
quint64 bit(std::uint8_t option)
{
    // Options 64 and above have no bit, so they never count as sent; the options this client sends
    // are all below 64.
    return option < 64 ? quint64(1) << option : 0;
}
// The client's name, for a server that asks for it (SIGNATURE).
constexpr char kSignature[] = "lavron3";
} // namespace

QByteArray ClientSession::opening()
{
    QByteArray out;
    // Each bit set here marks a request already made, so the server's confirming DO or WILL is not
    // answered with a second WILL or DO.
    for (std::uint8_t option : {OptComPort, OptBinary, OptSuppressGoAhead}) {
        out += Negotiation(WILL, option);
        m_willSent |= bit(option);
    }
    for (std::uint8_t option : {OptBinary, OptSuppressGoAhead}) {
        out += Negotiation(DO, option);
        m_doSent |= bit(option);
    }
    return out;
}

QByteArray ClientSession::feed(QByteArrayView bytes, QByteArray *data)
{
    QByteArray reply;
    // A command split across calls resumes where it stopped, because m_state, m_verb and m_sb
    // persist between feeds.
    for (char c : bytes) {
        const auto b = std::uint8_t(c);
        switch (m_state) {
        case State::Data:
            if (b == IAC)
                m_state = State::Iac;
            else
                data->append(c);
            break;
        case State::Iac:
            if (b == IAC) {
                data->append(c);   // a data byte 0xFF
                m_state = State::Data;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                m_verb = b;
                m_state = State::Verb;
            } else if (b == SB) {
                m_sb.clear();
                m_state = State::Sb;
            } else {
                m_state = State::Data;   // NOP, GA, a stray SE, ...: nothing to do
            }
            break;
        case State::Verb:
            command(m_verb, b, &reply);
            m_state = State::Data;
            break;
        case State::Sb:
            if (b == IAC)
                m_state = State::SbIac;
            else
                m_sb.append(c);
            break;
        case State::SbIac:
            if (b == IAC) {
                m_sb.append(c);
                m_state = State::Sb;
            } else if (b == SE) {
                subnegotiation(m_sb);
                // SIGNATURE without a text: the server asks for the client's.
                if (m_sb.size() == 2 && std::uint8_t(m_sb[0]) == OptComPort && std::uint8_t(m_sb[1]) == ServerOffset)
                    reply += ComPortCommand(0, QByteArrayView(kSignature, sizeof kSignature - 1));
                m_sb.clear();
                m_state = State::Data;
            } else {
                // A sub-negotiation cut by another command: dropped, and
                // the byte read as the command it starts.
                m_sb.clear();
                m_state = State::Iac;
                // Re-fed in state Iac, the byte is taken as a verb, SB or a one-byte command;
                // state Iac never recurses, so this goes one level deep.
                QByteArray again = feed(QByteArrayView(&c, 1), data);
                reply += again;
            }
            break;
        }
    }
    return reply;
}

void ClientSession::command(std::uint8_t verb, std::uint8_t option, QByteArray *reply)
{
    switch (verb) {
    case DO:
        if (!supported(option)) {
            *reply += Negotiation(WONT, option);
            return;
        }
        if (option == OptComPort)
            m_comPort = Agreed::Yes;
        // A DO that confirms the opening's WILL needs no reply; WILL is sent only when the server
        // asked first.
        if (!(m_willSent & bit(option))) {
            m_willSent |= bit(option);
            *reply += Negotiation(WILL, option);
        }
        return;
    case DONT:
        if (option == OptComPort)
            m_comPort = Agreed::No;
        // WONT goes out only to withdraw a WILL in force, so a DONT for an option never offered
        // gets no reply.
        if (m_willSent & bit(option)) {
            m_willSent &= ~bit(option);
            *reply += Negotiation(WONT, option);
        }
        return;
    case WILL:
        // Only binary and suppress-go-ahead are taken from the server; a WILL COM-PORT from the
        // server, for example, is answered DONT.
        if (!wantedFromServer(option)) {
            *reply += Negotiation(DONT, option);
            return;
        }
        if (!(m_doSent & bit(option))) {
            m_doSent |= bit(option);
            *reply += Negotiation(DO, option);
        }
        return;
    case WONT:
        if (m_doSent & bit(option)) {
            m_doSent &= ~bit(option);
            *reply += Negotiation(DONT, option);
        }
        return;
    default:
        return;
    }
}

void ClientSession::subnegotiation(const QByteArray &payload)
{
    if (payload.size() < 2 || std::uint8_t(payload[0]) != OptComPort)
        return;
    const auto code = std::uint8_t(payload[1]);
    if (code < ServerOffset)
        return;   // a command meant for a server (or the signature request)
    // A server code is the client command plus 100: 101, the answer to SET-BAUDRATE, is stored
    // under 1.
    const auto cmd = std::uint8_t(code - ServerOffset);
    const QByteArray value = payload.mid(2);
    if (cmd == NotifyModemState && value.size() == 1)
        m_modemState = std::uint8_t(value[0]);
    else if (cmd == NotifyLineState && value.size() == 1)
        m_lineState = std::uint8_t(value[0]);
    // Each answer replaces the last one of its command, and the count grows on each stored answer,
    // so a repeated identical answer still shows as new.
    m_answers[cmd] = value;
    ++m_answerCount;
}

std::optional<QByteArray> ClientSession::answer(std::uint8_t command) const
{
    const auto it = m_answers.find(command);
    if (it == m_answers.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> ClientSession::number(const QByteArray &value)
{
    if (value.size() != 4)
        return std::nullopt;
    std::uint32_t n = 0;
    // Big-endian: bytes 00 00 25 80 give 0x2580, that is 9600.
    for (char c : value)
        n = (n << 8) | std::uint8_t(c);
    return n;
}

} // namespace lavron3::rfc2217
