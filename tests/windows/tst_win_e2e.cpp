// The programmer's own window as built for Windows: the Win32 serial port on
// COM1 and the real clock, against lavron3-panel-sim on a Linux
// pseudo-terminal that Wine maps to COM1 (scripts/windows-test.sh starts it
// with a key presented every two seconds). Probe, key enrolment, programming
// (the simulator confirms the checksum), and read-back into a fresh window.
#include "WineHost.h"

#include "../ui/BoxAnswerer.h"

#include "link/ConfigImage.h"
#include "link/QtLinkClock.h"
#include "link/SystemPort.h"
#include "model/Cp1251.h"
#include "ui/KeyListView.h"
#include "ui/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lavron3;

namespace {

QByteArray imageOf(FormState &form)
{
    return BuildConfigImage(*ToCp1251(form.settings().objName()), form.settings(), form.keyTable());
}

// The key that the harness has the simulator present, as the key list shows
// it in slot 2 (the reader's first byte last).
const QString kEnrolledSlot2 = QStringLiteral("02  07 E6 D5 C4 B3 A2 01");

} // namespace

class TstWinE2e : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void probeEnrolProgramReadBack();

private:
    SimLog m_sim;
};

void TstWinE2e::initTestCase()
{
    QVERIFY2(m_sim.configured(), "LAVRON3_SIM_LOG is not set: run this test through scripts/windows-test.sh");
    QVERIFY2(m_sim.text().contains(QStringLiteral("ready: ")), qPrintable(m_sim.text()));
}

void TstWinE2e::probeEnrolProgramReadBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString appDir = dir.path() + QLatin1Char('/');
    QtLinkClock clock;
    BoxAnswerer answerer;

    QByteArray programmed;
    {
        m_sim.mark();
        MainWindow main(clock, MakeSystemPort, appDir);
        main.start();
        QVERIFY2(answerer.boxes.isEmpty(), qPrintable(answerer.boxes.value(0).text));
        QVERIFY(main.form().timerEnabled());   // the panel answered the probe on COM1
        QVERIFY2(m_sim.waitFor(QStringLiteral("probe D1 -> 5A")), qPrintable(m_sim.sinceMark()));
        TForm1 &w = main.window();

        // Enrol the presented key into slot 2 while the poll runs.
        QTest::mouseClick(w.check(Check::WithoutLock), Qt::LeftButton, {}, QPoint(8, 8));
        KeyListView *list = w.touchMemory();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkBoxRect(1).center());
        QCOMPARE(main.form().keyList().selected(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(list->item(1)->text(), kEnrolledSlot2, 8000);
        QCOMPARE(int(main.form().keyTable().mark(1)), 1);
        QVERIFY(answerer.boxes.isEmpty());

        // Program it, with a Cyrillic name and a few changes.
        w.objName()->setEditText(QStringLiteral("Склад №7"));
        main.form().settings().setValue(Spin::ArmDelay, 40);
        main.form().settings().setValue(Spin::DevNumber, 12);
        QTest::mouseClick(w.check(Check::FireZone3), Qt::LeftButton, {}, QPoint(8, 8));
        programmed = imageOf(main.form());
        m_sim.mark();
        QTest::mouseClick(w.programming(), Qt::LeftButton);   // about 11.6 s
        QVERIFY2(answerer.boxes.isEmpty(), qPrintable(answerer.boxes.value(0).text));
        const QString stored = QStringLiteral("programming: %1 bytes received, checksum").arg(programmed.size());
        QVERIFY2(m_sim.waitFor(stored), qPrintable(m_sim.sinceMark()));
        QVERIFY2(m_sim.sinceMark().contains(QStringLiteral(" OK; the panel now holds")), qPrintable(m_sim.sinceMark()));
        QVERIFY(main.form().timerEnabled());
    }

    // A fresh window reads it back.
    MainWindow fresh(clock, MakeSystemPort, appDir);
    fresh.start();
    QVERIFY(answerer.boxes.isEmpty());
    QVERIFY(fresh.form().timerEnabled());
    m_sim.mark();
    QTest::mouseClick(fresh.window().restoreFromDevice(), Qt::LeftButton);
    QVERIFY2(answerer.boxes.isEmpty(), qPrintable(answerer.boxes.value(0).text));
    QVERIFY2(m_sim.waitFor(QStringLiteral("read-back 27 -> E1")), qPrintable(m_sim.sinceMark()));
    QCOMPARE(fresh.window().objName()->currentText(), QStringLiteral("Склад №7"));
    QCOMPARE(imageOf(fresh.form()), programmed);
    QCOMPARE(fresh.window().touchMemory()->item(1)->text(), kEnrolledSlot2);
    QVERIFY(fresh.window().zone(Zone::Zone3Open)->isEnabled());
    QVERIFY(fresh.form().timerEnabled());
}

QTEST_MAIN(TstWinE2e)
#include "tst_win_e2e.moc"
