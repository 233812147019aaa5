#pragma once
// A ЛАВРОН-3 panel as seen from its serial line: bytes from the host in,
// bytes to the host out, the configuration it holds, a key at its reader,
// its faults, and a record of what happened. No port, no clock and no
// output of its own: the in-process panel on the virtual clock
// (SimulatedPanel) and the simulator on a pseudo-terminal (PtyPanel in
// lavron3-panel-sim) are two transports around this one model, so both
// answer every command, and misbehave under every fault, alike.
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
//
// The panel answers at once; when the answer reaches the host is the
// transport's business (after the reply delay; on the virtual line only
// once the host raises DTR, its request line).

#include "link/Protocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaType>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace lavron3::testing {

// The name bytes after which a programming transfer that never ends its
// name is given up (the programmer's names are far shorter).
constexpr int kMaxNameBytes = 4096;
// Silence inside a programming transfer after which it counts as cut off.
// The host sends a byte every 30 ms.
constexpr int kDefaultInterByteTimeoutMs = 2000;

using KeyCode = std::array<std::uint8_t, 7>;

// Ways to misbehave, for testing the host's failure handling: the one set
// of faults of both transports (lavron3-panel-sim names each by the option
// in the comment). A programming transfer expects no answer, so no fault
// changes how it is taken in.
struct Faults
{
    bool silent = false;       // --silent: never answers anything
    bool wrongReply = false;   // --wrong-reply: answers each command with the complement of the right code, nothing more
    bool badChecksum = false;  // --bad-checksum: read-back stream and key data end with a wrong checksum byte
    bool cutStream = false;    // --cut-stream: read-back stream and key data stop short ...
    int cutAfter = -1;         // ... after this many bytes of the answer, its code included; -1: the code and half the data
    int replyDelayMs = 0;      // --reply-delay: every answer is due this long after the host asks for it
    // --vanish-after: the cable is pulled once this many bytes have crossed
    // the line, both ways counted; nothing crosses after it. -1: never.
    qint64 vanishAfter = -1;
    // --vanish-delay: the device disappears (its port fails, its link is
    // removed) this long after the cut.
    int vanishDelayMs = 0;

    // One fault alone, for tables of cases.
    static Faults withSilent() { Faults f; f.silent = true; return f; }
    static Faults withWrongReply() { Faults f; f.wrongReply = true; return f; }
    static Faults withBadChecksum() { Faults f; f.badChecksum = true; return f; }
    static Faults withCutStream(int after = -1) { Faults f; f.cutStream = true; f.cutAfter = after; return f; }
    static Faults withVanish(qint64 after, int delayMs = 0) { Faults f; f.vanishAfter = after; f.vanishDelayMs = delayMs; return f; }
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

class PanelModel
{
public:
    explicit PanelModel(Faults faults = {}, QByteArray firmwareVersion = QByteArrayLiteral("V02.02"));

    // Bytes from the host, arrived at nowMs (any monotonic milliseconds).
    // Returns the answers in order. A byte that comes after an overdue
    // programming transfer first ends it (ProgramCut), then counts as a
    // command. Bytes beyond a pulled cable never reach the panel.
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
    // Holds any bytes as the image, for streams no sound panel sends (a
    // name without its end, a name longer than the host takes): a read-back
    // sends them up to their last byte, then their XOR with the version.
    void setImageUnchecked(const QByteArray &image) { m_image = image; }

    // Exactly six bytes.
    const QByteArray &firmwareVersion() const { return m_version; }
    bool setFirmwareVersion(const QByteArray &version);

    // The stream a read-back sends after 0xE1 when no fault is set.
    QByteArray readBackStream() const;

    const Faults &faults() const { return m_faults; }
    Faults &faults() { return m_faults; }
    void setFaults(const Faults &f) { m_faults = f; }

    // The line. How many of `wanted` bytes may still cross it before the
    // cable is pulled (Faults::vanishAfter); bytesCrossed() counts both ways.
    // receive() counts the host's bytes itself; a transport counts the
    // panel's answers with crossed() as they leave.
    qint64 crossable(qint64 wanted) const;
    void crossed(qint64 bytes) { m_crossed += bytes; }
    qint64 bytesCrossed() const { return m_crossed; }
    bool cablePulled() const { return m_faults.vanishAfter >= 0 && m_crossed >= m_faults.vanishAfter; }
    // A new line (a reopened terminal): nothing has crossed it.
    void resetLine() { m_crossed = 0; }

    // What happened since the last call, oldest first.
    std::vector<Event> takeEvents();

    // Polls answered since start (all of them, with or without a key).
    qint64 pollCount() const { return m_polls; }

private:
    enum class State { Idle, Name, Body };

    void command(std::uint8_t b, std::vector<Output> &out);
    void poll(std::vector<Output> &out);
    void readBack(std::vector<Output> &out);
    void imageByte(std::uint8_t b);
    void finishImage();
    void cut();
    void answer(Event &e, QByteArray bytes, bool carriesData, std::vector<Output> &out);

    Faults m_faults;
    QByteArray m_version;
    QByteArray m_image;
    std::optional<KeyCode> m_pendingKey;

    State m_state = State::Idle;
    QByteArray m_incoming;
    int m_bodyLeft = 0;
    qint64 m_lastByteMs = 0;
    int m_interByteTimeoutMs = kDefaultInterByteTimeoutMs;
    qint64 m_crossed = 0;

    std::vector<Event> m_events;
    qint64 m_polls = 0;
};

} // namespace lavron3::testing

Q_DECLARE_METATYPE(lavron3::testing::Faults)
