/*
 * Drives the about screen end to end through RunAboutScreen, whose first call keeps processing
 * events and returns only once its window has closed, so every check runs from timers that fire
 * inside that call. runScreen polls the top-level windows for an AboutWindow, waits until
 * AboutFramesDrawn reaches a frame count, hands the live window to a callback and then closes it,
 * while a watchdog calls CloseAboutScreen so a stuck run still returns. The cases cover the origin
 * arithmetic, show commands, re-entry from a nested call or a second F1, phases that carry over
 * between openings, surface resizing, keys that must not close, and a pixel match against a
 * freshly composed frame.
 */
#include "about/AboutFrame.h"
#include "about/AboutScreen.h"
#include "about/AboutWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

using namespace lavron3;

namespace {

// A 1024 x 768 desktop at the origin; the origin table maps it to (222, 159), and the F1 window
// and several runs open on it.
const QRect kDesktop(0, 0, 1024, 768);

// Filters top-level windows by qobject_cast, so the list is empty both before a screen exists and
// after one has closed, which is how tests check that closing leaves no window behind.
QList<AboutWindow *> aboutWindows()
{
    QList<AboutWindow *> found;
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *a = qobject_cast<AboutWindow *>(w))
            found.append(a);
    return found;
}

// Runs a screen; once its window exists and has drawn at least minFrames
// frames, calls whileOpen with it, then closes the screen the way its close
// button does. A watchdog closes it if that never happens.
struct Run
{
    // Stays -1 when RunAboutScreen never returned a value into it; the tests expect 0.
    int result = -1;
    // Set only when the poll found a window that had drawn enough frames, so a false value means
    // the callback never ran.
    bool reachedWindow = false;
    // Set only by the watchdog, so a true value means the screen was closed by force rather than
    // by the poll.
    bool timedOut = false;
};

// Both timers are started before RunAboutScreen because that call does not return until the screen
// is closed; they are locals, so they can fire only from inside that call and are gone when
// runScreen returns.
Run runScreen(int showCommand, const QRect &desktop, int minFrames,
              const std::function<void(AboutWindow *)> &whileOpen)
{
    Run run;
    QTimer poll;
    poll.setInterval(5);
    // The poll stops itself before calling whileOpen, so a callback that spins the event loop
    // (QTRY_*, qWait, keyClick) cannot enter this lambda a second time and close the window twice.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto windows = aboutWindows();
        // Waiting for minFrames drawn frames, rather than for the window alone, ensures the
        // screen's loop has already run; showCommands waits for 3 frames so that a minimised
        // window has been through several iterations.
        if (windows.isEmpty() || AboutFramesDrawn() < minFrames)
            return;
        poll.stop();
        run.reachedWindow = true;
        whileOpen(windows.first());
        // Closing the window itself, not calling CloseAboutScreen, follows the path of the close
        // button, which must end RunAboutScreen with its normal result.
        windows.first()->close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Fires after 15 seconds when no window ever appears or the frame count is never reached;
    // CloseAboutScreen makes RunAboutScreen return so the test can fail instead of hanging.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        run.timedOut = true;
        CloseAboutScreen();
    });
    poll.start();
    watchdog.start(15000);
    run.result = RunAboutScreen(showCommand, desktop);
    return run;
}

// A stand-in for the main window: F1 opens the screen, and a timer ticks as
// the panel poll does.
class MainWindow : public QWidget
{
public:
    // The 20 ms timer counts ticks, so a test can show that the main window keeps getting its
    // events while the screen's loop is running.
    MainWindow()
    {
        connect(&poll, &QTimer::timeout, this, [this] { ++ticks; });
        poll.start(20);
    }
    QTimer poll;
    int ticks = 0;
    QList<int> results;
    // depth counts keyPressEvent calls still in progress; maxDepth keeps the highest, so a value
    // of 2 means a second F1 arrived before the first RunAboutScreen call had returned.
    int depth = 0;
    int maxDepth = 0;

protected:
    // Each F1 calls RunAboutScreen synchronously and records its result; every other key goes on
    // to QWidget.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_F1)
            return QWidget::keyPressEvent(event);
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        results.append(RunAboutScreen(1, kDesktop));
        --depth;
    }
};

} // namespace

class TstAboutScreen : public QObject
{
    Q_OBJECT
private slots:
    void origin_data();
    void origin();
    void windowOpensCentred_data();
    void windowOpensCentred();
    void showCommands_data();
    void showCommands();
    void secondCallReturnsAtOnce();
    void f1WhileOpenOpensNoSecondWindow();
    void phasesContinueAcrossOpenings();
    void resizeFollowsTheClientArea();
    void keysDoNotClose();
    void windowShowsTheComposedFrame();
};

// The expected origins are ((x + width) - 580) / 2 and ((y + height) - 450) / 2 truncated toward
// zero, e.g. (1024 - 580) / 2 = 222, (768 - 450) / 2 = 159 and (500 - 580) / 2 = -40; the monitor
// rows show that only the right and bottom edges count, e.g. -1280 + 3200 = 1920 gives (1920 -
// 580) / 2 = 670.
void TstAboutScreen::origin_data()
{
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QPoint>("origin");
    // QRect(left, top, right - left, bottom - top).
    QTest::newRow("1024 x 768") << QRect(0, 0, 1024, 768) << QPoint(222, 159);
    QTest::newRow("right edge 579: -0.5 truncates to 0") << QRect(0, 0, 579, 449) << QPoint(0, 0);
    QTest::newRow("right edge 500") << QRect(0, 0, 500, 768) << QPoint(-40, 159);
    QTest::newRow("bottom edge 300") << QRect(0, 0, 1024, 300) << QPoint(222, -75);
    QTest::newRow("monitor left of the primary: left is not used")
        << QRect(-1280, 0, 1280 + 1920, 1080) << QPoint(670, 315);
    QTest::newRow("monitor above: top is not used")
        << QRect(0, -1024, 1920, 1024 + 1080) << QPoint(670, 315);
    QTest::newRow("two monitors side by side") << QRect(0, 0, 3840, 1080) << QPoint(1630, 315);
    // Here x + width is exactly 2147483647, so the expected (2147483647 - 580) / 2 = 1073741533
    // and (2147483647 - 450) / 2 = 1073741598 hold only if the edge sum and the difference are
    // formed without overflowing int.
    QTest::newRow("huge edges do not overflow")
        << QRect(2000000000, 2000000000, 147483647, 147483647) << QPoint(1073741533, 1073741598);
}

void TstAboutScreen::origin()
{
    QFETCH(QRect, desktop);
    QFETCH(QPoint, origin);
    QCOMPARE(AboutWindowOrigin(desktop), origin);
}

void TstAboutScreen::windowOpensCentred_data()
{
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QPoint>("origin");
    QTest::newRow("1024 x 768") << QRect(0, 0, 1024, 768) << QPoint(222, 159);
    QTest::newRow("right edge 579") << QRect(0, 0, 579, 768) << QPoint(0, 159);
    QTest::newRow("right edge 500") << QRect(0, 0, 500, 768) << QPoint(-40, 159);
}

// Reads the frame geometry, title and flags of the live window from inside the run; the outer
// frame, decorations included, must sit at the computed origin with size 580 x 450, and the window
// may be maximised but not minimised from its title bar.
void TstAboutScreen::windowOpensCentred()
{
    QFETCH(QRect, desktop);
    QFETCH(QPoint, origin);
    QRect frame;
    QString title;
    Qt::WindowFlags flags;
    bool open = false;
    const Run run = runScreen(1, desktop, 1, [&](AboutWindow *w) {
        frame = w->frameGeometry();
        title = w->title();
        flags = w->flags();
        // Recorded inside the callback because after the run the same query must report the screen
        // closed.
        open = IsAboutScreenOpen();
    });
    QVERIFY(!run.timedOut);
    QVERIFY(run.reachedWindow);
    QCOMPARE(run.result, 0);
    QVERIFY(open);
    QCOMPARE(frame.topLeft(), origin);
    QCOMPARE(frame.size(), QSize(580, 450));
    QCOMPARE(title, QStringLiteral("About \"Drelko\""));
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::FramelessWindowHint));
    // Closed means gone.
    QVERIFY(!IsAboutScreenOpen());
    QVERIFY(aboutWindows().isEmpty());
}

// The table expects 2, 6 and 7 to minimise, 3 to maximise, and 1, 10 and 0 to give a plain visible
// window; 0 must not hide it.
void TstAboutScreen::showCommands_data()
{
    QTest::addColumn<int>("showCommand");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("maximised");
    QTest::newRow("1 normal") << 1 << false << false;
    QTest::newRow("2 minimised") << 2 << true << false;
    QTest::newRow("3 maximised") << 3 << false << true;
    QTest::newRow("6 minimise") << 6 << true << false;
    QTest::newRow("7 minimised, not active") << 7 << true << false;
    QTest::newRow("10 default") << 10 << false << false;
    QTest::newRow("0 hide: shown all the same") << 0 << false << false;
}

void TstAboutScreen::showCommands()
{
    QFETCH(int, showCommand);
    QFETCH(bool, minimised);
    QFETCH(bool, maximised);
    Qt::WindowStates states;
    bool visible = false;
    bool hasPixels = false;
    QSize surface, client;
    const Run run = runScreen(showCommand, kDesktop, 3, [&](AboutWindow *w) {
        states = w->windowStates();
        visible = w->isVisible();
        hasPixels = w->surface().Pixels() != nullptr;
        // The surface size is read as width by row count and must equal the client size whenever
        // the window is not minimised.
        surface = QSize(w->surface().width(), w->surface().RowCount());
        client = w->size();
    });
    QVERIFY(!run.timedOut);
    QVERIFY(visible);
    QCOMPARE(bool(states & Qt::WindowMinimized), minimised);
    QCOMPARE(bool(states & Qt::WindowMaximized), maximised);
    // A minimised window has no client area: its surface stays empty, while
    // the loop goes on (the run waited for three frames to pass).
    QCOMPARE(hasPixels, !minimised);
    if (!minimised)
        QCOMPARE(surface, client);
}

// A second RunAboutScreen while one is open must return 0 straight away, leave the running screen
// open and create no second window.
void TstAboutScreen::secondCallReturnsAtOnce()
{
    int nested = -1;
    bool stillOpen = false;
    qsizetype windows = 0;
    const Run run = runScreen(1, kDesktop, 1, [&](AboutWindow *) {
        nested = RunAboutScreen(1, kDesktop); // returns without closing anything
        stillOpen = IsAboutScreenOpen();
        windows = aboutWindows().size();
    });
    QVERIFY(!run.timedOut);
    QCOMPARE(nested, 0);
    QVERIFY(stillOpen);
    QCOMPARE(windows, qsizetype(1));
    QCOMPARE(run.result, 0);
}

// Uses real key events on a visible main window: the first F1 runs the screen, and from inside it
// the poll sends a second F1 whose call returns at once, so results holds one entry just after it
// and two at the end, and maxDepth reaches 2.
void TstAboutScreen::f1WhileOpenOpensNoSecondWindow()
{
    MainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    int ticksWhenOpened = -1, ticksBeforeClose = -1;
    qsizetype windowsAfterSecondF1 = 0;
    int resultsAfterSecondF1 = -1;
    bool timedOut = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (aboutWindows().isEmpty() || AboutFramesDrawn() < 1)
            return;
        poll.stop();
        ticksWhenOpened = main.ticks;
        // F1 again on the main window while the screen runs.
        QTest::keyClick(&main, Qt::Key_F1);
        windowsAfterSecondF1 = aboutWindows().size();
        resultsAfterSecondF1 = int(main.results.size());
        // Let the main window's timer run for a while under the screen.
        QTimer::singleShot(150, this, [&] {
            ticksBeforeClose = main.ticks;
            CloseAboutScreen();
        });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [&] {
        timedOut = true;
        CloseAboutScreen();
    });
    poll.start();
    watchdog.start(15000);

    // Blocks until CloseAboutScreen ends the first screen, so every check below runs after both F1
    // presses and the close.
    QTest::keyClick(&main, Qt::Key_F1);

    QVERIFY(!timedOut);
    QCOMPARE(windowsAfterSecondF1, qsizetype(1));
    // The second F1 came back (with 0) while the first was still running.
    QCOMPARE(resultsAfterSecondF1, 1);
    QCOMPARE(main.maxDepth, 2);
    QCOMPARE(main.results, (QList<int>{0, 0}));
    // The main window's timer kept firing while the screen was open.
    QVERIFY2(ticksBeforeClose - ticksWhenOpened >= 3,
             qPrintable(QStringLiteral("%1 -> %2").arg(ticksWhenOpened).arg(ticksBeforeClose)));
    QVERIFY(aboutWindows().isEmpty());
}

// AboutPhases is state that outlives a screen; each drawn frame moves cosPhase by 1 and sinPhase
// by 2, which is what the checks after each run require.
void TstAboutScreen::phasesContinueAcrossOpenings()
{
    const AboutPhaseState start = AboutPhases();
    // Earlier screens in the same process may already have moved the phases, so only the 1 : 2
    // relation is checked; the unsigned product wraps instead of overflowing int.
    QCOMPARE(start.sinPhase, int(2u * unsigned(start.cosPhase))); // both moved together so far

    Run run = runScreen(1, kDesktop, 4, [](AboutWindow *) {});
    QVERIFY(!run.timedOut);
    // AboutFramesDrawn is added to the phases from before this run, so the checks treat it as the
    // frame count of the latest run alone.
    const std::int64_t firstFrames = AboutFramesDrawn();
    const AboutPhaseState afterFirst = AboutPhases();
    QVERIFY(firstFrames >= 4);
    QCOMPARE(afterFirst.cosPhase, start.cosPhase + firstFrames);
    QCOMPARE(afterFirst.sinPhase, start.sinPhase + 2 * firstFrames);

    // The second screen goes on from there rather than from 0.
    run = runScreen(1, kDesktop, 2, [](AboutWindow *) {});
    QVERIFY(!run.timedOut);
    const std::int64_t secondFrames = AboutFramesDrawn();
    const AboutPhaseState afterSecond = AboutPhases();
    QVERIFY(secondFrames >= 2);
    QCOMPARE(afterSecond.cosPhase, afterFirst.cosPhase + secondFrames);
    QCOMPARE(afterSecond.sinPhase, afterFirst.sinPhase + 2 * secondFrames);
}

// The surface must follow the client area: 300 x 200 after a resize, 0 x 0 with no pixel memory
// while minimised, and 300 x 200 with memory again after restoring; QTRY waits because these
// changes arrive through the event loop.
void TstAboutScreen::resizeFollowsTheClientArea()
{
    QSize afterResize, afterMinimise, afterRestore;
    bool pixelsWhenMinimised = true, pixelsWhenRestored = false;
    const Run run = runScreen(1, kDesktop, 1, [&](AboutWindow *w) {
        auto surfaceSize = [w] { return QSize(w->surface().width(), w->surface().RowCount()); };
        w->resize(300, 200);
        QTRY_COMPARE_WITH_TIMEOUT(surfaceSize(), QSize(300, 200), 2000);
        afterResize = surfaceSize();

        w->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(w->windowStates() & Qt::WindowMinimized, 2000);
        afterMinimise = surfaceSize();
        pixelsWhenMinimised = w->surface().Pixels() != nullptr;

        w->showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(!(w->windowStates() & Qt::WindowMinimized), 2000);
        afterRestore = surfaceSize();
        pixelsWhenRestored = w->surface().Pixels() != nullptr;
    });
    QVERIFY(!run.timedOut);
    QCOMPARE(afterResize, QSize(300, 200));
    QCOMPARE(afterMinimise, QSize(0, 0));
    QVERIFY(!pixelsWhenMinimised);
    QCOMPARE(afterRestore, QSize(300, 200));
    QVERIFY(pixelsWhenRestored);
}

// Escape, Return and Enter are sent and 30 ms of events processed; the screen must still be open
// and the window must not have asked to close.
void TstAboutScreen::keysDoNotClose()
{
    bool openAfterKeys = false;
    const Run run = runScreen(1, kDesktop, 1, [&](AboutWindow *w) {
        QTest::keyClick(w, Qt::Key_Escape);
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter);
        QTest::qWait(30);
        openAfterKeys = IsAboutScreenOpen() && !w->closeRequested();
    });
    QVERIFY(!run.timedOut);
    QVERIFY(openAfterKeys);
}

void TstAboutScreen::windowShowsTheComposedFrame()
{
    QImage grabbed, expected;
    QPixmap pixmap;
    QSize client;
    // Grabs the live window after at least five frames and composes the frame for the current
    // phases on a fresh surface of the client size with transparent text; both pictures go to
    // RGB32 and must match pixel for pixel.
    const Run run = runScreen(1, kDesktop, 5, [&](AboutWindow *w) {
        pixmap = w->screen()->grabWindow(w->winId());
        client = w->size();
        // The frame of the current phases, composed afresh.
        const AboutPhaseState p = AboutPhases();
        TFastDIB dib;
        dib.Allocate(w->width(), w->height(), 24);
        dib.UseTransparentText(true);
        ComposeAboutFrame(dib, BuildPlasmaTables(), PlasmaPhases{p.cosPhase, p.sinPhase});
        expected = dib.toImage();
    });
    QVERIFY(!run.timedOut);
    grabbed = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!client.isEmpty());
    QCOMPARE(grabbed.size(), client);
    QCOMPARE(grabbed, expected.convertToFormat(QImage::Format_RGB32));

    // Kept for the documentation when asked for.
    const QString path = qEnvironmentVariable("LAVRON3_ABOUT_FRAME_PNG");
    if (!path.isEmpty())
        QVERIFY(grabbed.save(path));
}

QTEST_MAIN(TstAboutScreen)
#include "tst_about_screen.moc"
