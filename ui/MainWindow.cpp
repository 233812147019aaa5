#include "MainWindow.h"

#include "about/AboutScreen.h"

#include <QGuiApplication>
#include <QScreen>

namespace lavron3 {

MainWindow::MainWindow(LinkClock &clock, const PanelLink::PortFactory &ports, const QString &appDir)
    : host(nullptr),
      programmer(form, host, clock, ports, appDir),
      window(form)
{
    host.setWindow(&window);
    onHelp = [] {
        // The about screen is centred on the whole desktop, every monitor.
        QRect desktop;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            desktop = screen->virtualGeometry();
        RunAboutScreen(1, desktop);
    };
    QObject::connect(&window, &TForm1::programmingClicked, &window, [this] { programmer.ProgrammingClick(); });
    QObject::connect(&window, &TForm1::restoreFromDeviceClicked, &window, [this] { programmer.RestoreFromDeviceClick(); });
    QObject::connect(&window, &TForm1::restoreClicked, &window, [this] { programmer.RestoreClick(); });
    QObject::connect(&window, &TForm1::timer1Tick, &window, [this] {
        if (form.timerEnabled())
            programmer.Timer1Timer();
    });
    QObject::connect(&window, &TForm1::helpRequested, &window, [this] {
        if (onHelp)
            onHelp();
    });
}

void MainWindow::start()
{
    programmer.FormCreate(Sender::None);
    window.show();
    window.focusFirst();
}

} // namespace lavron3
