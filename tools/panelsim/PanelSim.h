#pragma once
// A ЛАВРОН-3 panel as seen from its serial line: bytes from the host in,
// bytes to the host out, and a record of what happened. No port, no clock
// and no output of its own, so tests drive it directly and the pseudo-
// terminal front end (PtyPanel) only moves bytes and keeps time.
//
// What the panel answers:
//   0xD1 probe      -> 0x5A
//   0xA5 key poll   -> 0xC3 (no key), or 0x1E, the seven code bytes (byte 0
//                      first) and a byte that makes their XOR 0. A presented
//                      key is reported at one poll only.
//   0x27 read-back  -> 0xE1, the six firmware version bytes, the held
//                      configuration image up to its checksum, and the XOR
//                      of every stream byte before it.
//   0x68 programming-> no answer; the image follows: the name up to 0x00,
//                      then 282 bytes, the last one the XOR of the image.
//                      A good image replaces the held configuration; one
//                      with a bad checksum is refused and the old one kept.
// Any other byte outside a programming transfer is ignored (and recorded).

#include "link/Protocol.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace lavron3::panelsim {

// The command and reply bytes are lavron3::Protocol's (link/Protocol.h).

// The name bytes after which a programming transfer that never ends its
// name is given up (the programmer's names are far shorter).
constexpr int kMaxNameBytes = 4096;
// Silence inside a programming transfer after which it counts as cut off.
// The host sends a byte every 30 ms.
constexpr int kDefaultInterByteTimeoutMs = 2000;

using KeyCode = std::array<std::uint8_t, 7>;

// Ways to misbehave, for testing the host's failure handling.
struct Faults
{
    bool silent = false;       // never answers anything
    bool wrongReply = false;   // answers each command with the complement of the right code, nothing more
    bool badChecksum = false;  // read-back and key data end with a wrong checksum byte
    bool cutStream = false;    // read-back stream and key data stop halfway
    int replyDelayMs = 0;      // every answer is due this long after its command
};

// One answer: the bytes, due delayMs after the command that caused it.
struct Output
{
    QByteArray bytes;
    int delayMs = 0;
};

struct Event
{
    enum class Kind {
        Probe,            // 0xD1
        Poll,             // 0xA5; key set when one was delivered
        ReadBack,         // 0x27
        ProgramStart,     // 0x68: a transfer begins
        ProgramStored,    // image complete, checksum good, now held
        ProgramRejected,  // image complete, checksum bad, old configuration kept
        ProgramCut,       // the transfer stopped (silence, or an endless name)
        UnknownByte,      // a byte that is no command
    };
    explicit Event(Kind k) : kind(k) {}
    Kind kind;
    QByteArray reply;              // the bytes sent back, empty when none
    std::optional<KeyCode> key;    // Poll: the key reported
    QByteArray image;              // Program*: the bytes received after 0x68
    std::uint8_t byte = 0;         // UnknownByte: the byte
    std::uint8_t checksumExpected = 0;   // Program stored/rejected: XOR of the image before its last byte
    std::uint8_t checksumReceived = 0;   // ... and the last byte itself
};

// The configuration a fresh panel holds here: the programmer's start-up
// settings (device 1, bounce 500 ms, arming and disarming 30 s, repeat
// blocking 180 s, siren 120 s, lock 4 s; AC_Check, OpenWhenDisarm,
// SilentArm, WithoutLock and FireZone3 on; zone events 98, 99, 196 on
// opening, none on closing), empty name, every key slot byte 0xFF.
QByteArray DefaultImage();

// The key code's XOR checksum byte (XOR of the 7 bytes and it is 0).
std::uint8_t KeyChecksum(const KeyCode &code);

class PanelSim
{
public:
    explicit PanelSim(Faults faults = {}, QByteArray firmwareVersion = QByteArrayLiteral("V02.02"));

    // Bytes from the host, arrived at nowMs (any monotonic milliseconds).
    // Returns the answers in order. A byte that comes after an overdue
    // programming transfer first ends it (ProgramCut), then counts as a
    // command.
    std::vector<Output> receive(QByteArrayView bytes, qint64 nowMs = 0);

    // Ends a programming transfer whose next byte is overdue at nowMs.
    void tick(qint64 nowMs);
    // When tick() should run next: the deadline of a running transfer.
    std::optional<qint64> deadline() const;
    bool receivingImage() const { return m_state != State::Idle; }
    int interByteTimeoutMs() const { return m_interByteTimeoutMs; }
    void setInterByteTimeoutMs(int ms) { m_interByteTimeoutMs = ms; }

    // Presents a key to the reader; the next poll that gets a normal answer
    // reports it. A key still waiting is replaced.
    void presentKey(const KeyCode &code) { m_pendingKey = code; }
    const std::optional<KeyCode> &pendingKey() const { return m_pendingKey; }

    // The configuration image held (n + 283 bytes, checksum last).
    const QByteArray &image() const { return m_image; }
    // Replaces it; false (and nothing changed) unless it is a whole image
    // with a good checksum.
    bool setImage(const QByteArray &image);

    // Exactly six bytes.
    const QByteArray &firmwareVersion() const { return m_version; }
    bool setFirmwareVersion(const QByteArray &version);

    // The stream a read-back sends after 0xE1 when no fault is set.
    QByteArray readBackStream() const;

    const Faults &faults() const { return m_faults; }
    void setFaults(const Faults &f) { m_faults = f; }

    // What happened since the last call, oldest first.
    std::vector<Event> takeEvents();

    // Polls answered since start (all of them, with or without a key).
    qint64 pollCount() const { return m_polls; }

private:
    enum class State { Idle, Name, Body };

    void command(std::uint8_t b, std::vector<Output> &out);
    void imageByte(std::uint8_t b);
    void finishImage();
    void cut();
    void answer(Event &e, QByteArray bytes, std::vector<Output> &out);

    Faults m_faults;
    QByteArray m_version;
    QByteArray m_image;
    std::optional<KeyCode> m_pendingKey;

    State m_state = State::Idle;
    QByteArray m_incoming;
    int m_bodyLeft = 0;
    qint64 m_lastByteMs = 0;
    int m_interByteTimeoutMs = kDefaultInterByteTimeoutMs;

    std::vector<Event> m_events;
    qint64 m_polls = 0;
};

} // namespace lavron3::panelsim
