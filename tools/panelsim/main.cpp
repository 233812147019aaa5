// lavron3-panel-sim: a ЛАВРОН-3 panel on a pseudo-terminal, for trying the
// programmer without hardware and for testing it.

#include "db/AppDir.h"
#include "ConfigText.h"
#include "Console.h"
#include "PtyPanel.h"

#include "model/Cp1251.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace lavron3::panelsim;
using namespace lavron3::testing;

namespace {

// Runs a simulated panel on a pseudo-terminal until a signal, a pulled cable or a quit ends the
// event loop. parseOptions turns the command line into an Options value, or into an exit code of 0
// or 2. main hands the faults, firmware and strict gap to a PtyPanel and turns signals into a quit
// through a pipe. It connects the panel's signals before open, so nothing it emits goes unheard,
// then prints the ready line and optionally presents keys on a timer. After the loop returns, main
// closes the panel, which removes the link.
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

Timing:
      --strict-gaps     refuse a programming transfer whose bytes arrive
                        closer than 30 ms apart as corrupt (the previous
                        configuration is kept), as a panel's receiver would;
                        --strict-gap MS sets another least gap
      --strict-gap MS   the least gap --strict-gaps takes (default 30)
After every programming transfer a line
  programming gaps: N, min X ms, median Y ms, max Z ms; <30: .., 30-35: .., ...
tells how the image bytes were spaced as they arrived.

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

// Read end [0] is watched by the event loop and write end [1] is written by onSignal; both stay -1
// until quitOnSignals creates the pipe.
int g_signalPipe[2] = {-1, -1};

// Only writes the signal number as one byte, because write may be called from a signal handler
// while Qt calls may not; the result is ignored since there is nothing a handler could do about a
// failure.
void onSignal(int sig)
{
    const char b = char(sig);
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

// What the command line asks for.
struct Options
{
    // Checked to be 1 to 9 by parseOptions; it is also the N of ports/COM<N>.
    int port = 1;
    QString folder;   // where ports/ goes
    bool force = false;
    bool quiet = false;
    // The firmware text as Windows-1251 bytes, exactly 6 after a successful parse.
    QByteArray version;
    Faults faults;
    int keySeconds = 0;   // --key-every; 0: no keys by themselves
    std::optional<KeyCode> fixedKey;
    int strictGapMs = 0;   // --strict-gaps; 0: off
};

// Returns 2 so that callers can return it straight as the exit code, which converts to the
// std::optional<int> of parseOptions.
int usageError(const QString &msg)
{
    std::fprintf(stderr, "lavron3-panel-sim: %s\nTry lavron3-panel-sim --help\n", msg.toUtf8().constData());
    return 2;
}

// Reads the command line into *o. Returns the exit code when the program
// ends here: 0 after --help, 2 for a usage error.
std::optional<int> parseOptions(const QStringList &arguments, Options *o)
{
    // Options with a default value report it from value() when unset, e.g. --reply-delay gives "0"
    // and --strict-gap gives "30".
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
    const QCommandLineOption strictGaps(QStringLiteral("strict-gaps"), {});
    const QCommandLineOption strictGap(QStringLiteral("strict-gap"), {}, QStringLiteral("MS"), QStringLiteral("30"));
    p.addOptions({help, port, dir, force, firmware, keyEvery, key, silent, wrongReply, badChecksum, cutStream, replyDelay,
                  vanishAfter, vanishDelay, quiet, strictGaps, strictGap});

    // Fails on an unknown option or an option missing its value, with errorText saying which.
    if (!p.parse(arguments))
        return usageError(p.errorText());
    // Checked before any value is validated, so --help exits 0 even beside bad values.
    if (p.isSet(help)) {
        std::fputs(kHelp, stdout);
        std::fputs(kCommands, stdout);
        return 0;
    }
    if (!p.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));

    bool ok = false;
    // toInt clears ok for text that is no number; a number such as 10 parses but fails the range.
    o->port = p.value(port).toInt(&ok);
    if (!ok || o->port < 1 || o->port > 9)
        return usageError(QStringLiteral("--port takes a number from 1 to 9 (the programmer's COM port)"));
    // Six characters, one byte each on the line (Windows-1251).
    o->version = lavron3::ToCp1251(p.value(firmware)).value_or(QByteArray());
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
    // Left unset, keySeconds stays 0 and the key timer in main is never started.
    if (p.isSet(keyEvery)) {
        o->keySeconds = p.value(keyEvery).toInt(&ok);
        if (!ok || o->keySeconds < 1)
            return usageError(QStringLiteral("--key-every takes a whole number of seconds, 1 or more"));
    }
    if (p.isSet(key)) {
        o->fixedKey = ParseKey(p.value(key));
        if (!o->fixedKey)
            return usageError(QStringLiteral("--key takes 7 hex bytes, e.g. \"01 A2 B3 C4 D5 E6 07\""));
        // Relies on --key-every having been read above; a fixed key is used only by the key timer,
        // so without it the key would never be presented.
        if (!o->keySeconds)
            return usageError(QStringLiteral("--key goes with --key-every"));
    }
    // Unset, vanishAfter keeps the value Faults gives it; set, any count from 0 up is accepted, 0
    // cutting the line before any byte crosses.
    if (p.isSet(vanishAfter)) {
        f.vanishAfter = p.value(vanishAfter).toLongLong(&ok);
        if (!ok || f.vanishAfter < 0)
            return usageError(QStringLiteral("--vanish-after takes a number of bytes, 0 or more"));
    }
    f.vanishDelayMs = p.value(vanishDelay).toInt(&ok);
    if (!ok || f.vanishDelayMs < 0 || f.vanishDelayMs > 60000)
        return usageError(QStringLiteral("--vanish-delay takes milliseconds, 0 to 60000"));
    // Either flag turns the check on: --strict-gaps alone reads the default "30" of --strict-gap,
    // giving 30 ms.
    if (p.isSet(strictGaps) || p.isSet(strictGap)) {
        o->strictGapMs = p.value(strictGap).toInt(&ok);
        if (!ok || o->strictGapMs < 1 || o->strictGapMs > 10000)
            return usageError(QStringLiteral("--strict-gap takes milliseconds, 1 to 10000"));
    }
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
    // Without the pipe there is no way for a signal to end the loop through the normal exit, so
    // main gives up with exit code 1.
    if (::pipe(g_signalPipe) != 0) {
        std::perror("lavron3-panel-sim: pipe");
        return false;
    }
    // Keeps both pipe ends out of any program this process executes.
    for (int fd : g_signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Parented to app, so it lives as long as the event loop it feeds.
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    // Drains the one byte so the notifier does not fire again for it, then quits; app.exec returns
    // and main closes the panel, removing the link.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char b;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &b, 1);
        QCoreApplication::quit();
    });
    // Zero-initialised, so no extra flags are set; the same handler serves all three signals and
    // blocks no others while it runs.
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
    // The firmware is decoded back from the validated bytes, and the stale-link note comes from
    // open, so the banner is printed only after open succeeds.
    console.say(QStringLiteral("ЛАВРОН-3 panel simulator, firmware %1%2")
                    .arg(lavron3::FromCp1251(o.version))
                    .arg(panel.replacedStaleLink() ? QStringLiteral(" (replaced an old link)") : QString()));
    const Faults &f = o.faults;
    QStringList active;
    if (f.silent) active << QStringLiteral("--silent");
    if (f.wrongReply) active << QStringLiteral("--wrong-reply");
    if (f.badChecksum) active << QStringLiteral("--bad-checksum");
    if (f.cutStream) active << QStringLiteral("--cut-stream");
    if (f.replyDelayMs) active << QStringLiteral("--reply-delay %1").arg(f.replyDelayMs);
    // A negative vanishAfter counts as off here, so a count of 0 is listed.
    if (f.vanishAfter >= 0) active << QStringLiteral("--vanish-after %1").arg(f.vanishAfter);
    if (o.strictGapMs) active << QStringLiteral("--strict-gap %1").arg(o.strictGapMs);
    if (!active.isEmpty())
        console.say(QStringLiteral("Faults on: ") + active.join(QStringLiteral(", ")));
}


} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lavron3-panel-sim"));
    // Ignored so that a write to a closed pipe or terminal fails with EPIPE instead of ending the
    // process before the link is removed.
    std::signal(SIGPIPE, SIG_IGN);
    // Run in the background of a shell, a read of the terminal would stop
    // the whole panel; ignored, the read fails instead and is retried.
    std::signal(SIGTTIN, SIG_IGN);

    Options o;
    if (const auto exitCode = parseOptions(app.arguments(), &o))
        return *exitCode;

    // Created before the signal pipe and the connects, but opened only after both, so a signal or
    // an early vanish is handled from the first byte.
    PtyPanel panel;
    panel.model().setFaults(o.faults);
    panel.model().setFirmwareVersion(o.version);
    Console console(panel, o.quiet);
    if (!quitOnSignals(app))
        return 1;
    panel.setStrictGapMs(o.strictGapMs);
    // A negative niceness is usually granted only to privileged users; setpriority then returns -1
    // and the gap report says the timing was normal.
    if (o.strictGapMs) {
        // The gaps are timed when the bytes are read: on a busy machine a
        // read that comes late makes the next gap look short. A raised
        // priority, where the system grants it, has the panel read each
        // byte sooner after it arrives.
        const bool raised = ::setpriority(PRIO_PROCESS, 0, -10) == 0;
        panel.setGapTiming(raised ? QStringLiteral("read at raised priority")
                                  : QStringLiteral("read at normal priority: a busy machine can make gaps look short"));
    }
    // Captures o by reference, so the refusal message quotes the same strict gap the panel was
    // given.
    QObject::connect(&panel, &PtyPanel::gapReport, &app, [&](const QString &line, bool refused) {
        console.say(line);
        if (refused)
            console.say(QStringLiteral("programming: image bytes closer than %1 ms: transfer refused as corrupt, "
                                       "the previous configuration kept")
                            .arg(o.strictGapMs));
    });
    // The pulled cable ends the simulator: there is no panel any more.
    QObject::connect(&panel, &PtyPanel::vanished, &app, [&](qint64 bytes) {
        console.say(QStringLiteral("vanished after %1 bytes: the terminal is closed and its link removed").arg(bytes));
        QCoreApplication::quit();
    });

    QString error;
    // Fails when ports/ cannot be made, the place is taken without --force, or the terminal or
    // link cannot be created; error says which.
    if (!panel.open(o.folder, o.port, o.force, &error)) {
        std::fprintf(stderr, "lavron3-panel-sim: %s\n", error.toUtf8().constData());
        return 1;
    }
    if (!o.quiet)
        printBanner(console, o, panel);
    // Printed even with --quiet, as the one line a caller can wait for before starting the
    // programmer.
    console.say(QStringLiteral("ready: %1 -> %2").arg(panel.linkPath(), panel.slavePath()));
    if (!o.quiet)
        console.say(QStringLiteral("Start lavron3 with COM port %1. Type help for commands, Ctrl+C to end.").arg(o.port));

    // Stays alive until main returns, for as long as typed commands must be read.
    TypedCommands typed(console);
    QTimer keyTimer;
    if (o.keySeconds) {
        // Each tick presents the fixed key when given, otherwise a new RandomKey, every keySeconds
        // seconds; e.g. --key-every 5 fires every 5000 ms.
        QObject::connect(&keyTimer, &QTimer::timeout, &app, [&] { console.presentKey(o.fixedKey ? *o.fixedKey : RandomKey()); });
        keyTimer.start(o.keySeconds * 1000);
    }

    const int rc = app.exec();
    const QString link = panel.linkPath();
    // Removes the link and closes the terminal; after a vanish the panel is already closed and
    // this returns at once.
    panel.close();
    if (!o.quiet)
        console.say(QStringLiteral("Panel switched off; %1 removed.").arg(link));
    return rc;
}
