// The programmer's own window, real serial code and real clock, against the
// panel simulator on a pseudo-terminal; and the built program itself.
#include "../ui/BoxAnswerer.h"

#include "link/ConfigImage.h"
#include "link/QtLinkClock.h"
#include "link/SystemPort.h"
#include "tests/support/FakePortCatalogue.h"
#include "tests/support/SimProcess.h"
#include "model/Cp1251.h"
#include "ui/KeyListView.h"
#include "ui/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lavron3;

namespace {

// lavron3-panel-sim in a folder of its own; ports/COM1 appears there.
bool startSim(SimProcess &sim)
{
    return sim.waitFor(QRegularExpression(QStringLiteral("^ready: "), QRegularExpression::MultilineOption)).hasMatch();
}

QStringList simArgs(const QString &dir)
{
    return {QStringLiteral("--dir"), dir, QStringLiteral("--port"), QStringLiteral("1")};
}

QByteArray imageOf(FormState &form)
{
    return BuildConfigImage(*ToCp1251(form.settings().objName()), form.settings(), form.keyTable());
}

} // namespace

class TstE2eWindow : public QObject
{
    Q_OBJECT
private slots:
    void programReadBackAndEnrol();
    void builtProgramStartsAndPolls();
    void reachedThroughItsOwnAssignment();
};

void TstE2eWindow::programReadBackAndEnrol()
{
    QTemporaryDir dir;
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), simArgs(dir.path()), QProcess::MergedChannels);
    QVERIFY2(startSim(sim), qPrintable(sim.output()));
    const QString appDir = dir.path() + QLatin1Char('/');
    QtLinkClock clock;
    BoxAnswerer answerer;
    const auto ports = [] { return std::make_unique<SystemSerialPortIo>(); };

    QByteArray programmed;
    {
        MainWindow main(clock, ports, appDir);
        main.start();
        QVERIFY(answerer.boxes.isEmpty());
        QVERIFY(main.form().timerEnabled());
        TForm1 &w = main.window();

        // Enrol a key into slot 2 while the poll runs.
        QTest::mouseClick(w.check(Check::WithoutLock), Qt::LeftButton, {}, QPoint(8, 8));
        KeyListView *list = w.touchMemory();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkBoxRect(1).center());
        QCOMPARE(main.form().keyList().selected(), 1);
        sim.type("k 01 A2 B3 C4 D5 E6 07");
        QTRY_COMPARE_WITH_TIMEOUT(list->item(1)->text(), QStringLiteral("02  07 E6 D5 C4 B3 A2 01"), 5000);
        QCOMPARE(int(main.form().keyTable().mark(1)), 1);

        // Program it, with a Cyrillic name and a few changes.
        w.objName()->setEditText(QStringLiteral("Склад №7"));
        main.form().settings().setValue(Spin::ArmDelay, 40);
        main.form().settings().setValue(Spin::DevNumber, 12);
        QTest::mouseClick(w.check(Check::FireZone3), Qt::LeftButton, {}, QPoint(8, 8));
        programmed = imageOf(main.form());
        QTest::mouseClick(w.programming(), Qt::LeftButton);   // about 11.6 s
        QVERIFY(answerer.boxes.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("checksum"), 3000);
        QVERIFY2(sim.output().contains(QStringLiteral("programming: %1 bytes received, checksum").arg(programmed.size())),
                 qPrintable(sim.output()));
        QVERIFY(sim.output().contains(" OK;"));
    }

    // A fresh window reads it back.
    MainWindow fresh(clock, ports, appDir);
    fresh.start();
    QVERIFY(answerer.boxes.isEmpty());
    QVERIFY(fresh.form().timerEnabled());
    QTest::mouseClick(fresh.window().restoreFromDevice(), Qt::LeftButton);
    QVERIFY2(answerer.boxes.isEmpty(), qPrintable(answerer.boxes.value(0).text));
    QCOMPARE(fresh.window().objName()->currentText(), QStringLiteral("Склад №7"));
    QCOMPARE(imageOf(fresh.form()), programmed);
    QCOMPARE(fresh.window().touchMemory()->item(1)->text(), QStringLiteral("02  07 E6 D5 C4 B3 A2 01"));
    QVERIFY(fresh.window().zone(Zone::Zone3Open)->isEnabled());
    QVERIFY(fresh.form().timerEnabled());
}

void TstE2eWindow::builtProgramStartsAndPolls()
{
    // The program looks for its database and ports beside itself: run a copy
    // in a folder of its own.
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("lavron3"));
    QVERIFY(QFile::copy(QStringLiteral(LAVRON3_EXE), exe));
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), simArgs(dir.path()), QProcess::MergedChannels);
    QVERIFY2(startSim(sim), qPrintable(sim.output()));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(exe, {});
    QVERIFY(program.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("probe D1 -> 5A"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("key poll A5 -> C3"), 5000);
    QTest::qWait(1000);
    QCOMPARE(program.state(), QProcess::Running);   // it stays up without a display
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("VavoVedi3_F.dat"))));
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
}

void TstE2eWindow::reachedThroughItsOwnAssignment()
{
    // The simulator's pseudo-terminal stands in for a USB adapter: its link
    // in a by-id folder of the test is the adapter's stable name, and the
    // programmer's folder has no ports/ at all. Start-up must number the
    // adapter COM1 by itself and find the panel there.
    QTemporaryDir simDir, appTmp, byId;
    SimProcess sim(QStringLiteral(LAVRON3_PANEL_SIM), simArgs(simDir.path()), QProcess::MergedChannels);
    const QRegularExpressionMatch ready = sim.waitFor(
        QRegularExpression(QStringLiteral("^ready: .* -> (\\S+)$"), QRegularExpression::MultilineOption));
    QVERIFY2(ready.hasMatch(), qPrintable(sim.output()));
    const QString pty = ready.captured(1);
    const QString stable = byId.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"));
    QVERIFY(QFile::link(pty, stable));

    auto catalogue = std::make_shared<testing::FakePortCatalogue>();
    catalogue->list = {testing::FakePortCatalogue::adapter(QFileInfo(pty).fileName(), stable)};
    catalogue->list[0].systemPath = pty;
    const QString appDir = appTmp.path() + QLatin1Char('/');
    QVERIFY(!QFileInfo::exists(appDir + QStringLiteral("ports")));

    QtLinkClock clock;
    BoxAnswerer answerer;
    for (int run = 0; run < 2; ++run) {   // a first start, then a restart
        MainWindow main(clock, [] { return std::make_unique<SystemSerialPortIo>(); }, appDir);
        main.programmer().link().setPortDirectory(std::make_unique<LinkPortDirectory>(appDir, catalogue));
        main.start();
        QVERIFY2(answerer.boxes.isEmpty(), qPrintable(answerer.boxes.value(0).text));
        QVERIFY(main.form().timerEnabled());
        QCOMPARE(main.form().settings().value(Spin::ComPort), 1);
        QCOMPARE(QFileInfo(appDir + QStringLiteral("ports/COM1")).symLinkTarget(), stable);
        QCOMPARE(QDir(appDir + QStringLiteral("ports")).entryList(QDir::System | QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("COM1")});
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().count(QStringLiteral("probe D1 -> 5A")) == run + 1, 5000);
    }
}

QTEST_MAIN(TstE2eWindow)
#include "tst_e2e_window.moc"
