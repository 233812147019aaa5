// lavron3-panel-sim: a ЛАВРОН-3 panel on a pseudo-terminal, for trying the
// programmer without hardware and for testing it.

#include "db/AppDir.h"
#include "ConfigText.h"
#include "PtyPanel.h"

#include "model/Cp1251.h"
#include "model/Hex.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTime>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace lavron3::panelsim;
using namespace lavron3::testing;
using lavron3::HexByte;
using lavron3::HexBytes;

namespace {

const char kHelp[] = R"(lavron3-panel-sim - a simulated ЛАВРОН-3 panel for the lavron3 programmer

Usage: lavron3-panel-sim [options]

Opens a pseudo-terminal that behaves like a ЛАВРОН-3 panel on a serial line
and links it as ports/COM<N> beside the programmer, where lavron3 looks for
its serial ports. Choose the same COM port number in the programmer.
The panel answers the probe, the key poll and the read-back, and takes in
a programming transfer, checking its checksum and printing the received
configuration. It starts with the programmer's default configuration and
from then on holds whatever was last programmed (until it ends).

Port:
  -p, --port N          COM port number, 1 to 9 (default 1): the link is
                        ports/COM<N>
  -d, --dir DIR         folder to put ports/ in (default: the programmer's
                        files folder: beside this program in a build tree,
                        ~/.local/share/lavron3 when installed)
      --force           replace an existing ports/COM<N>; a link to a device
                        that is gone is replaced anyway

Panel:
  -f, --firmware VER    firmware version that a read-back reports, exactly
                        6 characters (default V02.02; the programmer accepts
                        V02.02, V02.03 and V02.04)
      --key-every SEC   present a key to the reader every SEC seconds
      --key CODE        the key that --key-every presents (7 hex bytes,
                        e.g. "01 A2 B3 C4 D5 E6 07"; default: a new random
                        key each time)

Faults, for testing the programmer:
      --silent          never answer anything
      --wrong-reply     answer each command with a wrong code (the
                        complement of the right one) and nothing more
      --bad-checksum    end read-back streams and key data with a wrong
                        checksum byte
      --cut-stream      stop read-back streams and key data halfway
      --reply-delay MS  wait MS milliseconds before every answer (the
                        programmer waits 200 ms for one)
      --vanish-after N  pull the cable once N bytes have crossed the line,
                        both ways counted (e.g. the probe and its answer
                        are 2 bytes, a key poll without a key 2 more):
                        what would cross after it is lost, the terminal is
                        closed and ports/COM<N> removed, as when a USB
                        adapter is pulled out; then the simulator ends
      --vanish-delay MS close the terminal MS milliseconds after the cut
                        (default 0), e.g. to vanish between two key polls

Output:
  -q, --quiet           print only the ready line, errors and the answers
                        to typed commands
  -h, --help            show this text

Every command from the programmer is printed on a line of its own, except
the key polls that find no key (three a second): the first is shown, the
rest are counted. When the link exists the line
  ready: <dir>/ports/COM<N> -> /dev/pts/<M>
is printed. Ctrl+C (or SIGTERM) ends the panel and removes the link.

While it runs, type a command and Enter:
)";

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

int g_signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const char b = char(sig);
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

QString hex(const QByteArray &bytes, int max = 12)
{
    QString s = HexBytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::min<qsizetype>(bytes.size(), max));
    if (bytes.size() > max)
        s += QStringLiteral(" ...");
    return s;
}

class Console : public QObject
{
public:
    Console(PtyPanel &panel, bool quiet) : m_panel(panel), m_quiet(quiet)
    {
        connect(&panel, &PtyPanel::panelEvent, this, [this](const Event &e) { onEvent(e); });
    }

    void say(const QString &line)   // always shown
    {
        const QByteArray text = (line + QLatin1Char('\n')).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    }
    void log(const QString &line)   // the running record; not with --quiet
    {
        if (m_quiet)
            return;
        if (m_quietPolls > 0) {
            const qint64 n = m_quietPolls;
            m_quietPolls = 0;
            log(QStringLiteral("... %1 more key poll%2 without a key").arg(n).arg(n == 1 ? "" : "s"));
        }
        say(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz  ")) + line);
    }
    void logBlock(const QStringList &lines)
    {
        for (const QString &l : lines)
            log(QStringLiteral("    ") + l);
    }

    void presentKey(const KeyCode &code)
    {
        const bool replaces = m_panel.model().pendingKey().has_value();
        m_panel.model().presentKey(code);
        const QString text = QStringLiteral("key %1 presented to the reader%2")
                                 .arg(FormatKey(code), replaces ? QStringLiteral(" (replaces the key not yet reported)") : QString());
        if (m_quiet)
            say(text);
        else
            log(text);
    }

    void command(const QString &line)
    {
        const QString t = line.trimmed();
        if (t.isEmpty())
            return;
        const qsizetype space = t.indexOf(QLatin1Char(' '));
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
            say(QStringLiteral("The panel holds (firmware %1):").arg(lavron3::fromCp1251(sim.firmwareVersion())));
            for (const QString &l : DescribeImage(sim.image()))
                say(QStringLiteral("    ") + l);
        } else if (word == QLatin1String("firmware") || word == QLatin1String("fw")) {
            const auto version = lavron3::toCp1251(rest);
            if (version && sim.setFirmwareVersion(*version))
                say(QStringLiteral("firmware version is now %1").arg(rest));
            else
                say(QStringLiteral("a firmware version is exactly 6 characters, e.g.: firmware V02.03"));
        } else if (word == QLatin1String("status")) {
            const auto &key = sim.pendingKey();
            say(QStringLiteral("port %1 -> %2, firmware %3, %4 key polls so far, %5")
                    .arg(m_panel.linkPath(), m_panel.slavePath(), lavron3::fromCp1251(sim.firmwareVersion()))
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

private:
    void onEvent(const Event &e)
    {
        const Faults &f = m_panel.model().faults();
        const QString silent = QStringLiteral("no answer (--silent)");
        const auto wrong = [&] { return QStringLiteral("%1 (wrong code, --wrong-reply)").arg(hex(e.reply)); };
        switch (e.kind) {
        case Event::Kind::Probe:
            log(QStringLiteral("probe D1 -> ") + (f.silent ? silent : f.wrongReply ? wrong() : QStringLiteral("5A (panel present)")));
            break;
        case Event::Kind::Poll:
            if (e.key) {
                QString text = QStringLiteral("key poll A5 -> 1E, key %1, checksum %2")
                                   .arg(FormatKey(*e.key), HexByte(KeyChecksum(*e.key)));
                if (f.cutStream)
                    text = QStringLiteral("key poll A5 -> %1 (key %2 cut short, --cut-stream)").arg(hex(e.reply), FormatKey(*e.key));
                else if (f.badChecksum)
                    text += QStringLiteral(" sent as %1 (--bad-checksum)").arg(HexByte(std::uint8_t(e.reply.back())));
                log(text);
            } else if (f.silent || f.wrongReply) {
                log(QStringLiteral("key poll A5 -> ") + (f.silent ? silent : wrong()));
            } else if (!m_pollShown) {
                m_pollShown = true;
                log(QStringLiteral("key poll A5 -> C3 (no key); further polls without a key are counted, not shown"));
            } else if (!m_quiet) {
                ++m_quietPolls;
            }
            break;
        case Event::Kind::ReadBack: {
            const PanelModel &sim = m_panel.model();
            const QByteArray stream = sim.readBackStream();
            if (f.silent) {
                log(QStringLiteral("read-back 27 -> ") + silent);
            } else if (f.wrongReply) {
                log(QStringLiteral("read-back 27 -> ") + wrong());
            } else {
                QString text = QStringLiteral("read-back 27 -> E1 + %1 bytes: firmware %2, object \"%3\", checksum %4")
                                   .arg(stream.size())
                                   .arg(lavron3::fromCp1251(sim.firmwareVersion()))
                                   .arg(ObjectNameText(sim.image()))
                                   .arg(HexByte(std::uint8_t(stream.back())));
                if (f.cutStream)
                    text += QStringLiteral("; stopped after %1 bytes (--cut-stream)").arg(e.reply.size() - 1);
                else if (f.badChecksum)
                    text += QStringLiteral(" sent as %1 (--bad-checksum)").arg(HexByte(std::uint8_t(e.reply.back())));
                log(text);
            }
            break;
        }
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
                    .arg(e.image.size() > kMaxNameBytes ? QStringLiteral("no end of the name")
                                                        : QStringLiteral("no byte for %1 s").arg(m_panel.model().interByteTimeoutMs() / 1000.0)));
            break;
        case Event::Kind::UnknownByte:
            log(QStringLiteral("unknown byte %1 ignored").arg(HexByte(e.byte)));
            break;
        }
    }

    PtyPanel &m_panel;
    bool m_quiet;
    bool m_pollShown = false;
    qint64 m_quietPolls = 0;
};

// What the command line asks for.
struct Options
{
    int port = 1;
    QString folder;   // where ports/ goes
    bool force = false;
    bool quiet = false;
    QByteArray version;
    Faults faults;
    int keySeconds = 0;   // --key-every; 0: no keys by themselves
    std::optional<KeyCode> fixedKey;
};

int usageError(const QString &msg)
{
    std::fprintf(stderr, "lavron3-panel-sim: %s\nTry lavron3-panel-sim --help\n", msg.toUtf8().constData());
    return 2;
}

// Reads the command line into *o. Returns the exit code when the program
// ends here: 0 after --help, 2 for a usage error.
std::optional<int> parseOptions(const QStringList &arguments, Options *o)
{
    QCommandLineParser p;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")}, {}, QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption dir({QStringLiteral("d"), QStringLiteral("dir")}, {}, QStringLiteral("DIR"));
    const QCommandLineOption force(QStringLiteral("force"), {});
    const QCommandLineOption firmware({QStringLiteral("f"), QStringLiteral("firmware")}, {}, QStringLiteral("VER"), QStringLiteral("V02.02"));
    const QCommandLineOption keyEvery(QStringLiteral("key-every"), {}, QStringLiteral("SEC"));
    const QCommandLineOption key(QStringLiteral("key"), {}, QStringLiteral("CODE"));
    const QCommandLineOption silent(QStringLiteral("silent"), {});
    const QCommandLineOption wrongReply(QStringLiteral("wrong-reply"), {});
    const QCommandLineOption badChecksum(QStringLiteral("bad-checksum"), {});
    const QCommandLineOption cutStream(QStringLiteral("cut-stream"), {});
    const QCommandLineOption replyDelay(QStringLiteral("reply-delay"), {}, QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption vanishAfter(QStringLiteral("vanish-after"), {}, QStringLiteral("N"));
    const QCommandLineOption vanishDelay(QStringLiteral("vanish-delay"), {}, QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")}, {});
    p.addOptions({help, port, dir, force, firmware, keyEvery, key, silent, wrongReply, badChecksum, cutStream, replyDelay,
                  vanishAfter, vanishDelay, quiet});

    if (!p.parse(arguments))
        return usageError(p.errorText());
    if (p.isSet(help)) {
        std::fputs(kHelp, stdout);
        std::fputs(kCommands, stdout);
        return 0;
    }
    if (!p.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));

    bool ok = false;
    o->port = p.value(port).toInt(&ok);
    if (!ok || o->port < 1 || o->port > 9)
        return usageError(QStringLiteral("--port takes a number from 1 to 9 (the programmer's COM port)"));
    // Six characters, one byte each on the line (Windows-1251).
    o->version = lavron3::toCp1251(p.value(firmware)).value_or(QByteArray());
    if (o->version.size() != 6)
        return usageError(QStringLiteral("--firmware takes exactly 6 characters, e.g. V02.03"));
    Faults &f = o->faults;
    f.silent = p.isSet(silent);
    f.wrongReply = p.isSet(wrongReply);
    f.badChecksum = p.isSet(badChecksum);
    f.cutStream = p.isSet(cutStream);
    f.replyDelayMs = p.value(replyDelay).toInt(&ok);
    if (!ok || f.replyDelayMs < 0 || f.replyDelayMs > 60000)
        return usageError(QStringLiteral("--reply-delay takes milliseconds, 0 to 60000"));
    if (p.isSet(keyEvery)) {
        o->keySeconds = p.value(keyEvery).toInt(&ok);
        if (!ok || o->keySeconds < 1)
            return usageError(QStringLiteral("--key-every takes a whole number of seconds, 1 or more"));
    }
    if (p.isSet(key)) {
        o->fixedKey = ParseKey(p.value(key));
        if (!o->fixedKey)
            return usageError(QStringLiteral("--key takes 7 hex bytes, e.g. \"01 A2 B3 C4 D5 E6 07\""));
        if (!o->keySeconds)
            return usageError(QStringLiteral("--key goes with --key-every"));
    }
    if (p.isSet(vanishAfter)) {
        f.vanishAfter = p.value(vanishAfter).toLongLong(&ok);
        if (!ok || f.vanishAfter < 0)
            return usageError(QStringLiteral("--vanish-after takes a number of bytes, 0 or more"));
    }
    f.vanishDelayMs = p.value(vanishDelay).toInt(&ok);
    if (!ok || f.vanishDelayMs < 0 || f.vanishDelayMs > 60000)
        return usageError(QStringLiteral("--vanish-delay takes milliseconds, 0 to 60000"));
    // By default the programmer's own files folder: beside both programs in a
    // build tree, the per-user folder when they are installed.
    o->folder = p.isSet(dir) ? p.value(dir)
                             : lavron3::ChooseAppDir(QCoreApplication::applicationDirPath(), lavron3::UserDataFolder()).path;
    o->force = p.isSet(force);
    o->quiet = p.isSet(quiet);
    return std::nullopt;
}

// SIGINT, SIGTERM and SIGHUP reach the event loop through a pipe and end
// it, so the link is removed by the normal way out.
bool quitOnSignals(QCoreApplication &app)
{
    if (::pipe(g_signalPipe) != 0) {
        std::perror("lavron3-panel-sim: pipe");
        return false;
    }
    for (int fd : g_signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char b;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &b, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    return true;
}

// The lines before "ready:": the panel, the faults that are on.
void printBanner(Console &console, const Options &o, const PtyPanel &panel)
{
    console.say(QStringLiteral("ЛАВРОН-3 panel simulator, firmware %1%2")
                    .arg(lavron3::fromCp1251(o.version))
                    .arg(panel.replacedStaleLink() ? QStringLiteral(" (replaced an old link)") : QString()));
    const Faults &f = o.faults;
    QStringList active;
    if (f.silent) active << QStringLiteral("--silent");
    if (f.wrongReply) active << QStringLiteral("--wrong-reply");
    if (f.badChecksum) active << QStringLiteral("--bad-checksum");
    if (f.cutStream) active << QStringLiteral("--cut-stream");
    if (f.replyDelayMs) active << QStringLiteral("--reply-delay %1").arg(f.replyDelayMs);
    if (f.vanishAfter >= 0) active << QStringLiteral("--vanish-after %1").arg(f.vanishAfter);
    if (!active.isEmpty())
        console.say(QStringLiteral("Faults on: ") + active.join(QStringLiteral(", ")));
}

// Commands typed on standard input, a line each. At the end of piped input
// the panel keeps running; Ctrl+D on a terminal ends it.
class TypedCommands : public QObject
{
public:
    explicit TypedCommands(Console &console) : m_console(console)
    {
        if (::fcntl(STDIN_FILENO, F_GETFD) == -1)
            return;   // no standard input at all
        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, &TypedCommands::readInput);
    }

private:
    void readInput()
    {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            // EIO: started in the background of a shell (SIGTTIN is
            // ignored). Look again a second later, after a possible fg.
            m_input->setEnabled(false);
            QTimer::singleShot(1000, m_input, [this] { m_input->setEnabled(true); });
            return;
        }
        if (n == 0) {
            m_input->setEnabled(false);
            if (::isatty(STDIN_FILENO))
                QCoreApplication::quit();
            return;
        }
        m_typed.append(buf, int(n));
        qsizetype nl;
        while ((nl = m_typed.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_typed.left(nl));
            m_typed.remove(0, nl + 1);
            m_console.command(line);
        }
    }

    Console &m_console;
    QSocketNotifier *m_input = nullptr;
    QByteArray m_typed;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lavron3-panel-sim"));
    std::signal(SIGPIPE, SIG_IGN);
    // Run in the background of a shell, a read of the terminal would stop
    // the whole panel; ignored, the read fails instead and is retried.
    std::signal(SIGTTIN, SIG_IGN);

    Options o;
    if (const auto exitCode = parseOptions(app.arguments(), &o))
        return *exitCode;

    PtyPanel panel;
    panel.model().setFaults(o.faults);
    panel.model().setFirmwareVersion(o.version);
    Console console(panel, o.quiet);
    if (!quitOnSignals(app))
        return 1;
    // The pulled cable ends the simulator: there is no panel any more.
    QObject::connect(&panel, &PtyPanel::vanished, &app, [&](qint64 bytes) {
        console.say(QStringLiteral("vanished after %1 bytes: the terminal is closed and its link removed").arg(bytes));
        QCoreApplication::quit();
    });

    QString error;
    if (!panel.open(o.folder, o.port, o.force, &error)) {
        std::fprintf(stderr, "lavron3-panel-sim: %s\n", error.toUtf8().constData());
        return 1;
    }
    if (!o.quiet)
        printBanner(console, o, panel);
    console.say(QStringLiteral("ready: %1 -> %2").arg(panel.linkPath(), panel.slavePath()));
    if (!o.quiet)
        console.say(QStringLiteral("Start lavron3 with COM port %1. Type help for commands, Ctrl+C to end.").arg(o.port));

    TypedCommands typed(console);
    QTimer keyTimer;
    if (o.keySeconds) {
        QObject::connect(&keyTimer, &QTimer::timeout, &app, [&] { console.presentKey(o.fixedKey ? *o.fixedKey : RandomKey()); });
        keyTimer.start(o.keySeconds * 1000);
    }

    const int rc = app.exec();
    const QString link = panel.linkPath();
    panel.close();
    if (!o.quiet)
        console.say(QStringLiteral("Panel switched off; %1 removed.").arg(link));
    return rc;
}
