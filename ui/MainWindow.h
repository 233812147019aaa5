#pragma once
// The whole programmer put together: the window's state, the handlers, the
// widgets, and the box/pump/quit services. main() makes one; window tests
// make one with a simulated port and clock.

#include "ui/FormState.h"
#include "ui/ObjectMenu.h"
#include "ui/Programmer.h"
#include "ui/TForm1.h"
#include "ui/WidgetHost.h"
#ifdef LAVRON3_HAVE_SYNC
#include "sync/BackgroundSync.h"
#endif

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

    // The window's parts: its state, the boxes, the handlers, the widgets,
    // and ObjName's context menu (the object's history and its report).
    FormState &form() { return m_form; }
    WidgetHost &host() { return m_host; }
    Programmer &programmer() { return m_programmer; }
    TForm1 &window() { return m_window; }
    ObjectMenu &objectMenu() { return m_objectMenu; }
#ifdef LAVRON3_HAVE_SYNC
    // The team server's sync: at start, after each record of an exchange,
    // every five minutes, and from the name's menu; in its own thread.
    BackgroundSync &teamSync() { return m_teamSync; }
#endif

    // What F1 runs; the about screen by default, opened with the start-up
    // show command. F1 is ignored while an exchange runs: the screen's own
    // loop would stretch its waits.
    void setHelpAction(std::function<void()> action) { m_helpAction = std::move(action); }
    // The show command the process was started with (Win32 SW_* number),
    // taken once at creation (StartupShowCommand).
    int startupShowCommand() const { return m_startupShowCommand; }
    void setStartupShowCommand(int command) { m_startupShowCommand = command; }

    // Opens the ComPort field's port menu at a point of the screen (not
    // waiting for a choice); a choice is carried out once the menu is gone,
    // and the click that opened it chooses nothing (ui/ContextMenu.h).
    QMenu *showComPortMenu(const QPoint &globalPos);

    // How "Сетевой порт…" checks a server before binding a number to it
    // (CheckNetworkPort by default; window tests put in their own).
    void setNetworkPortCheck(std::function<QString(const NetworkAddress &)> check) { m_checkNetworkPort = std::move(check); }

private:
    // The name's list read again from the database (after a sync stored
    // objects); a database that cannot be read leaves it as it was.
    void reloadObjectList();

    FormState m_form;
    WidgetHost m_host;
    Programmer m_programmer;
    TForm1 m_window;
    ObjectMenu m_objectMenu;
#ifdef LAVRON3_HAVE_SYNC
    BackgroundSync m_teamSync;
    bool m_listStale = false;   // a sync changed objects while an exchange ran
    int m_listGeneration = 0;   // changes of the name's list
    int m_listAtLaunch = 0;     // ... when the last sync began
#endif
    std::function<void()> m_helpAction;
    int m_startupShowCommand;
    std::function<QString(const NetworkAddress &)> m_checkNetworkPort;
};

} // namespace lavron3
