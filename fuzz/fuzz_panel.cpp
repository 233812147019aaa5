// Fuzz target for the panel's side of the line: arbitrary bytes as the
// panel's answers to the start-up probe, the read-back and the key poll,
// fed to the real link and exchanges through a port on the virtual clock
// (a byte that is not there costs one read time-out of virtual time, so a
// silent or short answer runs in microseconds).
//
// Input: byte 0 chooses the key list's state (bit 0: a slot is selected,
// bit 1: its item is checked, bits 2-6: which slot), byte 1 is the answer
// to the probe, bytes 2-3 (little-endian, modulo what is left + 1) the
// length of the answer to the read-back, which follows; the rest answers
// the key poll. Each exchange runs on a link of its own (a failed exchange
// ends the program's work).
//
// Checked on every input, besides no crash, no hang and no undefined
// behaviour (the sanitizers):
// - the probe links exactly when it is answered 0x5A;
// - a read-back applies the panel's version, name and key slots exactly
//   when the answer is 0xE1 and a whole stream with a good checksum; any
//   other answer gives one "Ошибка обмена", the quit request, and leaves the
//   window's settings and every byte of the key table as they were;
// - a poll enrols exactly when the answer is 0x1E with seven code bytes and
//   a good checksum (into the selected slot, marked from its check box, or
//   into the enrolment buffer alone), does nothing for 0xC3, and otherwise
//   gives one "Ошибка обмена" and changes no byte of the key table.

#include "link/ConfigImage.h"
#include "link/Exchanges.h"
#include "link/PanelLink.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/VirtualClock.h"
#include "model/Cp1251.h"
#include "model/ObjectName.h"
#include "ui/FormState.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

using namespace lavron3;
using lavron3::testing::RecordingHost;
using lavron3::testing::VirtualClock;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_panel: property violated: %s\n", what);
    std::abort();
}

void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

// A port whose every write (the host writes only command bytes here)
// releases the next scripted answer into its input.
class ScriptedPort : public SerialPortIo
{
public:
    ScriptedPort(VirtualClock &clock, std::deque<QByteArray> &answers) : m_clock(clock), m_answers(answers) {}

    bool open(const QString &, QString *) override { return m_open = true; }
    bool isOpen() const override { return m_open; }
    bool setLineSettings() override { return m_open; }
    bool setTimeouts() override { return m_open; }
    bool purge() override
    {
        m_input.clear();
        return m_open;
    }
    bool setDtr(bool) override { return m_open; }
    int readByte() override
    {
        if (m_open && m_at < m_input.size()) {
            m_clock.advanceBy(0.00104);   // one byte at 9600 baud
            return std::uint8_t(m_input[m_at++]);
        }
        m_clock.advanceBy(kReadTimeout);
        return -1;
    }
    bool writeByte(std::uint8_t) override
    {
        if (!m_open)
            return false;
        if (!m_answers.empty()) {
            m_input = m_input.mid(m_at) + m_answers.front();
            m_at = 0;
            m_answers.pop_front();
        }
        return true;
    }
    void close() override { m_open = false; }
    QString errorString() const override { return QString(); }

private:
    VirtualClock &m_clock;
    std::deque<QByteArray> &m_answers;
    QByteArray m_input;
    qsizetype m_at = 0;
    bool m_open = false;
};

struct Rig
{
    explicit Rig(std::deque<QByteArray> answers) : answers(std::move(answers))
    {
        form.settings().selectStartEvents();
        form.keyTable().clearSlots();
        form.WithoutLockClick(Sender::None);
    }
    std::deque<QByteArray> answers;
    VirtualClock clock;
    RecordingHost host{clock};
    FormState form;
    // No recorder: these exchanges save nothing.
    PanelLink link{form, host, clock, [this] { return std::make_unique<ScriptedPort>(clock, answers); },
                   QStringLiteral("/nonexistent-lavron3-fuzz/")};
    Exchanges ex{form, link};

    // Linked without a probe: the exchange under test is the first to run.
    void linkUp()
    {
        link.StartLink(1);   // the probe takes the first answer
        host.errors.clear();
        form.setTimerEnabled(true);
        form.setProgrammingEnabled(true);
        form.setRestoreFromDeviceEnabled(true);
    }
    QByteArray settingsImage() const
    {
        return BuildConfigImage(ToCp1251(form.settings().objName()).value_or(QByteArray()), form.settings(), form.keyTable());
    }
};

const QString kExchangeFailed = QStringLiteral("Ошибка обмена");

void probe(std::uint8_t answer)
{
    Rig r({QByteArray(1, char(answer))});
    r.link.StartLink(1);
    const bool linked = answer == 0x5A;
    check(r.form.timerEnabled() == linked, "probe: linked exactly on 0x5A");
    check(linked ? r.host.errors.isEmpty()
                 : r.host.errors == QStringList{QStringLiteral("Прибор не подключен (нет отклика)")},
          "probe: the box for no answer, once");
}

void readBack(const QByteArray &answer)
{
    Rig r({QByteArray(1, char(0x5A)), answer});
    r.linkUp();
    r.form.settings().setObjName(QStringLiteral("окно"));
    const QByteArray imageBefore = r.settingsImage();
    const KeyTable keysBefore = r.form.keyTable();

    // Whether the answer is whole: 0xE1, six version bytes, a name ended by
    // 0x00 (at most kMaxObjectNameBytes bytes), 25 setting bytes, 256 key
    // bytes and a checksum that makes the XOR of them all zero.
    bool whole = false;
    qsizetype keysAt = -1, nameAt = 7, nameEnd = -1;
    if (!answer.isEmpty() && std::uint8_t(answer[0]) == 0xE1 && answer.size() >= 7) {
        for (qsizetype i = nameAt; i < answer.size() && i - nameAt <= kMaxObjectNameBytes; ++i)
            if (answer[i] == 0) {
                nameEnd = i;
                break;
            }
        if (nameEnd >= 0 && answer.size() >= nameEnd + 1 + 25 + 256 + 1) {
            keysAt = nameEnd + 1 + 25;
            std::uint8_t x = 0;
            for (qsizetype i = 1; i <= keysAt + 256; ++i)
                x ^= std::uint8_t(answer[i]);
            whole = x == 0;
        }
    }

    r.ex.RestoreFromDeviceClick();
    if (!whole) {
        check(r.host.errors == QStringList{kExchangeFailed}, "read-back: one exchange failure for a broken stream");
        check(r.host.quitRequests == 1, "read-back: the quit request");
        check(!r.form.timerEnabled(), "read-back: the poll stopped");
        check(r.settingsImage() == imageBefore, "read-back: a broken stream applied settings");
        check(r.form.keyTable().bytes == keysBefore.bytes, "read-back: a broken stream changed the key table");
        check(r.ex.firmwareVersion().isEmpty() && !r.form.curVersionVisible(), "read-back: a broken stream showed a version");
        return;
    }
    check(!r.host.errors.contains(kExchangeFailed), "read-back: a whole stream failed");
    check(r.host.errors.size() <= 1, "read-back: more than one box");
    check(r.ex.firmwareVersion() == FromCp1251(answer.mid(1, 6)), "read-back: the version");
    check(r.ex.deviceObjectName() == FromCp1251(answer.mid(nameAt, nameEnd - nameAt)), "read-back: the name");
    check(r.form.settings().objName() == r.ex.deviceObjectName(), "read-back: the name shown");
    for (int s = 0; s < kSlotCount; ++s)
        for (int j = 0; j < kSlotSize; ++j)
            check(r.form.keyTable().slot(s)[kSlotSize - 1 - j] == std::uint8_t(answer[keysAt + 8 * s + j]),
                  "read-back: the key slots");
    check(std::memcmp(r.form.keyTable().enrolment(), keysBefore.enrolment(), kSlotSize) == 0,
          "read-back: the enrolment buffer changed");
}

void poll(const QByteArray &answer, std::uint8_t listState)
{
    Rig r({QByteArray(1, char(0x5A)), answer});
    r.linkUp();
    const int slot = (listState >> 2) % kSlotCount;
    const bool selected = listState & 1;
    if (selected) {
        r.form.keyList().setSelected(slot);
        r.form.keyList().setChecked(slot, listState & 2);
    }
    const KeyTable before = r.form.keyTable();

    const std::uint8_t code = answer.isEmpty() ? 0 : std::uint8_t(answer[0]);
    bool key = false;
    if (code == 0x1E && answer.size() >= 9) {
        std::uint8_t x = 0;
        for (int i = 1; i <= 8; ++i)
            x ^= std::uint8_t(answer[i]);
        key = x == 0;
    }

    r.ex.Timer1Timer();
    if (code == 0xC3) {
        check(r.host.errors.isEmpty() && r.form.timerEnabled(), "poll: no key is no failure");
        check(r.form.keyTable().bytes == before.bytes, "poll: no key changed the key table");
        return;
    }
    if (!key) {
        check(r.host.errors == QStringList{kExchangeFailed} && r.host.quitRequests == 1, "poll: one exchange failure");
        check(!r.form.timerEnabled(), "poll: the poll stopped");
        check(r.form.keyTable().bytes == before.bytes, "poll: a broken answer changed the key table");
        return;
    }
    check(r.host.errors.isEmpty() && r.form.timerEnabled(), "poll: a whole key failed");
    check(std::memcmp(r.form.keyTable().enrolment(), answer.constData() + 1, 7) == 0, "poll: the enrolment buffer");
    KeyTable expected = before;
    std::memcpy(expected.enrolment(), answer.constData() + 1, 7);
    if (selected) {
        std::memcpy(expected.slot(slot), answer.constData() + 1, 7);
        expected.mark(slot) = (listState & 2) ? kMarkArmed : kMarkPresent;
        check(r.form.keyList().selected() == slot, "poll: the selection after the blink");
    }
    check(r.form.keyTable().bytes == expected.bytes, "poll: the key landed elsewhere");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t listState = data[0];
    probe(data[1]);
    const size_t rest = size - 4;
    const size_t n = (size_t(data[2]) | size_t(data[3]) << 8) % (rest + 1);
    readBack(QByteArray(reinterpret_cast<const char *>(data + 4), qsizetype(n)));
    poll(QByteArray(reinterpret_cast<const char *>(data + 4 + n), qsizetype(rest - n)), listState);
    return 0;
}
