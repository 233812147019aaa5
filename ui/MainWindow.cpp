#include "MainWindow.h"

#include "about/AboutScreen.h"
#include "about/StartupShow.h"
#include "model/QtLanguage.h"
#include "ui/ContextMenu.h"
#include "ui/NetworkPortDialog.h"
#include "ui/PortMenu.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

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
      startupShowCommand(StartupShowCommand()),
      checkNetworkPort(CheckNetworkPort)
{
    host.setWindow(&window);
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
        if (item.kind == PortMenuItem::Kind::Device || item.kind == PortMenuItem::Kind::Network) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        if (item.kind == PortMenuItem::Kind::Network) {
            RunAfterMenu(action, &window, [this, item] {
                // Not while an exchange holds the port: its choice waits.
                if (programmer.link().exchangeRunning())
                    return;
                // The server may serve one client only: the link's own
                // connection is let go before the check connects, and no
                // key poll runs meanwhile; the link restarts after.
                form.setTimerEnabled(false);
                programmer.link().ClosePort();
                NetworkPortDialog dialog(item.number, item.address, checkNetworkPort, &window);
                if (dialog.exec() == QDialog::Accepted && dialog.address())
                    BindNetworkPort(programmer, item.number, *dialog.address());
                else
                    programmer.ComPortChange();   // the port as it was
            });
            continue;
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
}

} // namespace lavron3
