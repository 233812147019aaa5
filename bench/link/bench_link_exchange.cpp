// Timing of the real link against lavron3-panel-sim on a pseudo-terminal:
//  - a programming exchange with an empty name: wall time against the
//    protocol's floor (283 bytes x 0.03 s pace + 3 s settling) and the CPU
//    time this process spent, as a share of the wall time;
//  - the idle key poll (a tick every 300 ms, no key): CPU share over a
//    stretch of time.
//
// usage: bench_link_exchange [--runs N] [--idle-seconds S]

#include "db/ObjectDatabase.h"
#include "link/Exchanges.h"
#include "link/PanelLink.h"
#include "link/QtLinkClock.h"
#include "link/QtSerialPortIo.h"
#include "link/testing/SimProcess.h"
#include "ui/FormState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace lavron3;

namespace {
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 1;
    double idleSeconds = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--idle-seconds"))
            idleSeconds = args[i + 1].toDouble();
    }

    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), {QStringLiteral("--dir"), dir.path(), QStringLiteral("--quiet")});
    if (!sim.waitFor(QRegularExpression(QStringLiteral("^ready: "), QRegularExpression::MultilineOption)).hasMatch()) {
        std::fprintf(stderr, "the simulator did not start:\n%s\n", qPrintable(sim.output()));
        return 1;
    }

    QtLinkClock clock;
    EventLoopHost host;
    FormState form;
    form.settings.selectStartEvents();
    form.keyTable.clearSlots();
    form.WithoutLockClick(Sender::None);
    PanelLink link(form, host, clock, [] { return std::make_unique<QtSerialPortIo>(); }, appDir);
    Exchanges ex(form, link, ObjectDatabasePath(appDir));

    link.StartLink(1);
    if (!form.timerEnabled()) {
        std::fprintf(stderr, "no answer to the probe: %s\n", qPrintable(host.errors.join(QLatin1Char(';'))));
        return 1;
    }

    const double floor = 283 * 0.03 + 3.0;
    std::printf("programming, empty name, floor %.2f s\n", floor);
    double worstRatio = 0, worstCpu = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer wall;
        const double cpu0 = cpuSeconds();
        wall.start();
        ex.ProgrammingClick();
        const double w = double(wall.nsecsElapsed()) / 1e9;
        const double c = cpuSeconds() - cpu0;
        std::printf("  run %d: wall %.3f s = %.4f x floor; CPU %.3f s = %.2f %% of wall\n", r + 1, w, w / floor, c,
                    100 * c / w);
        worstRatio = std::max(worstRatio, w / floor);
        worstCpu = std::max(worstCpu, 100 * c / w);
        if (!host.errors.isEmpty() || !host.engineErrors.isEmpty()) {
            std::fprintf(stderr, "programming reported an error\n");
            return 1;
        }
    }
    std::printf("  worst: wall %.4f x floor (goal <= 1.02), CPU %.2f %% (goal <= 5 %%)\n", worstRatio, worstCpu);

    // The idle poll, driven as the window drives it: Timer1 restarts its
    // 300 ms interval whenever an exchange switches it on again.
    QTimer timer1;
    timer1.setInterval(Protocol::PollIntervalMs);
    int ticks = 0;
    QObject::connect(&timer1, &QTimer::timeout, [&] {
        ++ticks;
        ex.Timer1Timer();
    });
    QObject::connect(&form, &FormState::timerEnabledChanged, [&](bool on) { on ? timer1.start() : timer1.stop(); });
    timer1.start();
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    QTimer::singleShot(int(idleSeconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    const double w = double(wall.nsecsElapsed()) / 1e9;
    const double c = cpuSeconds() - cpu0;
    std::printf("idle poll: %d ticks in %.1f s; CPU %.3f s = %.2f %% of wall (goal <= 1 %%)\n", ticks, w, c, 100 * c / w);
    if (!host.errors.isEmpty()) {
        std::fprintf(stderr, "the poll reported an error: %s\n", qPrintable(host.errors.join(QLatin1Char(';'))));
        return 1;
    }
    link.ClosePort();
    return 0;
}
