#pragma once
// The whole programmer put together: the window's state, the handlers, the
// widgets, and the box/pump/quit services. main() makes one; window tests
// make one with a simulated port and clock.

#include "ui/FormState.h"
#include "ui/ObjectMenu.h"
#include "ui/Programmer.h"
#include "ui/TForm1.h"
#include "ui/WidgetHost.h"

#include <functional>

class QApplication;
class QMenu;

namespace lavron3 {

// What the program sets up on the application before the window: the
// window's font, and Qt's own texts in Russian whatever the system's locale
// (standard buttons, file dialogs, the line edit's menu). Returns the Qt
// catalogue loaded (empty when none was found).
QString SetUpApplication(QApplication &app);

class MainWindow
{
public:
    MainWindow(LinkClock &clock, const PanelLink::PortFactory &ports, const QString &appDir);

    // Runs start-up (creation) and shows the window.
    void start();

    FormState form;
    WidgetHost host;
    Programmer programmer;
    TForm1 window;
    // ObjName's context menu: the object's history and its printed report.
    ObjectMenu objectMenu;

    // What F1 runs; the about screen by default, opened with
    // startupShowCommand. F1 is ignored while an exchange runs: the screen's
    // own loop would stretch its waits.
    std::function<void()> onHelp;
    // The show command the process was started with (Win32 SW_* number),
    // taken once at creation (StartupShowCommand).
    int startupShowCommand;

    // Opens the ComPort field's port menu at a point of the screen (not
    // waiting for a choice); a choice is carried out once the menu is gone,
    // and the click that opened it chooses nothing (ui/ContextMenu.h).
    QMenu *showComPortMenu(const QPoint &globalPos);

    // How "Сетевой порт…" checks a server before binding a number to it
    // (CheckNetworkPort by default; window tests put in their own).
    std::function<QString(const NetworkAddress &)> checkNetworkPort;
};

} // namespace lavron3
