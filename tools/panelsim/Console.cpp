/*
 * Shows what the simulated panel does as timestamped lines on standard output and carries out
 * commands typed at it. Console is connected to PtyPanel::panelEvent and words each event from the
 * panel model's faults and state; TypedCommands reads standard input, cuts it into lines and
 * passes each one to Console::command. Key polls without a key are counted in m_quietPolls and
 * reported as one summary line before the next logged line. With quiet set, only command answers
 * and presented keys are printed. Phrases such as "probe D1 -> 5A" are also what the Windows tests
 * wait for, so their wording must stay as it is.
 */
#include "Console.h"

#include "ConfigText.h"

#include "model/Cp1251.h"
#include "model/Hex.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace lavron3::panelsim {

using testing::Event;
using testing::Faults;
using testing::PanelModel;

// Printed by "help" after trimming, so the raw string's leading and trailing whitespace does not
// show.
const char kCommands[] = R"(  k, key               present a random key to the reader
  k CODE, key CODE     present this key: 7 hex bytes, the first byte the
                       reader sends first, e.g.  k 01 A2 B3 C4 D5 E6 07
  show                 print the configuration the panel holds
  firmware VER         report VER (6 characters) from the next read-back on
  status               firmware, polls so far, key waiting
  help                 list these commands
  q, quit              end
A presented key is reported at the programmer's next key poll, once.
)";

namespace {

// At most max bytes are shown, and " ..." marks a cut: a 20-byte reply shows its first 12 bytes.
QString hex(const QByteArray &bytes, int max = 12)
{
    QString s = HexBytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::min<qsizetype>(bytes.size(), max));
    if (bytes.size() > max)
        s += QStringLiteral(" ...");
    return s;
}

const QString kSilent = QStringLiteral("no answer (--silent)");

} // namespace

Console::Console(PtyPanel &panel, bool quiet) : m_panel(panel), m_quiet(quiet)
{
    connect(&panel, &PtyPanel::panelEvent, this, [this](const Event &e) { onEvent(e); });
}

// Writes and flushes at once, so the lines appear immediately even when stdout is a pipe or a
// file; quiet mode does not affect it.
void Console::say(const QString &line)
{
    const QByteArray text = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void Console::log(const QString &line)
{
    if (m_quiet)
        return;
    // The count is cleared before the summary is logged through the recursive call; otherwise that
    // call would report the same polls again without end. With three counted polls, "... 3 more
    // key polls without a key" comes first, then the line.
    if (m_quietPolls > 0) {
        const qint64 n = m_quietPolls;
        m_quietPolls = 0;
        log(QStringLiteral("... %1 more key poll%2 without a key").arg(n).arg(n == 1 ? "" : "s"));
    }
    say(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz  ")) + line);
}

void Console::logBlock(const QStringList &lines)
{
    for (const QString &l : lines)
        log(QStringLiteral("    ") + l);
}

void Console::presentKey(const testing::KeyCode &code)
{
    // Checked before presentKey, because afterwards the pending key is always the new one.
    const bool replaces = m_panel.model().pendingKey().has_value();
    m_panel.model().presentKey(code);
    const QString text = QStringLiteral("key %1 presented to the reader%2")
                             .arg(FormatKey(code), replaces ? QStringLiteral(" (replaces the key not yet reported)") : QString());
    // In quiet mode the line is still printed, since it answers a typed command.
    if (m_quiet)
        say(text);
    else
        log(text);
}

void Console::command(const QString &line)
{
    const QString t = line.trimmed();
    if (t.isEmpty())
        return;
    const qsizetype space = t.indexOf(QLatin1Char(' '));
    // The command word is everything before the first space, lowered, so "K 01 ..." works like "k
    // 01 ..."; rest is the trimmed remainder.
    const QString word = (space < 0 ? t : t.left(space)).toLower();
    const QString rest = space < 0 ? QString() : t.mid(space + 1).trimmed();
    PanelModel &sim = m_panel.model();
    if (word == QLatin1String("k") || word == QLatin1String("key")) {
        if (rest.isEmpty()) {
            presentKey(RandomKey());
        } else if (auto code = ParseKey(rest)) {
            presentKey(*code);
        } else {
            say(QStringLiteral("a key is 7 hex bytes, e.g.: k 01 A2 B3 C4 D5 E6 07"));
        }
    } else if (word == QLatin1String("show")) {
        say(QStringLiteral("The panel holds (firmware %1):").arg(FromCp1251(sim.firmwareVersion())));
        for (const QString &l : DescribeImage(sim.image()))
            say(QStringLiteral("    ") + l);
    } else if (word == QLatin1String("firmware") || word == QLatin1String("fw")) {
        // ToCp1251 gives nothing for text it cannot encode, and setFirmwareVersion can refuse the
        // value; either way the usage line is printed.
        const auto version = ToCp1251(rest);
        if (version && sim.setFirmwareVersion(*version))
            say(QStringLiteral("firmware version is now %1").arg(rest));
        else
            say(QStringLiteral("a firmware version is exactly 6 characters, e.g.: firmware V02.03"));
    } else if (word == QLatin1String("status")) {
        const auto &key = sim.pendingKey();
        say(QStringLiteral("port %1 -> %2, firmware %3, %4 key polls so far, %5")
                .arg(m_panel.linkPath(), m_panel.slavePath(), FromCp1251(sim.firmwareVersion()))
                .arg(sim.pollCount())
                .arg(key ? QStringLiteral("key %1 waiting for a poll").arg(FormatKey(*key)) : QStringLiteral("no key waiting")));
    } else if (word == QLatin1String("help") || word == QLatin1String("?")) {
        say(QString::fromUtf8(kCommands).trimmed());
    } else if (word == QLatin1String("q") || word == QLatin1String("quit") || word == QLatin1String("exit")) {
        QCoreApplication::quit();
    } else {
        say(QStringLiteral("unknown command \"%1\"; type help").arg(word));
    }
}

QString Console::wrongReply(const Event &e) const
{
    return QStringLiteral("%1 (wrong code, --wrong-reply)").arg(hex(e.reply));
}

void Console::onEvent(const Event &e)
{
    const Faults &f = m_panel.model().faults();
    switch (e.kind) {
    case Event::Kind::Probe:
        // silent is checked before wrongReply, so with both faults set the probe is shown as
        // unanswered.
        log(QStringLiteral("probe D1 -> ") + (f.silent ? kSilent : f.wrongReply ? wrongReply(e) : QStringLiteral("5A (panel present)")));
        break;
    case Event::Kind::Poll:
        onPoll(e);
        break;
    case Event::Kind::ReadBack:
        onReadBack(e);
        break;
    case Event::Kind::ProgramStart:
        log(QStringLiteral("programming 68: receiving a configuration ..."));
        break;
    case Event::Kind::ProgramStored:
        log(QStringLiteral("programming: %1 bytes received, checksum %2 OK; the panel now holds:")
                .arg(e.image.size()).arg(HexByte(e.checksumReceived)));
        logBlock(DescribeImage(e.image));
        break;
    case Event::Kind::ProgramRejected:
        log(QStringLiteral("programming: %1 bytes received, checksum WRONG (received %2, the bytes give %3); "
                           "configuration refused, the previous one kept")
                .arg(e.image.size()).arg(HexByte(e.checksumReceived), HexByte(e.checksumExpected)));
        break;
    case Event::Kind::ProgramCut:
        log(QStringLiteral("programming: transfer cut off after %1 bytes (%2); configuration unchanged")
                .arg(e.image.size())
                .arg(e.image.size() > testing::kMaxNameBytes ? QStringLiteral("no end of the name")
                                                             : QStringLiteral("no byte for %1 s").arg(m_panel.model().interByteTimeoutMs() / 1000.0)));
        break;
    case Event::Kind::UnknownByte:
        log(QStringLiteral("unknown byte %1 ignored").arg(HexByte(e.byte)));
        break;
    }
}

// A key reported is always shown; the first poll without a key too, the
// others only counted.
void Console::onPoll(const Event &e)
{
    const Faults &f = m_panel.model().faults();
    if (e.key) {
        QString text = QStringLiteral("key poll A5 -> 1E, key %1, checksum %2")
                           .arg(FormatKey(*e.key), HexByte(testing::KeyChecksum(*e.key)));
        // cutStream is checked first, so with both faults set the poll is shown as cut short;
        // under badChecksum the last byte of the reply is shown as the checksum actually sent.
        if (f.cutStream)
            text = QStringLiteral("key poll A5 -> %1 (key %2 cut short, --cut-stream)").arg(hex(e.reply), FormatKey(*e.key));
        else if (f.badChecksum)
            text += QStringLiteral(" sent as %1 (--bad-checksum)").arg(HexByte(std::uint8_t(e.reply.back())));
        log(text);
    } else if (f.silent || f.wrongReply) {
        log(QStringLiteral("key poll A5 -> ") + (f.silent ? kSilent : wrongReply(e)));
    } else if (!m_pollShown) {
        m_pollShown = true;
        log(QStringLiteral("key poll A5 -> C3 (no key); further polls without a key are counted, not shown"));
    } else if (!m_quiet) {
        ++m_quietPolls;
    }
}

void Console::onReadBack(const Event &e)
{
    const PanelModel &sim = m_panel.model();
    const Faults &f = sim.faults();
    if (f.silent) {
        log(QStringLiteral("read-back 27 -> ") + kSilent);
        return;
    }
    if (f.wrongReply) {
        log(QStringLiteral("read-back 27 -> ") + wrongReply(e));
        return;
    }
    // The stream is what a correct read-back holds; its last byte is shown as the checksum, and
    // the count is one less than the reply's size, to match the "E1 +" wording.
    const QByteArray stream = sim.readBackStream();
    QString text = QStringLiteral("read-back 27 -> E1 + %1 bytes: firmware %2, object \"%3\", checksum %4")
                       .arg(stream.size())
                       .arg(FromCp1251(sim.firmwareVersion()))
                       .arg(ObjectNameText(sim.image()))
                       .arg(HexByte(std::uint8_t(stream.back())));
    if (f.cutStream)
        text += QStringLiteral("; stopped after %1 bytes (--cut-stream)").arg(e.reply.size() - 1);
    else if (f.badChecksum)
        text += QStringLiteral(" sent as %1 (--bad-checksum)").arg(HexByte(std::uint8_t(e.reply.back())));
    log(text);
}

TypedCommands::TypedCommands(Console &console) : m_console(console)
{
    // If the descriptor is closed, no notifier is made and typed commands are never read.
    if (::fcntl(STDIN_FILENO, F_GETFD) == -1)
        return;   // no standard input at all
    m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, &TypedCommands::readInput);
}

void TypedCommands::readInput()
{
    char buf[512];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
        // EIO: started in the background of a shell (SIGTTIN is
        // ignored). Look again a second later, after a possible fg.
        m_input->setEnabled(false);
        // The notifier is the timer's context, so the timer is dropped if the notifier goes away
        // first.
        QTimer::singleShot(1000, m_input, [this] { m_input->setEnabled(true); });
        return;
    }
    // At end of input the notifier is switched off so it stops firing; the simulator quits only
    // when stdin is a terminal, so input ending from a file or /dev/null leaves it running.
    if (n == 0) {
        m_input->setEnabled(false);
        if (::isatty(STDIN_FILENO))
            QCoreApplication::quit();
        return;
    }
    // Bytes are collected until a newline ends a line, so "sho" then "w\n" gives one "show", and a
    // UTF-8 character split across two reads is decoded whole.
    m_typed.append(buf, int(n));
    qsizetype nl;
    while ((nl = m_typed.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_typed.left(nl));
        m_typed.remove(0, nl + 1);
        m_console.command(line);
    }
}

} // namespace lavron3::panelsim
