#pragma once
// The Telnet COM-PORT option (RFC 2217) as bytes: what a client sends to a
// serial device server (ser2net, a hardware server) to set its serial line,
// and the reading of what the server sends back. No socket and no clock:
// NetworkPortIo (link/NetworkPortIo.h) carries these bytes over TCP.
//
// On the wire every data byte 0xFF is doubled (IAC IAC), both ways, and
// commands (IAC verb option, IAC SB ... IAC SE) may fall anywhere in the
// stream, even between two halves of a TCP segment; the decoder keeps its
// state from one feed to the next.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace lavron3::rfc2217 {

// Telnet.
constexpr std::uint8_t IAC = 255;
constexpr std::uint8_t DONT = 254;
constexpr std::uint8_t DO = 253;
constexpr std::uint8_t WONT = 252;
constexpr std::uint8_t WILL = 251;
constexpr std::uint8_t SB = 250;
constexpr std::uint8_t NOP = 241;
constexpr std::uint8_t SE = 240;

// Options.
constexpr std::uint8_t OptBinary = 0;
constexpr std::uint8_t OptSuppressGoAhead = 3;
constexpr std::uint8_t OptComPort = 44;

// COM-PORT commands, client to server; the server answers a command with
// its number plus ServerOffset and the value it now has.
enum Command : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
constexpr std::uint8_t ServerOffset = 100;

// Values.
constexpr std::uint8_t ParityNone = 1;
constexpr std::uint8_t StopBitsOne = 1;
constexpr std::uint8_t ControlNoFlowControl = 1;
constexpr std::uint8_t ControlDtrOn = 8;
constexpr std::uint8_t ControlDtrOff = 9;
constexpr std::uint8_t ControlRtsOn = 11;
constexpr std::uint8_t ControlRtsOff = 12;
constexpr std::uint8_t PurgeBoth = 3;

// Data bytes for the wire: every 0xFF doubled.
QByteArray EscapeData(QByteArrayView data);
// IAC verb option.
QByteArray Negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB COM-PORT-OPTION command value IAC SE, 0xFF in the value doubled.
QByteArray ComPortCommand(std::uint8_t command, QByteArrayView value);
// The one-byte and four-byte (network order) forms.
QByteArray ComPortCommand(std::uint8_t command, std::uint8_t value);
QByteArray SetBaudRateCommand(std::uint32_t baud);   // 0: asks for the current rate

// The client's side of one connection: the negotiation it opens with, its
// answers to the server's requests, the data bytes and the COM-PORT answers
// it reads out of the stream.
class ClientSession
{
public:
    // What the client asks for at once: to speak COM-PORT, and binary
    // transmission and no go-ahead in both directions.
    QByteArray opening();

    // Takes bytes received from the server. Data bytes are appended to
    // *data (IAC IAC undone); the returned bytes are the answers the client
    // owes the server (the negotiation of options it did not ask for).
    QByteArray feed(QByteArrayView bytes, QByteArray *data);

    // The server agreed to COM-PORT (DO COM-PORT-OPTION) / refused it
    // (DONT COM-PORT-OPTION).
    bool comPortAccepted() const { return m_comPort == Agreed::Yes; }
    bool comPortRefused() const { return m_comPort == Agreed::No; }

    // The last answer of the server to a command (its number without the
    // offset), as raw value bytes; erased by forget().
    std::optional<QByteArray> answer(std::uint8_t command) const;
    void forget(std::uint8_t command) { m_answers.erase(command); }
    // How many answers came in so far, of any command.
    quint64 answerCount() const { return m_answerCount; }
    // The last modem state and line state the server notified (-1: none).
    int modemState() const { return m_modemState; }
    int lineState() const { return m_lineState; }

    // A 4-byte answer as a number (SET-BAUDRATE); nullopt for another size.
    static std::optional<std::uint32_t> number(const QByteArray &value);

private:
    enum class Agreed { Pending, Yes, No };
    void command(std::uint8_t verb, std::uint8_t option, QByteArray *reply);
    void subnegotiation(const QByteArray &payload);

    enum class State { Data, Iac, Verb, Sb, SbIac } m_state = State::Data;
    std::uint8_t m_verb = 0;
    QByteArray m_sb;
    Agreed m_comPort = Agreed::Pending;
    // Options the client has said WILL / DO to (bits by option number < 64).
    quint64 m_willSent = 0;
    quint64 m_doSent = 0;
    std::map<std::uint8_t, QByteArray> m_answers;
    quint64 m_answerCount = 0;
    int m_modemState = -1;
    int m_lineState = -1;
};

} // namespace lavron3::rfc2217
