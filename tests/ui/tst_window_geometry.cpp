// The window on a small virtual screen at a scale: it stays inside the
// screen's available area, and what does not fit scrolls. One run per
// scale (tests/ui/CMakeLists.txt): the scale must be set before the
// application starts.
//
//   -scale=S      QT_SCALE_FACTOR
//   -dpi=D        the screen's logical DPI (what QT_FONT_DPI or the
//                 desktop's setting gives; 144 is a scale of 1.5)
//   -screen=WxH   the screen in device pixels (1600x1000 unless given)
#include "WindowRig.h"

#include "ui/SpinEdit.h"

#include <QLabel>
#include <QProgressBar>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace lavron3;

namespace {

struct Run
{
    double scale = 1.0;
    int dpi = 96;
    QSize screen{1600, 1000};
};
Run g_run;

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TstWindowGeometry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void insideTheAvailableArea();
    void everyControlCanBeScrolledIntoView();
    void tabBringsTheCloseButtonIntoView();
};

void TstWindowGeometry::initTestCase()
{
    QScreen *s = QGuiApplication::primaryScreen();
    QVERIFY(s);
    qInfo("scale %g, %d dpi, screen %dx%d device pixels: %s logical, available %s", g_run.scale, g_run.dpi,
          g_run.screen.width(), g_run.screen.height(), qPrintable(describe(s->geometry())),
          qPrintable(describe(s->availableGeometry())));
    // The screen is the one asked for, at the scale asked for.
    const double factor = g_run.scale * g_run.dpi / 96.0;
    QVERIFY(qAbs(s->geometry().width() - g_run.screen.width() / factor) <= 1);
    QVERIFY(qAbs(s->geometry().height() - g_run.screen.height() / factor) <= 1);
}

void TstWindowGeometry::insideTheAvailableArea()
{
    WindowRig r;
    r.start();
    TForm1 &w = r.w();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect avail = w.screen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    qInfo("frame %s, client area %s", qPrintable(describe(frame)), qPrintable(describe(w.geometry())));
    QVERIFY2(avail.contains(frame), qPrintable(describe(frame) + QStringLiteral(" outside ") + describe(avail)));
    QCOMPARE(w.client()->size(), QSize(871, 600));   // the layout as designed, never squeezed

    const QSize border = frame.size() - w.size();
    const bool fits = 871 + border.width() <= avail.width() && 600 + border.height() <= avail.height();
    QScrollArea *scroll = w.clientScroll();
    if (fits) {
        // All of it, as designed, with no scroll bar: the same picture as
        // the designed client area.
        QCOMPARE(w.size(), QSize(871, 600));
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QCOMPARE(w.grab().toImage(), w.client()->grab().toImage());
        // At its designed place where the whole frame fits there.
        if (QRect(QPoint(65, 70), frame.size()).intersected(avail) == QRect(QPoint(65, 70), frame.size()))
            QCOMPARE(frame.topLeft(), QPoint(65, 70));
    } else {
        // Smaller than the surface: what is left over scrolls, to the last pixel.
        QVERIFY(g_run.scale * g_run.dpi / 96.0 >= 2 || g_run.screen.height() < 700);
        const QSize view = scroll->viewport()->size();
        QVERIFY(view.width() < 871 || view.height() < 600);
        QScrollBar *across = scroll->horizontalScrollBar();
        QScrollBar *down = scroll->verticalScrollBar();
        QCOMPARE(across->isVisible(), view.width() < 871);
        QCOMPARE(down->isVisible(), view.height() < 600);
        QCOMPARE(across->maximum(), qMax(0, 871 - view.width()));
        QCOMPARE(down->maximum(), qMax(0, 600 - view.height()));
        // As large as the area allows in a direction that scrolls.
        if (view.width() < 871)
            QVERIFY(frame.width() >= avail.width() - 1);
        if (view.height() < 600)
            QVERIFY(frame.height() >= avail.height() - 1);
    }
    QVERIFY(r.answerer.boxes.isEmpty());
}

void TstWindowGeometry::everyControlCanBeScrolledIntoView()
{
    WindowRig r;
    r.start();
    TForm1 &w = r.w();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect avail = w.screen()->availableGeometry();
    QList<QWidget *> controls = w.tabOrderChain();
    controls << w.closeButton() << w.gauge() << w.curVersion();
    int seen = 0;
    for (QWidget *c : controls) {
        if (!c->isVisibleTo(&w))
            continue;
        // Scrolled so that the whole control shows (Qt's ensureWidgetVisible
        // settles for an edit's cursor).
        const QPoint centre = c->mapTo(w.client(), c->rect().center());
        w.clientScroll()->ensureVisible(centre.x(), centre.y(), c->width() / 2 + 1, c->height() / 2 + 1);
        QWidget *viewport = w.clientScroll()->viewport();
        const QRect onViewport(c->mapTo(viewport, QPoint(0, 0)), c->size());
        QVERIFY2(viewport->rect().contains(onViewport), qPrintable(c->objectName() + QLatin1Char(' ') + describe(onViewport) + QStringLiteral(" in ") + describe(viewport->rect())));
        const QRect onScreen(c->mapToGlobal(QPoint(0, 0)), c->size());
        QVERIFY2(avail.contains(onScreen), qPrintable(c->objectName() + QLatin1Char(' ') + describe(onScreen)));
        ++seen;
    }
    QVERIFY(seen > 20);
}

void TstWindowGeometry::tabBringsTheCloseButtonIntoView()
{
    WindowRig r;
    r.start();
    TForm1 &w = r.w();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.clientScroll()->horizontalScrollBar()->setValue(0);
    w.clientScroll()->verticalScrollBar()->setValue(0);
    // DisarmDelay comes before the close button in the tab order.
    SpinEdit *before = w.spin(Spin::DisarmDelay);
    before->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(before->hasFocus());
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_VERIFY(w.closeButton()->hasFocus());
    QWidget *viewport = w.clientScroll()->viewport();
    const QRect onViewport(w.closeButton()->mapTo(viewport, QPoint(0, 0)), w.closeButton()->size());
    QVERIFY2(viewport->rect().contains(onViewport), qPrintable(describe(onViewport)));
    QVERIFY(w.screen()->availableGeometry().contains(QRect(w.closeButton()->mapToGlobal(QPoint(0, 0)), w.closeButton()->size())));
}

int main(int argc, char *argv[])
{
    QList<char *> args;
    for (int i = 0; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith("-scale="))
            g_run.scale = a.mid(7).toDouble();
        else if (a.startsWith("-dpi="))
            g_run.dpi = a.mid(5).toInt();
        else if (a.startsWith("-screen=")) {
            const QList<QByteArray> wh = a.mid(8).split('x');
            if (wh.size() == 2)
                g_run.screen = QSize(wh[0].toInt(), wh[1].toInt());
        } else
            args << argv[i];
    }
    // The virtual screen: the offscreen platform reads it from a file, named
    // relative to the working folder (the platform's arguments are split at
    // every ':', a drive letter's too).
    const QString config = QStringLiteral("tst_window_geometry-%1.json").arg(QCoreApplication::applicationPid());
    struct Remove
    {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeConfig{config};
    {
        const QJsonObject screen{{"name", "small"}, {"x", 0}, {"y", 0},
                                 {"width", g_run.screen.width()}, {"height", g_run.screen.height()},
                                 {"logicalDpi", g_run.dpi}, {"logicalBaseDpi", 96}, {"dpr", 1.0}};
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(config));
        f.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    qputenv("QT_SCALE_FACTOR", QByteArray::number(g_run.scale));
    qunsetenv("QT_FONT_DPI");
    int qtArgc = int(args.size());
    QApplication app(qtArgc, args.data());
    TstWindowGeometry suite;
    return QTest::qExec(&suite, qtArgc, args.data());
}

#include "tst_window_geometry.moc"
