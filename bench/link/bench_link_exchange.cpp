// Timing of the real link against lavron3-panel-sim on a pseudo-terminal:
//  - a programming exchange with an empty name: wall time against the
//    protocol's floor (283 bytes x 0.03 s pace + 3 s settling) and the CPU
//    time this process spent, as a share of the wall time;
//  - the idle key poll (a tick every 300 ms, no key): CPU share over a
//    stretch of time.
//
// The gaps between the data bytes of each programming exchange (from one
// byte handed to the port to the next) are recorded: minimum, median, 99th
// percentile and maximum; the panel needs at least 30 ms after each byte.
// --load N runs N busy-loop processes for the whole measurement (N = 2
// saturates both cores of the development machine).
//
// usage: bench_link_exchange [--runs N] [--idle-seconds S] [--load N]

#include "db/ObjectDatabase.h"
#include "link/Exchanges.h"
#include "record/JournalRecorder.h"
#include "link/PanelLink.h"
#include "link/QtLinkClock.h"
#include "link/SystemPort.h"
#include "tests/support/SimProcess.h"
#include "ui/FormState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace lavron3;

namespace {
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The real port, noting when each byte is handed to it.
class TimedPort : public SerialPortIo
{
public:
    explicit TimedPort(std::vector<double> &writes) : m_writes(writes) {}
    bool open(const QString &device, QString *error) override { return m_port.open(device, error); }
    bool isOpen() const override { return m_port.isOpen(); }
    bool setLineSettings() override { return m_port.setLineSettings(); }
    bool setTimeouts() override { return m_port.setTimeouts(); }
    bool purge() override { return m_port.purge(); }
    bool setDtr(bool high) override { return m_port.setDtr(high); }
    int readByte() override { return m_port.readByte(); }
    bool writeByte(std::uint8_t byte) override
    {
        m_writes.push_back(monotonicSeconds());
        return m_port.writeByte(byte);
    }
    void close() override { m_port.close(); }
    QString errorString() const override { return m_port.errorString(); }

private:
    SystemSerialPortIo m_port;
    std::vector<double> &m_writes;
};

// N processes that spin until the benchmark ends.
struct BusyLoad
{
    std::vector<pid_t> pids;
    explicit BusyLoad(int n)
    {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long x = 0;
                for (;;)
                    x = x + 1;
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~BusyLoad()
    {
        for (pid_t pid : pids)
            kill(pid, SIGKILL);
        for (pid_t pid : pids)
            waitpid(pid, nullptr, 0);
    }
};

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

double quantile(std::vector<double> sorted, double q)
{
    if (sorted.empty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    const size_t i = std::min(sorted.size() - 1, size_t(q * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 1;
    int load = 0;
    double idleSeconds = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--idle-seconds"))
            idleSeconds = args[i + 1].toDouble();
        else if (args[i] == QLatin1String("--load"))
            load = args[i + 1].toInt();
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
    form.settings().selectStartEvents();
    form.keyTable().clearSlots();
    form.WithoutLockClick(Sender::None);
    std::vector<double> writes;
    PanelLink link(form, host, clock, [&writes] { return std::make_unique<TimedPort>(writes); }, appDir);
    Exchanges ex(form, link);
    // The save before the transfer, as the window makes it.
    JournalRecorder recorder(ObjectDatabasePath(appDir), PortNumber::Stored);
    ex.setRecorder(&recorder);

    link.StartLink(1);
    if (!form.timerEnabled()) {
        std::fprintf(stderr, "no answer to the probe: %s\n", qPrintable(host.errors.join(QLatin1Char(';'))));
        return 1;
    }

    BusyLoad busy(load);
    std::printf("load: %d busy-loop processes; load average at start: %s\n", load,
                qPrintable(loadAverage()));
    const double floor = 283 * 0.03 + 3.0;
    std::printf("programming, empty name, floor %.2f s\n", floor);
    double worstRatio = 0, worstCpu = 0;
    std::vector<double> allGaps;
    for (int r = 0; r < runs; ++r) {
        writes.clear();
        QElapsedTimer wall;
        const double cpu0 = cpuSeconds();
        wall.start();
        ex.ProgrammingClick();
        const double w = double(wall.nsecsElapsed()) / 1e9;
        const double c = cpuSeconds() - cpu0;
        std::printf("  run %d: wall %.3f s = %.4f x floor; CPU %.3f s = %.2f %% of wall\n", r + 1, w, w / floor, c,
                    100 * c / w);
        // writes[0] is the command 0x68; writes[1..283] the data bytes.
        std::vector<double> gaps;
        for (size_t i = 2; i < writes.size(); ++i)
            gaps.push_back(1000 * (writes[i] - writes[i - 1]));
        allGaps.insert(allGaps.end(), gaps.begin(), gaps.end());
        std::printf("         gaps (%zu): min %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms\n", gaps.size(),
                    quantile(gaps, 0), quantile(gaps, 0.5), quantile(gaps, 0.99), quantile(gaps, 1));
        worstRatio = std::max(worstRatio, w / floor);
        worstCpu = std::max(worstCpu, 100 * c / w);
        if (!host.errors.isEmpty() || !host.engineErrors.isEmpty()) {
            std::fprintf(stderr, "programming reported an error\n");
            return 1;
        }
    }
    std::printf("  worst: wall %.4f x floor (goal <= 1.02 idle, <= 1.03 under load), CPU %.2f %% (goal <= 5 %%)\n",
                worstRatio, worstCpu);
    std::printf("  all gaps (%zu): min %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms (never below 30 ms)\n",
                allGaps.size(), quantile(allGaps, 0), quantile(allGaps, 0.5), quantile(allGaps, 0.99),
                quantile(allGaps, 1));
    std::printf("  load average at the end: %s\n", qPrintable(loadAverage()));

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
    link.closePort();
    return 0;
}
