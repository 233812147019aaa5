#include "MainWindow.h"

#include "about/AboutScreen.h"
#include "about/StartupShow.h"
#include "model/QtLanguage.h"
#include "ui/ContextMenu.h"
#include "ui/FormDatabase.h"
#include "ui/PortMenu.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

namespace lavron3 {

QString SetUpApplication(QApplication &app)
{
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    return InstallQtRussian(app);
}

MainWindow::MainWindow(LinkClock &clock, const PanelLink::PortFactory &ports, const QString &appDir)
    : host(nullptr),
      programmer(form, host, clock, ports, appDir),
      window(form),
      objectMenu(window, programmer, host),
#ifdef LAVRON3_HAVE_SYNC
      teamSync(programmer.databasePath()),
#endif
      startupShowCommand(StartupShowCommand())
{
    host.setWindow(&window);
#ifdef LAVRON3_HAVE_SYNC
    objectMenu.setTeamSync(&teamSync);
    // After a programming's or a read-back's record; the sync runs beside
    // the exchange and never waits for it or stops it.
    programmer.journal().onRecorded = [this] {
        QTimer::singleShot(0, &window, [this] { teamSync.request(); });
    };
    QObject::connect(&teamSync, &BackgroundSync::stateChanged, &window,
                     [this](const QString &state) { objectMenu.setSyncState(state); });
    // Objects that came from other laptops join the name's list (not while
    // an exchange runs: the next sync's end does it then).
    QObject::connect(&teamSync, &BackgroundSync::finished, &window, [this](bool changed) {
        m_listStale = m_listStale || changed;
        if (m_listStale && !programmer.link().exchangeRunning()) {
            m_listStale = false;
            try {
                LoadObjectList(form, programmer.databasePath());
            } catch (const Error &) {
                // The list stays as it was; the next save or start-up reads it.
            }
        }
    });
#endif
    onHelp = [this] {
        // The about screen is centred on the whole desktop, every monitor,
        // and shown as the process was started (normal, minimised, ...).
        QRect desktop;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            desktop = screen->virtualGeometry();
        RunAboutScreen(startupShowCommand, desktop);
    };
    QObject::connect(&window, &TForm1::programmingClicked, &window, [this] { programmer.ProgrammingClick(); });
    QObject::connect(&window, &TForm1::restoreFromDeviceClicked, &window, [this] { programmer.RestoreFromDeviceClick(); });
    QObject::connect(&window, &TForm1::restoreClicked, &window, [this] { programmer.RestoreClick(); });
    QObject::connect(&window, &TForm1::timer1Tick, &window, [this] {
        if (form.timerEnabled())
            programmer.Timer1Timer();
    });
    QObject::connect(&window, &TForm1::helpRequested, &window, [this] {
        if (onHelp && !programmer.link().exchangeRunning())
            onHelp();
    });
    QObject::connect(&window, &TForm1::comPortMenuRequested, &window,
                     [this](const QPoint &pos) { showComPortMenu(pos); });
}

QMenu *MainWindow::showComPortMenu(const QPoint &globalPos)
{
    auto *menu = new QMenu(&window);
    menu->setObjectName(QStringLiteral("ComPortMenu"));
    menu->setToolTipsVisible(true);
    const QList<PortMenuItem> items = BuildPortMenu(programmer.link().ports(), form.settings.value(Spin::ComPort));
    for (const PortMenuItem &item : items) {
        if (item.kind == PortMenuItem::Kind::Section) {
            menu->addSection(item.text);
            continue;
        }
        if (item.kind == PortMenuItem::Kind::Free)
            menu->addSeparator();
        QAction *action = menu->addAction(item.text);
        action->setEnabled(item.enabled);
        action->setToolTip(item.toolTip);
        if (item.kind == PortMenuItem::Kind::Device) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        // The link restarts (and may show a box) once the menu has closed.
        RunAfterMenu(action, &window, [this, item] { ChoosePortMenuItem(programmer, item); });
    }
    PopupContextMenu(menu, globalPos);
    return menu;
}

void MainWindow::start()
{
    programmer.FormCreate(Sender::None);
    window.show();
    window.focusFirst();
#ifdef LAVRON3_HAVE_SYNC
    teamSync.start();
#endif
}

} // namespace lavron3
