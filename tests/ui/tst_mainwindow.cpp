// The assembled programmer (handlers, widgets, boxes) against a simulated
// panel on a virtual clock.
#include "WindowRig.h"
#include "TestConfiguration.h"

#include "about/AboutScreen.h"
#include "about/AboutWindow.h"
#include "about/StartupShow.h"
#include "link/ConfigImage.h"
#include "link/DeviceWatch.h"
#include "tests/support/FakePortCatalogue.h"
#include "tests/support/SimulatedPanel.h"
#include "model/Cp1251.h"
#include "model/EventNames.h"
#include "ui/KeyListView.h"
#include "ui/MainWindow.h"
#include "ui/NetworkPortDialog.h"
#include "ui/SpinEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>

#include <cmath>
#include <optional>

using namespace lavron3;
using lavron3::testing::SimulatedPanel;
using lavron3::testing::VirtualClock;
using lavron3::testing::FakePortCatalogue;

// The port menu's numbering by ports/COMn symbolic links (LinkPortDirectory)
// is that of Linux and the other Unix systems; Windows gives COM numbers
// itself, so these cases do not exist there.
#ifdef Q_OS_WIN
#define REQUIRE_PORT_LINKS() QSKIP("ports/COMn links to /dev devices: Linux and Unix only")
#else
#define REQUIRE_PORT_LINKS() (void)0
#endif

namespace {

struct Rig : WindowRig
{
    // When set, the COM numbers come from ports/ over this catalogue.
    std::shared_ptr<FakePortCatalogue> catalogue;
    // With the catalogue: Windows' numbering (ports/map.txt) instead of links.
    bool windowsNumbers = false;

    void start()
    {
        WindowRig::start([this](MainWindow &m) {
            if (catalogue && windowsNumbers)
                m.programmer().link().setPortDirectory(std::make_unique<WindowsPortDirectory>(appDir(), catalogue));
            else if (catalogue)
                m.programmer().link().setPortDirectory(std::make_unique<LinkPortDirectory>(appDir(), catalogue));
        });
    }
    int opens() const
    {
        return int(std::count_if(panel.wire.begin(), panel.wire.end(),
                                 [](const testing::WireEvent &e) { return e.kind == testing::WireEvent::Open; }));
    }
    // A plugged-in USB adapter whose stable name is a file of the test.
    SerialDevice plugAdapter(const QString &name)
    {
        const QString stable = dir.path() + QStringLiteral("/by-id-") + name;
        QFile f(stable);
        f.open(QIODevice::WriteOnly);
        const auto n = std::count_if(catalogue->list.begin(), catalogue->list.end(),
                                     [](const SerialDevice &e) { return e.isAdapter(); });
        const SerialDevice d = FakePortCatalogue::adapter(QStringLiteral("ttyUSB%1").arg(n), stable);
        catalogue->list.append(d);
        return d;
    }
    QString linkOf(int n) const
    {
        return QFileInfo(appDir() + QStringLiteral("ports/COM%1").arg(n)).symLinkTarget();
    }
};

} // namespace

class TstMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void startUpWithPanel();
    void startUpWithoutPanel();
    void portChangeRestartsAndFindsThePanel();
    void engineErrorAtStartUp();
    void programmingFromTheWindow();
    void nameRefusalsUseTheErrorBox_data();
    void nameRefusalsUseTheErrorBox();
    void readBackIntoAFreshWindow();
    void keyEnrolmentIntoTheSelectedSlot();
    void f1OpensTheAboutScreen();
    void f1PassesTheStartUpShowCommand_data();
    void f1PassesTheStartUpShowCommand();
    void f1IgnoredWhileAnExchangeRuns_data();
    void f1IgnoredWhileAnExchangeRuns();
    void firstStartOpensANewAdapter();
    void portMenuChoosesAndFrees();
    void com12ThroughThePortMenu();
    void adapterPluggedInLaterReconnects_data();
    void adapterPluggedInLaterReconnects();
    void toolTipNamesTheAdapterElsewhere();
    void portThatDoesNotOpenIsExplained();
    void grabPortProblemForReadme();
    void grabPortMenuForReadme();
    void networkPortThroughTheMenu();
    void engineErrorFullStop_data();
    void engineErrorFullStop();
};

void TstMainWindow::startUpWithPanel()
{
    Rig r;
    r.start();
    QVERIFY(r.answerer.boxes.isEmpty());
    QCOMPARE(r.w().windowTitle(), QStringLiteral("Программатор ЛАВРОН-3  V02.01.04"));
    QVERIFY(r.form().timerEnabled());
    QVERIFY(r.w().timer1()->isActive());
    QVERIFY(r.w().programming()->isEnabled());
    QCOMPARE(r.w().zone(Zone::Zone3Open)->currentText().trimmed(), QStringLiteral("ПОЖАР В ЗОНЕ 3."));
    QVERIFY(!r.w().zone(Zone::Zone3Open)->isEnabled());
    QCOMPARE(r.w().spin(Spin::ComPort)->text(), QStringLiteral("1"));
    QVERIFY(r.panel.lastDevice.endsWith(QStringLiteral("ttyS0")) || r.panel.lastDevice.endsWith(QStringLiteral("COM1")));
    QCOMPARE(r.w().deleteAll()->text(), QStringLiteral("Стереть\nвсе"));
    // The first start writes the general section and nothing else.
    QFile db(r.appDir() + QStringLiteral("VavoVedi3_F.dat"));
    QVERIFY(db.open(QIODevice::ReadOnly));
    QCOMPARE(db.readAll(), QByteArray("[\xCE\xE1\xF9\xE8\xE5]\r\nComPort=1\r\n"));
    QCOMPARE(r.w().focusWidget(), r.w().programming());
}

void TstMainWindow::startUpWithoutPanel()
{
    Rig r;
    r.panel.model.faults().silent = true;
    r.start();
    QCOMPARE(r.boxTexts(), QStringList{QStringLiteral("Прибор не подключен (нет отклика)")});
    QCOMPARE(r.answerer.boxes.first().caption, QStringLiteral("Error"));
    QCOMPARE(r.answerer.boxes.first().icon, QMessageBox::Critical);
    QVERIFY(!r.w().programming()->isEnabled());
    QVERIFY(!r.w().restoreFromDevice()->isEnabled());
    QVERIFY(!r.form().timerEnabled());
    // Everything else stays usable.
    QVERIFY(r.w().restore()->isEnabled());
    QVERIFY(r.w().spin(Spin::ArmDelay)->isEnabled());
    QVERIFY(r.w().check(Check::FireZone3)->isEnabled());
    QVERIFY(r.w().deleteAll()->isEnabled());
    QVERIFY(r.w().objName()->isEnabled());
    // A click on a disabled-looking device button records nothing harmful.
    r.main->programmer().ProgrammingClick();
    QVERIFY(r.panel.programmed.isEmpty());
}

void TstMainWindow::portChangeRestartsAndFindsThePanel()
{
    Rig r;
    r.panel.openError = QStringLiteral("No such file or directory");
    r.start();
    // The box, then why the port did not open.
    QCOMPARE(r.boxTexts().size(), 2);
    QCOMPARE(r.boxTexts().first(), QStringLiteral("Прибор не подключен (нет отклика)"));
    QVERIFY(r.form().comPortRed());
    QVERIFY(r.w().spin(Spin::ComPort)->toolTip().contains(QStringLiteral("No such file or directory")));
    // A key shown before the change.
    r.form().keyTable().slot(3)[0] = 0x42;
    r.form().keyTable().mark(3) = kMarkArmed;
    r.form().ShowKeySlot(3);

    // The panel is on port 2: the user steps the field with its arrow.
    r.panel.openError.clear();
    SpinEdit *com = r.w().spin(Spin::ComPort);
    com->setFocus();
    QTest::keyClick(com, Qt::Key_Up);
    QCOMPARE(r.answerer.boxes.size(), 2);       // no further box
    QVERIFY(r.panel.lastDevice.endsWith(QStringLiteral("ttyS1")) || r.panel.lastDevice.endsWith(QStringLiteral("COM2")));
    QVERIFY(!r.form().comPortRed());
    QVERIFY(r.form().timerEnabled());
    QVERIFY(r.w().programming()->isEnabled());
    QVERIFY(r.w().restoreFromDevice()->isEnabled());
    // Start-up emptied the table, and the list shows it.
    QCOMPARE(int(r.form().keyTable().mark(3)), 0xFF);
    QCOMPARE(r.w().touchMemory()->item(3)->text(), QStringLiteral("04 "));
    // The port that start-up read stays in the file until the next save.
    QFile db(r.appDir() + QStringLiteral("VavoVedi3_F.dat"));
    QVERIFY(db.open(QIODevice::ReadOnly));
    QVERIFY(db.readAll().contains("ComPort=1\r\n"));
}

void TstMainWindow::engineErrorAtStartUp()
{
    Rig r;
    // A folder where the database file should be: it cannot be read.
    QVERIFY(QDir(r.dir.path()).mkdir(QStringLiteral("VavoVedi3_F.dat")));
    r.start();
    QCOMPARE(r.answerer.boxes.size(), 1);
    const SeenBox box = r.answerer.boxes.first();
    QCOMPARE(box.caption, WidgetHost::programName());
    QVERIFY2(box.text.startsWith(QStringLiteral("Cannot open file \"")), qPrintable(box.text));
    QVERIFY(box.text.endsWith(QLatin1Char('.')));
    // Start-up stopped before the link: no poll, but the buttons are enabled.
    QVERIFY(!r.form().timerEnabled());
    QVERIFY(r.w().programming()->isEnabled());
    QCOMPARE(r.w().windowTitle(), QStringLiteral("Программатор ЛАВРОН-3  V02.01.04"));
    QVERIFY(r.panel.lastDevice.isEmpty());
}

void TstMainWindow::programmingFromTheWindow()
{
    Rig r;
    r.start();
    r.w().objName()->setEditText(QStringLiteral("Склад №2"));
    r.form().settings().setValue(Spin::ArmDelay, 40);
    QTest::mouseClick(r.w().check(Check::Console), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseClick(r.w().programming(), Qt::LeftButton);
    QVERIFY(r.answerer.boxes.isEmpty());
    QCOMPARE(r.panel.programmed.size(), 1);
    const QByteArray expected = BuildConfigImage(*ToCp1251(QStringLiteral("Склад №2")), r.form().settings(), r.form().keyTable());
    QCOMPARE(r.panel.programmed.first(), expected);
    QCOMPARE(r.w().gauge()->value(), r.w().gauge()->maximum());
    QCOMPARE(r.w().gauge()->maximum(), expected.size());
    QVERIFY(r.form().timerEnabled());
    QVERIFY(r.w().programming()->isEnabled());
    // The object was saved and is listed.
    QCOMPARE(r.form().settings().objectList(), QStringList{QStringLiteral("Склад №2")});
    QCOMPARE(r.w().objName()->count(), 1);

    // A forbidden character: one box, nothing sent.
    r.w().objName()->setEditText(QStringLiteral("a=b"));
    QTest::mouseClick(r.w().programming(), Qt::LeftButton);
    QCOMPARE(r.boxTexts(), QStringList{QStringLiteral("Недопустимый символ в имени объекта")});
    QCOMPARE(r.panel.programmed.size(), 1);
    QVERIFY(r.form().timerEnabled());
}

void TstMainWindow::nameRefusalsUseTheErrorBox_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("restore");   // the restore button, else Programming
    QTest::addColumn<QString>("text");

    const QString bad = QStringLiteral("Недопустимый символ в имени объекта");
    QTest::newRow("programming: =") << QStringLiteral("a=b") << false << bad;
    QTest::newRow("programming: line break") << QStringLiteral("a\nb") << false << bad;
    QTest::newRow("programming: NUL") << QStringLiteral("a") + QChar(0) << false << bad;
    QTest::newRow("programming: not in Windows-1251") << QStringLiteral("東京") << false << bad;
    QTest::newRow("programming: too long") << QString(1025, QLatin1Char('x')) << false
                                           << QStringLiteral("Слишком длинное имя объекта: не более 1024 символов");
    QTest::newRow("restore: not in Windows-1251") << QStringLiteral("東京") << true
        << QStringLiteral("Имя объекта содержит символ «東», которого нет в кодировке Windows-1251");
}

void TstMainWindow::nameRefusalsUseTheErrorBox()
{
    // One kind of refusal, one box: caption "Error", error icon, the text as
    // it stands (no full stop added, as the engine's box would).
    QFETCH(QString, name);
    QFETCH(bool, restore);
    QFETCH(QString, text);
    Rig r;
    r.start();
    r.w().objName()->setEditText(name);
    QCOMPARE(r.form().settings().objName(), name);
    r.form().settings().setValue(Spin::ArmDelay, 40);
    QTest::mouseClick(restore ? r.w().restore() : r.w().programming(), Qt::LeftButton);
    QCOMPARE(r.answerer.boxes.size(), 1);
    QCOMPARE(r.answerer.boxes.first().caption, QStringLiteral("Error"));
    QCOMPARE(r.answerer.boxes.first().text, text);
    QCOMPARE(r.answerer.boxes.first().icon, QMessageBox::Critical);
    QVERIFY(r.panel.programmed.isEmpty());
    QCOMPARE(r.form().settings().value(Spin::ArmDelay), 40);   // nothing restored
    QVERIFY(r.form().timerEnabled());
    QVERIFY(r.w().programming()->isEnabled());
}

void TstMainWindow::readBackIntoAFreshWindow()
{
    // A panel that holds a configuration programmed elsewhere.
    Settings s;
    KeyTable t;
    testsupport::Apply(testsupport::NonDefaultConfiguration(), s, t);

    Rig r;
    QVERIFY(r.panel.model.setImage(BuildConfigImage(*ToCp1251(QStringLiteral("Аптека")), s, t)));
    QVERIFY(r.panel.model.setFirmwareVersion("V02.03"));
    r.start();
    QTest::mouseClick(r.w().restoreFromDevice(), Qt::LeftButton);
    QVERIFY2(r.answerer.boxes.isEmpty(), qPrintable(r.boxTexts().join('|')));
    QCOMPARE(r.w().objName()->currentText(), QStringLiteral("Аптека"));
    QCOMPARE(r.w().spin(Spin::DevNumber)->text(), QStringLiteral("7"));
    QCOMPARE(r.w().spin(Spin::GlitchDelay)->text(), QStringLiteral("300"));
    QCOMPARE(r.w().spin(Spin::SirenTime)->text(), QStringLiteral("90"));
    QVERIFY(!r.w().check(Check::WithoutLock)->isChecked());
    QVERIFY(!r.w().check(Check::FireZone3)->isChecked());
    QVERIFY(r.w().check(Check::SilentAlarm3)->isChecked());
    QVERIFY(r.w().check(Check::SilentAlarm3)->isEnabled());
    QCOMPARE(r.w().zone(Zone::Zone3Open)->currentIndex(), 50);
    QVERIFY(r.w().zone(Zone::Zone3Open)->isEnabled());
    QCOMPARE(r.w().touchMemory()->item(0)->text(), QStringLiteral("01  0A 06 05 04 03 02 01"));
    QCOMPARE(r.w().touchMemory()->item(0)->checkState(), Qt::Checked);
    QCOMPARE(r.w().touchMemory()->item(4)->text(), QStringLiteral("05  77 66 55 44 33 22 11"));
    QCOMPARE(r.w().touchMemory()->item(4)->checkState(), Qt::Unchecked);
    QVERIFY(r.w().curVersion()->isVisible());
    QCOMPARE(r.w().curVersion()->text(), QStringLiteral("Версия МК V02.03"));
    // Every byte the window now holds is what the panel sent.
    QCOMPARE(BuildConfigImage(*ToCp1251(r.form().settings().objName()), r.form().settings(), r.form().keyTable()), r.panel.model.image());
}

void TstMainWindow::keyEnrolmentIntoTheSelectedSlot()
{
    Rig r;
    r.start();
    QTest::mouseClick(r.w().check(Check::WithoutLock), Qt::LeftButton, {}, QPoint(8, 8));  // a lock: items 1-16 enabled
    KeyListView *list = r.w().touchMemory();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkBoxRect(4).center());  // select and tick slot 5
    QCOMPARE(r.form().keyList().selected(), 4);
    r.panel.model.presentKey({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A});
    r.main->programmer().Timer1Timer();
    QVERIFY(r.answerer.boxes.isEmpty());
    QCOMPARE(list->item(4)->text(), QStringLiteral("05  0A 06 05 04 03 02 01"));
    QCOMPARE(int(r.form().keyTable().mark(4)), 1);
    QCOMPARE(list->currentRow(), 4);   // the blink ends with the slot selected
    QVERIFY(r.form().timerEnabled());
}

void TstMainWindow::f1OpensTheAboutScreen()
{
    Rig r;
    r.start();
    bool sawOpen = false;
    QTimer::singleShot(200, [&] {
        sawOpen = IsAboutScreenOpen();
        // A second F1 while it is open opens nothing more and returns at once.
        QTest::keyClick(&r.w(), Qt::Key_F1, Qt::ShiftModifier);
        CloseAboutScreen();
    });
    QTest::keyClick(r.w().spin(Spin::ArmDelay), Qt::Key_F1, Qt::ControlModifier);
    QVERIFY(sawOpen);
    QVERIFY(!IsAboutScreenOpen());
    QVERIFY(AboutFramesDrawn() > 0);
}

void TstMainWindow::f1PassesTheStartUpShowCommand_data()
{
    // The show command the process was started with (Win32 SW_* numbers)
    // and the state the about window opens in.
    QTest::addColumn<int>("showCommand");
    QTest::addColumn<int>("state");
    QTest::newRow("1 normal") << 1 << int(Qt::WindowNoState);
    QTest::newRow("2 minimised") << 2 << int(Qt::WindowMinimized);
    QTest::newRow("3 maximised") << 3 << int(Qt::WindowMaximized);
    QTest::newRow("7 minimised, not active") << 7 << int(Qt::WindowMinimized);
    QTest::newRow("10 default") << 10 << int(Qt::WindowNoState);
}

void TstMainWindow::f1PassesTheStartUpShowCommand()
{
    QFETCH(int, showCommand);
    QFETCH(int, state);
    Rig r;
    r.start();
    // The process's own, taken at creation: on this system, normal.
    QCOMPARE(r.main->startupShowCommand(), StartupShowCommand());
    r.main->setStartupShowCommand(showCommand);
    std::optional<Qt::WindowStates> seen;
    bool visible = false;
    QTimer::singleShot(200, [&] {
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (auto *about = qobject_cast<AboutWindow *>(w)) {
                seen = about->windowStates();
                visible = about->isVisible();
            }
        CloseAboutScreen();
    });
    QTest::keyClick(&r.w(), Qt::Key_F1);
    QVERIFY(seen.has_value());
    QVERIFY(visible);
    QCOMPARE(int(*seen & (Qt::WindowMinimized | Qt::WindowMaximized)), state);
    QVERIFY(!IsAboutScreenOpen());
}

void TstMainWindow::f1IgnoredWhileAnExchangeRuns_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::newRow("programming") << QStringLiteral("programming");
    QTest::newRow("read-back") << QStringLiteral("read-back");
    QTest::newRow("poll tick") << QStringLiteral("poll");
}

void TstMainWindow::f1IgnoredWhileAnExchangeRuns()
{
    // The about screen's loop inside an exchange's wait would stretch the
    // programming pace and let a reply time out.
    QFETCH(QString, exchange);
    Rig r;
    r.start();
    int helps = 0;
    r.main->setHelpAction([&] { ++helps; });
    QList<double> pressedAt;
    auto pressF1 = [&] {
        pressedAt << r.clock.elapsedSeconds();
        QTest::keyClick(r.w().spin(Spin::ArmDelay), Qt::Key_F1);
    };
    const double t0 = r.clock.elapsedSeconds();
    if (exchange == QLatin1String("programming")) {
        // During the paced bytes and during the 3 s settling.
        r.clock.after(1.0, pressF1);
        r.clock.after(9.0 + 1.5, pressF1);
        QTest::mouseClick(r.w().programming(), Qt::LeftButton);
        QCOMPARE(r.panel.programmed.size(), 1);
        // The pace was not stretched: 283 bytes × 0.03 s + 3 s.
        QVERIFY2(r.clock.elapsedSeconds() - t0 < 283 * 0.03 + 3.0 + 0.5, qPrintable(QString::number(r.clock.elapsedSeconds() - t0)));
    } else if (exchange == QLatin1String("read-back")) {
        r.panel.model.faults().replyDelayMs = 150;   // F1 comes while the reply is awaited
        r.clock.after(0.05, pressF1);
        QTest::mouseClick(r.w().restoreFromDevice(), Qt::LeftButton);
        QVERIFY(r.w().curVersion()->isVisible());
    } else {
        r.panel.model.faults().replyDelayMs = 150;
        r.clock.after(0.05, pressF1);
        r.main->programmer().Timer1Timer();
    }
    QVERIFY(!pressedAt.isEmpty());
    QCOMPARE(helps, 0);
    QVERIFY(r.answerer.boxes.isEmpty());
    QVERIFY(r.form().timerEnabled());
    // Once the exchange is over, F1 works again.
    QTest::keyClick(r.w().spin(Spin::ArmDelay), Qt::Key_F1);
    QCOMPARE(helps, 1);
}

void TstMainWindow::firstStartOpensANewAdapter()
{
    REQUIRE_PORT_LINKS();
    // A laptop without a UART: the adapter plugged in becomes COM1, which is
    // what a first start opens.
    Rig r;
    r.catalogue = std::make_shared<FakePortCatalogue>();
    const SerialDevice a = r.plugAdapter(QStringLiteral("usb-FTDI_A"));
    r.start();
    QCOMPARE(r.linkOf(1), a.stablePath);
    QCOMPARE(r.panel.lastDevice, r.appDir() + QStringLiteral("ports/COM1"));
    QVERIFY(r.form().timerEnabled());
    QCOMPARE(r.w().spin(Spin::ComPort)->toolTip(), r.appDir() + QStringLiteral("ports/COM1"));

    // A restart keeps the number and makes no other link.
    r.main.reset();
    r.start();
    QCOMPARE(r.linkOf(1), a.stablePath);
    QCOMPARE(QDir(r.appDir() + QStringLiteral("ports")).entryList(QDir::System | QDir::Files), QStringList{QStringLiteral("COM1")});
    QVERIFY(r.answerer.boxes.isEmpty());
}

void TstMainWindow::portMenuChoosesAndFrees()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    r.catalogue = std::make_shared<FakePortCatalogue>();
    r.catalogue->list.append(FakePortCatalogue::uart(0));
    const SerialDevice a = r.plugAdapter(QStringLiteral("usb-FTDI_A"));
    r.start();
    QCOMPARE(r.linkOf(2), a.stablePath);        // COM1 is the UART
    QCOMPARE(r.panel.lastDevice, QStringLiteral("/dev/ttyS0"));

    // Right click on the field opens the menu; nothing of the layout moves.
    SpinEdit *com = r.w().spin(Spin::ComPort);
    const QRect before = com->geometry();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), com->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(com, &click);
    QMenu *menu = r.w().findChild<QMenu *>(QStringLiteral("ComPortMenu"));
    QVERIFY(menu);
    QVERIFY(menu->isVisible());
    QCOMPARE(com->geometry(), before);
    QStringList texts;
    QAction *adapter = nullptr;
    QAction *freeIt = nullptr;
    for (QAction *act : menu->actions()) {
        if (act->isSeparator() && act->text().isEmpty())
            continue;
        texts << act->text() + (act->isChecked() ? QStringLiteral(" [x]") : QString())
                     + (act->isEnabled() ? QString() : QStringLiteral(" (off)"));
        if (act->text().contains(QStringLiteral("FT232R")))
            adapter = act;
        if (act->text().startsWith(QStringLiteral("Освободить")))
            freeIt = act;
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("Устройство для COM1"),
                                 QStringLiteral("COM1:  ttyS0 (ttyS0) [x]"),
                                 QStringLiteral("COM2:  FT232R USB UART (ttyUSB0)"),
                                 QStringLiteral("Сетевой порт…"),
                                 QStringLiteral("Освободить COM1 (off)")}));
    QVERIFY(adapter && freeIt);
    QVERIFY(adapter->toolTip().contains(a.stablePath));

    // Choosing the adapter binds it to COM1 (its COM2 is freed) and restarts
    // the link once, on it.
    r.panel.clearRecord();
    menu->close();
    adapter->trigger();
    QTRY_COMPARE(r.opens(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(r.opens(), 1);
    QCOMPARE(r.linkOf(1), a.stablePath);
    QVERIFY(!QFileInfo(r.appDir() + QStringLiteral("ports/COM2")).isSymLink());
    QCOMPARE(r.panel.lastDevice, r.appDir() + QStringLiteral("ports/COM1"));
    QVERIFY(r.form().timerEnabled());
    QCOMPARE(r.form().settings().value(Spin::ComPort), 1);

    // Freeing COM1 from the menu: the link goes, COM1 is the UART again,
    // one restart; the adapter is not numbered again at that start-up.
    QMenu *second = r.main->showComPortMenu(QPoint(0, 0));
    QAction *freeOne = nullptr;
    for (QAction *act : second->actions())
        if (act->text() == QStringLiteral("Освободить COM1"))
            freeOne = act;
    QVERIFY(freeOne && freeOne->isEnabled());
    r.panel.clearRecord();
    second->close();
    freeOne->trigger();
    QTRY_COMPARE(r.opens(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(r.opens(), 1);
    QCOMPARE(r.panel.lastDevice, QStringLiteral("/dev/ttyS0"));
    QVERIFY(QDir(r.appDir() + QStringLiteral("ports")).entryList({QStringLiteral("COM*")}, QDir::System | QDir::Files).isEmpty());
    QVERIFY(r.answerer.boxes.isEmpty());
}

// COM10 and above (a USB adapter on Windows): the menu binds the field's
// number to COM12, the link restarts once on it, the tooltip names the real
// port and the binding is kept beside the database; freeing it goes back to
// COM1. Windows' own numbering over a list of ports of the test, so it runs
// on every system.
void TstMainWindow::com12ThroughThePortMenu()
{
    Rig r;
    r.catalogue = std::make_shared<FakePortCatalogue>();
    SerialDevice com1 = FakePortCatalogue::uart(0);
    com1.kernelName = com1.systemPath = com1.stablePath = QStringLiteral("COM1");
    SerialDevice com12 = FakePortCatalogue::adapter(QStringLiteral("COM12"), QStringLiteral("COM12"),
                                                    QStringLiteral("\\Device\\VCP0"));
    com12.systemPath = QStringLiteral("COM12");
    r.catalogue->list = {com1, com12};
    r.windowsNumbers = true;
    r.start();
    SpinEdit *com = r.w().spin(Spin::ComPort);
    QCOMPARE(r.panel.lastDevice, QStringLiteral("COM1"));
    QCOMPARE(com->toolTip(), QStringLiteral("COM1"));

    auto menuTexts = [&](QAction **adapter, QAction **freeIt) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), com->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(com, &click);
        QMenu *menu = r.w().findChild<QMenu *>(QStringLiteral("ComPortMenu"));
        QStringList texts;
        for (QAction *act : menu ? menu->actions() : QList<QAction *>()) {
            if (act->isSeparator() && act->text().isEmpty())
                continue;
            texts << act->text() + (act->isChecked() ? QStringLiteral(" [x]") : QString())
                         + (act->isEnabled() ? QString() : QStringLiteral(" (off)"));
            if (act->text().contains(QStringLiteral("(COM12)")))
                *adapter = act;
            if (act->text().startsWith(QStringLiteral("Освободить")))
                *freeIt = act;
        }
        if (menu)
            menu->close();
        return texts;
    };
    QAction *adapter = nullptr;
    QAction *freeIt = nullptr;
    QCOMPARE(menuTexts(&adapter, &freeIt), (QStringList{QStringLiteral("Устройство для COM1"),
                                                        QStringLiteral("COM1:  COM1 (COM1) [x]"),
                                                        QStringLiteral("без номера:  \\Device\\VCP0 (COM12)"),
                                                        QStringLiteral("Сетевой порт…"),
                                                        QStringLiteral("Освободить COM1 (off)")}));
    QVERIFY(adapter && adapter->isEnabled());

    r.panel.clearRecord();
    adapter->trigger();
    QTRY_COMPARE(r.opens(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(r.opens(), 1);
    QCOMPARE(r.panel.lastDevice, QStringLiteral("COM12"));
    QCOMPARE(com->toolTip(), QStringLiteral("COM1 → COM12"));
    QCOMPARE(r.form().settings().value(Spin::ComPort), 1);   // the field keeps its 1 to 9
    QVERIFY(r.form().timerEnabled());
    QFile map(r.appDir() + QStringLiteral("ports/map.txt"));
    QVERIFY(map.open(QIODevice::ReadOnly));
    QCOMPARE(map.readAll(), QByteArray("COM1=COM12\r\n"));
    map.close();

    adapter = freeIt = nullptr;
    QCOMPARE(menuTexts(&adapter, &freeIt), (QStringList{QStringLiteral("Устройство для COM1"),
                                                        QStringLiteral("без номера:  COM1 (COM1)"),
                                                        QStringLiteral("COM1:  \\Device\\VCP0 (COM12) [x]"),
                                                        QStringLiteral("Сетевой порт…"),
                                                        QStringLiteral("Освободить COM1")}));
    r.panel.clearRecord();
    freeIt->trigger();
    QTRY_COMPARE(r.opens(), 1);
    QCOMPARE(r.panel.lastDevice, QStringLiteral("COM1"));
    QCOMPARE(com->toolTip(), QStringLiteral("COM1"));
    QVERIFY(!map.exists());
    QVERIFY(r.answerer.boxes.isEmpty());
}

void TstMainWindow::adapterPluggedInLaterReconnects_data()
{
    QTest::addColumn<bool>("windowsNumbers");
    QTest::newRow("ports/COM1 links to an unplugged adapter") << false;
    QTest::newRow("Windows: COM1 bound to COM12, not plugged in") << true;
}

// The program started before the adapter was plugged in: the field is red,
// the device buttons off. Nothing happens while nothing is there; once the
// adapter is there the link restarts by itself, once, and the window is
// ready (no box, no click).
void TstMainWindow::adapterPluggedInLaterReconnects()
{
    QFETCH(bool, windowsNumbers);
    if (!windowsNumbers)
        REQUIRE_PORT_LINKS();
    Rig r;
    r.catalogue = std::make_shared<FakePortCatalogue>();
    r.windowsNumbers = windowsNumbers;
    QVERIFY(QDir(r.dir.path()).mkpath(QStringLiteral("ports")));
    const QString stable = r.dir.filePath(QStringLiteral("usb-FTDI_later"));
    if (windowsNumbers) {
        QFile map(r.appDir() + QStringLiteral("ports/map.txt"));
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.write("COM1=COM12\r\n");
    } else {
        QVERIFY(QFile::link(stable, r.appDir() + QStringLiteral("ports/COM1")));
    }
    r.panel.openError = QStringLiteral("No such file or directory");
    r.start();
    QVERIFY(r.form().comPortRed());
    QVERIFY(!r.w().restoreFromDevice()->isEnabled());
    QCOMPARE(r.boxTexts().size(), 2);   // the box, then why
    DeviceWatch &watch = r.main->programmer().deviceWatch();
    QVERIFY(watch.watching());
    QCOMPARE(watch.interval(), DeviceWatch::kDefaultIntervalMs);
    watch.setInterval(20);
    const int opens = r.opens();
    QTest::qWait(200);
    QCOMPARE(r.opens(), opens);
    QCOMPARE(r.boxTexts().size(), 2);

    // Plugged in.
    if (windowsNumbers) {
        SerialDevice com12 = FakePortCatalogue::adapter(QStringLiteral("COM12"), QStringLiteral("COM12"));
        com12.systemPath = QStringLiteral("COM12");
        r.catalogue->list.append(com12);
    } else {
        QFile f(stable);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    r.panel.openError.clear();
    QTRY_VERIFY(!r.form().comPortRed());
    QCOMPARE(r.opens(), opens + 1);
    QVERIFY(r.w().restoreFromDevice()->isEnabled());
    QVERIFY(r.w().programming()->isEnabled());
    QVERIFY(r.w().timer1()->isActive());
    QCOMPARE(r.panel.lastDevice, windowsNumbers ? QStringLiteral("COM12") : r.appDir() + QStringLiteral("ports/COM1"));
    QVERIFY(!watch.watching());
    QTest::qWait(100);
    QCOMPARE(r.opens(), opens + 1);
    QCOMPARE(r.boxTexts().size(), 2);
    QCOMPARE(r.form().settings().value(Spin::ComPort), 1);
}

void TstMainWindow::toolTipNamesTheAdapterElsewhere()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    r.catalogue = std::make_shared<FakePortCatalogue>();
    r.catalogue->list.append(FakePortCatalogue::uart(0));
    r.plugAdapter(QStringLiteral("usb-FTDI_A"));
    r.panel.model.faults().silent = true;
    r.start();
    QCOMPARE(r.boxTexts(), QStringList{QStringLiteral("Прибор не подключен (нет отклика)")});
    QCOMPARE(r.w().spin(Spin::ComPort)->toolTip(),
             QStringLiteral("/dev/ttyS0\nНет ответа на COM1. Адаптер «FT232R USB UART» (ttyUSB0) назначен на COM2."));
}

// A port that does not open: first the box "Прибор не подключен (нет
// отклика)" as always, then a plain Russian box with the reason and the
// remedy (here: the adapter of ports/COM1 is unplugged; the devices that are
// there are listed); the same in the field's
// tooltip, and the field's digit legible on its red.
void TstMainWindow::portThatDoesNotOpenIsExplained()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    r.catalogue = std::make_shared<FakePortCatalogue>();
    r.catalogue->list.append(FakePortCatalogue::uart(0));
    QVERIFY(QDir(r.dir.path()).mkpath(QStringLiteral("ports")));
    const QString gone = r.dir.filePath(QStringLiteral("usb-FTDI_unplugged"));
    QVERIFY(QFile::link(gone, r.appDir() + QStringLiteral("ports/COM1")));
    r.panel.openError = QStringLiteral("No such file or directory");
    r.start();

    QCOMPARE(r.answerer.boxes.size(), 2);
    QCOMPARE(r.answerer.boxes[0].text, QStringLiteral("Прибор не подключен (нет отклика)"));
    QCOMPARE(r.answerer.boxes[0].caption, QStringLiteral("Error"));
    QCOMPARE(r.answerer.boxes[0].icon, QMessageBox::Critical);
    const SeenBox &why = r.answerer.boxes[1];
    QCOMPARE(why.caption, QStringLiteral("COM-порт не открылся"));
    QCOMPARE(why.icon, QMessageBox::Warning);
    const QString com1 = r.appDir() + QStringLiteral("ports/COM1");
    QVERIFY2(why.text.startsWith(QStringLiteral("Устройства %1 (→ %2) нет: адаптер не подключён").arg(com1, gone)), qPrintable(why.text));
    QVERIFY2(why.text.contains(QStringLiteral("Порты, которые есть сейчас:\n    /dev/ttyS0 (без номера)")), qPrintable(why.text));

    SpinEdit *com = r.w().spin(Spin::ComPort);
    QVERIFY(r.form().comPortRed());
    QCOMPARE(com->toolTip(), com1 + QStringLiteral(": No such file or directory\n\n") + why.text);

    // Legible on red: the digit's colour against the field's, at least the
    // 4.5 : 1 of ordinary text (navy on red is not).
    auto luminance = [](const QColor &c) {
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const QColor base = com->palette().color(QPalette::Base);
    const QColor text = com->palette().color(QPalette::Text);
    QCOMPARE(base, QColor(255, 0, 0));
    const double a = luminance(base), b = luminance(text);
    QVERIFY2((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) >= 4.5, qPrintable(text.name()));

    // Nothing more is said while nothing changes: no poll, no box.
    r.clock.advanceBy(2.0);
    QCoreApplication::processEvents();
    QCOMPARE(r.answerer.boxes.size(), 2);

    // Plugged in and chosen again: the field is back to its own colours.
    r.panel.openError.clear();
    QVERIFY(QFile::remove(com1));
    r.form().settings().setValue(Spin::ComPort, 2);
    QTRY_VERIFY(r.form().timerEnabled());
    QVERIFY(!r.form().comPortRed());
    QCOMPARE(com->palette().color(QPalette::Text), QColor(0, 0, 128));
    QCOMPARE(r.answerer.boxes.size(), 2);
}

// The README's picture: the window after a start on an unplugged adapter,
// with the tooltips of the red ComPort field and of an arming delay the
// panel cannot hold, and the box that says why the port did not open.
void TstMainWindow::grabPortProblemForReadme()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    r.catalogue = std::make_shared<FakePortCatalogue>();
    r.catalogue->list.append(FakePortCatalogue::uart(0));
    r.catalogue->list.append(FakePortCatalogue::adapter(QStringLiteral("ttyUSB1"), QStringLiteral("/dev/ttyUSB1"),
                                                        QStringLiteral("CP2102 USB to UART Bridge Controller")));
    QVERIFY(QDir(r.dir.path()).mkpath(QStringLiteral("ports")));
    QVERIFY(QFile::link(QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"),
                        r.appDir() + QStringLiteral("ports/COM1")));
    QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB1"), r.appDir() + QStringLiteral("ports/COM2")));
    r.panel.openError = QStringLiteral("No such file or directory");
    r.start();
    QCOMPARE(r.answerer.boxes.size(), 2);
    const QImage box = r.answerer.boxes[1].image;
    QVERIFY(!box.isNull());
    r.form().settings().typeText(Spin::ArmDelay, QStringLiteral("45"));

    // Each tooltip as Qt shows it.
    auto tipImage = [](QWidget *field) {
        QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), field->toolTip(), field);
        QImage image;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                image = w->grab().toImage();
        QToolTip::hideText();
        return image;
    };
    SpinEdit *com = r.w().spin(Spin::ComPort);
    SpinEdit *arm = r.w().spin(Spin::ArmDelay);
    const QImage comTip = tipImage(com);
    const QImage armTip = tipImage(arm);
    QVERIFY(!comTip.isNull() && !armTip.isNull());

    const QImage window = r.w().grab().toImage();
    const QPoint comAt = com->mapTo(&r.w(), QPoint(com->width() / 2, com->height() + 2));
    const QPoint comTipAt(qMax(0, comAt.x() + comTip.width() > window.width() ? window.width() - comTip.width() - 4 : comAt.x()),
                          comAt.y());
    const QPoint armAt = arm->mapTo(&r.w(), QPoint(arm->width() / 2, arm->height() + 2));
    const int gap = 16;
    QImage canvas(window.width() + gap + box.width() + 8,
                  qMax(qMax(window.height(), comTipAt.y() + comTip.height()), box.height()) + 8, QImage::Format_RGB32);
    canvas.fill(QColor(0xd4, 0xd0, 0xc8));
    {
        QPainter p(&canvas);
        p.drawImage(0, 0, window);
        p.drawImage(armAt, armTip);
        p.drawImage(comTipAt, comTip);
        p.drawImage(window.width() + gap, 8, box);
    }
    QVERIFY(canvas.save(QStringLiteral(LAVRON3_SCREENSHOT_DIR "/lavron3-port-problem.png")));
}

void TstMainWindow::grabPortMenuForReadme()
{
    REQUIRE_PORT_LINKS();
    // The README's picture of the port menu: a UART, an adapter numbered at
    // start-up and one whose number was freed.
    Rig r;
    r.catalogue = std::make_shared<FakePortCatalogue>();
    r.catalogue->list.append(FakePortCatalogue::uart(0));
    r.plugAdapter(QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"));
    r.start();
    SerialDevice cp = FakePortCatalogue::adapter(QStringLiteral("ttyUSB1"), r.dir.filePath(QStringLiteral("usb-Silicon_Labs_CP2102")),
                                                 QStringLiteral("CP2102 USB to UART Bridge Controller"));
    r.catalogue->list.append(cp);
    r.form().settings().setValue(Spin::ComPort, 2);
    QTRY_VERIFY(r.form().timerEnabled());
    r.main->programmer().link().ports().release(3);   // the restart numbered it; freed again
    SpinEdit *com = r.w().spin(Spin::ComPort);
    QMenu *menu = r.main->showComPortMenu(com->mapToGlobal(QPoint(0, com->height())));
    QVERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), 7);   // heading, three devices, network port, separator, free

    const QImage window = r.w().client()->grab().toImage();   // whatever the test screen's size
    const QImage popup = menu->grab().toImage();
    const QPoint at = com->mapTo(r.w().client(), QPoint(0, com->height()));
    QImage canvas(qMax(window.width(), at.x() + popup.width() + 8), qMax(window.height(), at.y() + popup.height() + 8),
                  QImage::Format_RGB32);
    canvas.fill(QColor(0xd4, 0xd0, 0xc8));
    {
        QPainter p(&canvas);
        p.drawImage(0, 0, window);
        p.drawImage(at, popup);
    }
    const QRect crop(480, 380, canvas.width() - 480, qMin(canvas.height(), at.y() + popup.height() + 8) - 380);
    const QString out = QStringLiteral(LAVRON3_SCREENSHOT_DIR "/lavron3-port-menu.png");
    QVERIFY(canvas.copy(crop).save(out));
    menu->close();
}

// "Сетевой порт…": the dialog keeps an address only once the connection
// check passes (a refusal stays in the dialog), binds COM1 to it beside the
// database, the link restarts once on it and the tooltip names it; the menu
// then shows it chosen, and "Освободить COM1" frees it. The dialog with the
// refusal is the README's second picture.
void TstMainWindow::networkPortThroughTheMenu()
{
    REQUIRE_PORT_LINKS();
    Rig r;
    r.catalogue = std::make_shared<FakePortCatalogue>();
    r.catalogue->list.append(FakePortCatalogue::uart(0));
    r.start();
    QStringList checked;
    r.main->setNetworkPortCheck([&](const NetworkAddress &a) {
        checked << a.text();
        return checked.size() == 1 ? QStringLiteral("сервер порта 10.0.0.7:4001 отказал в соединении") : QString();
    });
    auto networkAction = [&](QMenu *menu) {
        for (QAction *act : menu->actions())
            if (act->text() == QStringLiteral("Сетевой порт…"))
                return act;
        return static_cast<QAction *>(nullptr);
    };
    QMenu *menu = r.main->showComPortMenu(QPoint(0, 0));
    QAction *net = networkAction(menu);
    QVERIFY(net && net->isEnabled() && net->isCheckable() && !net->isChecked());

    // The dialog: an empty host is refused at once, without connecting;
    // then the first check fails, the second passes.
    QImage dialogPicture;
    bool dialogSeen = false;
    QStringList wrong;   // what the dialog did otherwise (checked once it is closed)
    auto expect = [&](bool ok, const QString &what) {
        if (!ok)
            wrong << what;
    };
    // The dialog runs its own loop: a timer of the test works it, and
    // closes it whatever happens, so that nothing waits on it.
    QTimer poke;
    poke.setInterval(20);
    QObject::connect(&poke, &QTimer::timeout, &r.w(), [&] {
        auto *dialog = qobject_cast<NetworkPortDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poke.stop();
        dialogSeen = true;
        expect(dialog->windowTitle() == QStringLiteral("Сетевой порт COM1"), dialog->windowTitle());
        dialog->accept();
        expect(dialog->isVisible(), QStringLiteral("closed without a host"));
        expect(dialog->problemLabel()->text() == QStringLiteral("не указан адрес сервера порта"), dialog->problemLabel()->text());
        expect(checked.isEmpty(), QStringLiteral("checked without a host"));
        dialog->hostEdit()->setText(QStringLiteral("10.0.0.7"));
        dialog->portEdit()->setValue(4001);
        dialog->accept();
        expect(dialog->isVisible(), QStringLiteral("closed though the check failed"));
        expect(dialog->problemLabel()->text()
                   == QStringLiteral("Нет связи с сервером порта: сервер порта 10.0.0.7:4001 отказал в соединении"),
               dialog->problemLabel()->text());
        dialogPicture = dialog->grab().toImage();
        dialog->accept();
        expect(!dialog->isVisible(), QStringLiteral("open though the check passed"));
        if (dialog->isVisible())
            dialog->reject();
    });
    poke.start();
    r.panel.clearRecord();
    menu->close();
    net->trigger();
    QTRY_VERIFY(dialogSeen);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    QTRY_COMPARE(r.panel.lastDevice, QStringLiteral("rfc2217://10.0.0.7:4001"));
    QCOMPARE(checked, (QStringList{QStringLiteral("rfc2217://10.0.0.7:4001"), QStringLiteral("rfc2217://10.0.0.7:4001")}));
    QFile file(r.appDir() + QStringLiteral("ports/COM1-server.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("rfc2217://10.0.0.7:4001\n"));
    file.close();
    QTRY_VERIFY(r.form().timerEnabled());
    SpinEdit *com = r.w().spin(Spin::ComPort);
    QCOMPARE(com->toolTip(), QStringLiteral("rfc2217://10.0.0.7:4001"));
    QCOMPARE(r.form().settings().value(Spin::ComPort), 1);
    QVERIFY(r.answerer.boxes.isEmpty());
    if (!dialogPicture.isNull())
        QVERIFY(dialogPicture.save(QStringLiteral(LAVRON3_SCREENSHOT_DIR "/lavron3-network-port.png")));

    // Chosen now: checked, named; freeing it goes back to the UART.
    QMenu *second = r.main->showComPortMenu(QPoint(0, 0));
    QAction *net2 = networkAction(second);
    QVERIFY(net2 && net2->isChecked());
    QCOMPARE(net2->toolTip(), QStringLiteral("rfc2217://10.0.0.7:4001"));
    QAction *freeOne = nullptr;
    for (QAction *act : second->actions())
        if (act->text() == QStringLiteral("Освободить COM1"))
            freeOne = act;
    QVERIFY(freeOne && freeOne->isEnabled());
    QCOMPARE(freeOne->toolTip(), QStringLiteral("rfc2217://10.0.0.7:4001"));
    r.panel.clearRecord();
    second->close();
    freeOne->trigger();
    QTRY_COMPARE(r.opens(), 1);
    QCOMPARE(r.panel.lastDevice, QStringLiteral("/dev/ttyS0"));
    QVERIFY(!file.exists());
}

void TstMainWindow::engineErrorFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << QStringLiteral("'12a' is not a valid integer value") << QStringLiteral("'12a' is not a valid integer value.");
    QTest::newRow("full stop already") << QStringLiteral("Cannot open file \"x\". Denied.") << QStringLiteral("Cannot open file \"x\". Denied.");
    QTest::newRow("quote sorts before the stop") << QStringLiteral("Cannot open file \"x\"") << QStringLiteral("Cannot open file \"x\"");
    QTest::newRow("closing parenthesis") << QStringLiteral("failed (5)") << QStringLiteral("failed (5)");
    QTest::newRow("digit sorts after the stop") << QStringLiteral("code 5") << QStringLiteral("code 5.");
    QTest::newRow("cyrillic") << QStringLiteral("Ошибка") << QStringLiteral("Ошибка.");
    QTest::newRow("empty") << QString() << QString();
}

void TstMainWindow::engineErrorFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(WidgetHost::engineErrorText(message), shown);
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
