// Programming and read-back through a serial device server: the real link
// (PanelLink, the network port, QtLinkClock) against lavron3-panel-sim in
// strict mode behind Debian's ser2net on 127.0.0.1, directly and through
// net_relay's delay and jitter; the simulator's own pseudo-terminal as the
// local reference.
//
// For each path and run: the least gap between image bytes that the
// simulator saw (it must never fall below 30 ms), the pace margin the port
// chose from the round trips it measured, the programming's wall time
// against the local floor (283 bytes x 30 ms + 3 s) and against the goal
// ((30 ms + margin) / 30 ms x the pacing part of the floor + 3 s + 3 round
// trips), and the read-back's wall time.
//
// usage: bench_link_network [--runs N]

#include "link/Exchanges.h"
#include "link/NetworkPortIo.h"
#include "link/PanelLink.h"
#include "link/QtLinkClock.h"
#include "link/RoutedPortIo.h"
#include "link/SystemPort.h"
#include "tests/support/NetProcesses.h"
#include "tests/support/SimProcess.h"
#include "ui/FormState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace lavron3;

namespace {

const QRegularExpression kGaps(QStringLiteral("programming gaps: (\\d+), min ([0-9.]+) ms, median ([0-9.]+) ms, max ([0-9.]+) ms"));

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

struct Path
{
    const char *name;
    int delayMs;    // -2: the pseudo-terminal itself; -1: ser2net directly
    int jitterMs;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 2;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();

    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM),
                   {QStringLiteral("--dir"), dir.path(), QStringLiteral("--quiet"), QStringLiteral("--strict-gaps")});
    const auto ready = sim.waitFor(QRegularExpression(QStringLiteral("^ready: (\\S+) -> (\\S+)$"), QRegularExpression::MultilineOption));
    if (!ready.hasMatch()) {
        std::fprintf(stderr, "the simulator did not start:\n%s\n", qPrintable(sim.output()));
        return 1;
    }
    const QString pty = ready.captured(2);
    nettest::Ser2netProcess ser2net(pty, dir.path());
    if (!ser2net.ready()) {
        std::fprintf(stderr, "ser2net did not start:\n%s\n", qPrintable(ser2net.output()));
        return 1;
    }

    QtLinkClock clock;
    EventLoopHost host;
    FormState form;
    form.settings().selectStartEvents();
    form.keyTable().clearSlots();
    form.WithoutLockClick(Sender::None);
    PanelLink link(form, host, clock, MakeSystemPort, appDir);
    Exchanges ex(form, link);

    const double pacing = 283 * 0.03;
    const double floor = pacing + 3.0;
    std::printf("load average at start: %s; local floor %.2f s\n", qPrintable(loadAverage()), floor);
    std::printf("| path | run | min gap (ms) | median gap | round trip (ms) | margin (ms) | programming (s) | x floor | goal (s) | read-back (s) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    const Path paths[] = {{"pseudo-terminal", -2, 0}, {"ser2net, loopback", -1, 0}, {"relay 50 ms ± 20 ms", 50, 20}, {"relay 150 ms", 150, 0}};
    int failures = 0;
    for (const Path &p : paths) {
        std::unique_ptr<nettest::RelayProcess> relay;
        QString device = p.delayMs == -2 ? pty : ser2net.address();
        if (p.delayMs >= 0) {
            relay = std::make_unique<nettest::RelayProcess>(
                QStringLiteral(LAVRON3_NET_RELAY),
                QStringList{QStringLiteral("relay"), QString::number(ser2net.port()), QString::number(p.delayMs),
                            QString::number(p.jitterMs)});
            if (!relay->ready()) {
                std::fprintf(stderr, "the relay did not start\n");
                return 1;
            }
            device = relay->address();
        }
        for (int r = 0; r < runs; ++r) {
            link.closePort();
            link.startLinkOnDevice(device);
            if (!form.timerEnabled()) {
                std::fprintf(stderr, "%s: no answer: %s %s\n", p.name, qPrintable(host.errors.join(QLatin1Char(';'))),
                             qPrintable(form.comPortToolTip()));
                return 1;
            }
            const qsizetype from = sim.output().size();
            QElapsedTimer wall;
            wall.start();
            ex.ProgrammingClick();
            const double w = double(wall.nsecsElapsed()) / 1e9;
            wall.restart();
            ex.RestoreFromDeviceClick();
            const double rb = double(wall.nsecsElapsed()) / 1e9;
            const auto gaps = sim.waitFor(kGaps, from, 5000);
            double margin = 0, rttMin = 0, rttMax = 0;
            if (auto *routed = dynamic_cast<RoutedPortIo *>(&link.port()))
                if (auto *net = dynamic_cast<NetworkPortIo *>(&routed->current())) {
                    margin = net->roundTrips().paceMarginMs();
                    rttMin = net->roundTrips().minMs();
                    rttMax = net->roundTrips().maxMs();
                }
            const double goal = (30 + margin) / 30 * pacing + 3.0 + 3 * rttMax / 1000;
            const double minGap = gaps.hasMatch() ? gaps.captured(2).toDouble() : -1;
            // The hard goal is the network's. The pseudo-terminal's own row
            // is the reference: its bytes pass a kernel worker that a busy
            // machine can hold up, which no network margin is there to cover.
            const bool refused = sim.output().mid(from).contains(QStringLiteral("refused"));
            if (!host.errors.isEmpty() || refused || (p.delayMs != -2 && (!gaps.hasMatch() || minGap < 30)))
                ++failures;
            std::printf("| %s | %d | %.1f | %s | %.1f – %.1f | %.1f | %.2f | %.3f | %.2f | %.2f |\n", p.name, r + 1, minGap,
                        gaps.hasMatch() ? qPrintable(gaps.captured(3)) : "?", rttMin, rttMax, margin, w, w / floor, goal, rb);
            std::fflush(stdout);
        }
    }
    link.closePort();
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    if (failures)
        std::printf("%d run(s) failed: a gap below 30 ms across the network, a refused image or an exchange error\n",
                    failures);
    return failures ? 1 : 0;
}
