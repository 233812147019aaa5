// Start-up to the window shown, against lavron3-panel-sim on a pseudo-
// terminal: creation of the window and its start-up sequence (database,
// port set-up, drain, probe) up to the first paint. The drain alone waits
// for ~0.1 s of silence and the probe for its reply, so those are reported
// apart. Runs N times and prints each run and the median.
#include "link/QtLinkClock.h"
#include "link/SystemPort.h"
#include "tests/support/SimProcess.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace lavron3;

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    QTemporaryDir dir;
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), {QStringLiteral("--dir"), dir.path(), QStringLiteral("--quiet")});
    if (!sim.waitFor(QStringLiteral("ready:"))) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }

    QtLinkClock clock;
    std::vector<double> total, link;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        MainWindow main(clock, [] { return std::make_unique<SystemSerialPortIo>(); }, dir.path() + QLatin1Char('/'));
        main.programmer().FormCreate(Sender::None);
        const double linkDone = double(t.nsecsElapsed()) / 1e6;
        main.window().show();
        if (!QTest::qWaitForWindowExposed(&main.window())) {
            std::fprintf(stderr, "the window was not shown\n");
            return 1;
        }
        const double shown = double(t.nsecsElapsed()) / 1e6;
        double startLink = 0;
        {
            // The link's own share: one more StartLink on the open window.
            QElapsedTimer l;
            l.start();
            main.programmer().link().StartLink(1);
            startLink = double(l.nsecsElapsed()) / 1e6;
        }
        if (!main.form().timerEnabled()) {
            std::fprintf(stderr, "the probe was not answered\n");
            return 1;
        }
        std::printf("run %d: window shown after %.1f ms (start-up sequence %.1f ms; StartLink alone %.1f ms)\n",
                    i + 1, shown, linkDone, startLink);
        total.push_back(shown);
        link.push_back(startLink);
    }
    std::sort(total.begin(), total.end());
    std::sort(link.begin(), link.end());
    const double mt = total[total.size() / 2], ml = link[link.size() / 2];
    std::printf("median: window shown after %.1f ms, of which port set-up, drain and probe %.1f ms; "
                "beyond the probe: %.1f ms\n", mt, ml, mt - ml);
    return 0;
}
