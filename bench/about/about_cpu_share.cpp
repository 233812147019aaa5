// Opens the about screen for a few seconds and reports the share of one CPU
// that the process used meanwhile, read from /proc/self/stat, and the frame
// rate. Usage: about_cpu_share [seconds] (default 5). Runs under the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "about/AboutScreen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// utime + stime of this process, in clock ticks.
long long cpuTicks()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name (field 2) is in parentheses and may hold spaces.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // fields[0] is field 3 (state); utime and stime are fields 14 and 15.
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    long long startTicks = -1;
    QElapsedTimer clock;
    std::int64_t frames = 0;
    // Start measuring once the window is up, stop after the given time.
    QTimer::singleShot(200, [&] {
        startTicks = cpuTicks();
        clock.start();
        frames = lavron3::AboutFramesDrawn();
        QTimer::singleShot(seconds * 1000, [&] {
            const long long used = cpuTicks() - startTicks;
            const double wall = double(clock.elapsed()) / 1000.0;
            const double cpu = double(used) / double(sysconf(_SC_CLK_TCK));
            const std::int64_t drawn = lavron3::AboutFramesDrawn() - frames;
            std::printf("wall %.2f s, cpu %.2f s, cpu share %.1f %%, %lld frames, %.1f frames/s\n",
                        wall, cpu, 100.0 * cpu / wall, static_cast<long long>(drawn), double(drawn) / wall);
            lavron3::CloseAboutScreen();
        });
    });
    lavron3::RunAboutScreen(1, QRect(0, 0, 1024, 768));
    return 0;
}
