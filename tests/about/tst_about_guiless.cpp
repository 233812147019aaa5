#include "about/AboutScreen.h"

#include <QTest>

using namespace lavron3;

// Without a GUI application there is no window: the screen must neither
// crash nor wait for a close that can never come.
class TstAboutGuiless : public QObject
{
    Q_OBJECT
private slots:
    void returnsAtOnceWithoutAGuiApplication()
    {
        const AboutPhaseState before = AboutPhases();
        QCOMPARE(RunAboutScreen(1, QRect(0, 0, 1024, 768)), 0);
        QVERIFY(!IsAboutScreenOpen());
        QVERIFY(!CloseAboutScreen());
        const AboutPhaseState after = AboutPhases();
        QCOMPARE(after.cosPhase, before.cosPhase);
        QCOMPARE(after.sinPhase, before.sinPhase);
        QCOMPARE(AboutFramesDrawn(), std::int64_t(0));
    }
};

QTEST_GUILESS_MAIN(TstAboutGuiless)
#include "tst_about_guiless.moc"
