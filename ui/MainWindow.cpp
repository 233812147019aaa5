#include "MainWindow.h"

#include "about/AboutScreen.h"
#include "about/StartupShow.h"
#include "model/QtLanguage.h"
#include "ui/ContextMenu.h"
#include "ui/FormDatabase.h"
#include "ui/NetworkPortDialog.h"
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
    : m_host(nullptr),
      m_programmer(m_form, m_host, clock, ports, appDir),
      m_window(m_form),
      m_objectMenu(m_window, m_programmer, m_host),
#ifdef LAVRON3_HAVE_SYNC
      m_teamSync(m_programmer.databasePath()),
#endif
      m_startupShowCommand(StartupShowCommand()),
      m_checkNetworkPort(CheckNetworkPort)
{
    m_host.setWindow(&m_window);
#ifdef LAVRON3_HAVE_SYNC
    m_objectMenu.setTeamSync(&m_teamSync);
    // After a programming's or a read-back's record; the sync runs beside
    // the exchange and never waits for it or stops it.
    m_programmer.journal().setRecordedAction([this] {
        QTimer::singleShot(0, &m_window, [this] { m_teamSync.request(); });
    });
    QObject::connect(&m_teamSync, &BackgroundSync::stateChanged, &m_window,
                     [this](const QString &state) { m_objectMenu.setSyncState(state); });
    // Objects that came from other laptops join the name's list (not while
    // an exchange runs: the next sync's end does it then). The sync's thread
    // has listed and collated them; this thread takes its list over, unless
    // the window's own list changed since that sync began (a save), when it
    // reads the database itself.
    QObject::connect(&m_form.settings(), &Settings::objectListChanged, &m_window, [this] { ++m_listGeneration; });
    QObject::connect(&m_teamSync, &BackgroundSync::launched, &m_window, [this] { m_listAtLaunch = m_listGeneration; });
    QObject::connect(&m_teamSync, &BackgroundSync::finished, &m_window, [this](bool changed) {
        std::optional<SyncedObjectList> listed = m_teamSync.takeObjectList();
        // Records taken without an object stored leave the list as it is.
        m_listStale = m_listStale || (changed && m_teamSync.lastReport().objectsUpdated > 0);
        m_teamSync.setObjectListWanted(m_listStale);
        if (!m_listStale || m_programmer.link().exchangeRunning())
            return;
        m_listStale = false;
        m_teamSync.setObjectListWanted(false);
        if (listed && m_listGeneration == m_listAtLaunch) {
            *m_form.objectListCache() = std::move(*listed->cache);
            m_form.settings().setObjectList(listed->names);
            return;
        }
        reloadObjectList();
    });
    // Objects a sync stored while an exchange ran join the list when it ends.
    QObject::connect(&m_programmer.link(), &PanelLink::exchangeEnded, &m_window, [this] {
        if (!m_listStale || m_programmer.link().exchangeRunning())
            return;
        m_listStale = false;
        m_teamSync.setObjectListWanted(false);
        reloadObjectList();
    }, Qt::QueuedConnection);
#endif
    m_helpAction = [this] {
        // The about screen is centred on the whole desktop, every monitor,
        // and shown as the process was started (normal, minimised, ...).
        QRect desktop;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            desktop = screen->virtualGeometry();
        RunAboutScreen(m_startupShowCommand, desktop);
    };
    QObject::connect(&m_window, &TForm1::programmingClicked, &m_window, [this] { m_programmer.ProgrammingClick(); });
    QObject::connect(&m_window, &TForm1::restoreFromDeviceClicked, &m_window, [this] { m_programmer.RestoreFromDeviceClick(); });
    QObject::connect(&m_window, &TForm1::restoreClicked, &m_window, [this] { m_programmer.RestoreClick(); });
    QObject::connect(&m_window, &TForm1::timer1Tick, &m_window, [this] {
        if (m_form.timerEnabled())
            m_programmer.Timer1Timer();
    });
    QObject::connect(&m_window, &TForm1::helpRequested, &m_window, [this] {
        if (m_helpAction && !m_programmer.link().exchangeRunning())
            m_helpAction();
    });
    QObject::connect(&m_window, &TForm1::comPortMenuRequested, &m_window,
                     [this](const QPoint &pos) { showComPortMenu(pos); });
}

QMenu *MainWindow::showComPortMenu(const QPoint &globalPos)
{
    auto *menu = new QMenu(&m_window);
    menu->setObjectName(QStringLiteral("ComPortMenu"));
    menu->setToolTipsVisible(true);
    const QList<PortMenuItem> items = BuildPortMenu(m_programmer.link().ports(), m_form.settings().value(Spin::ComPort));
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
            RunAfterMenu(action, &m_window, [this, item] {
                // Not while an exchange holds the port: its choice waits.
                if (m_programmer.link().exchangeRunning())
                    return;
                // The server may serve one client only: the link's own
                // connection is let go before the check connects, and no
                // key poll runs meanwhile; the link restarts after.
                m_form.setTimerEnabled(false);
                m_programmer.link().closePort();
                NetworkPortDialog dialog(item.number, item.address, m_checkNetworkPort, &m_window);
                if (dialog.exec() == QDialog::Accepted && dialog.address())
                    BindNetworkPort(m_programmer, item.number, *dialog.address());
                else
                    m_programmer.ComPortChange();   // the port as it was
            });
            continue;
        }
        // The link restarts (and may show a box) once the menu has closed.
        RunAfterMenu(action, &m_window, [this, item] { ChoosePortMenuItem(m_programmer, item); });
    }
    PopupContextMenu(menu, globalPos);
    return menu;
}

void MainWindow::reloadObjectList()
{
    try {
        LoadObjectList(m_form, m_programmer.databasePath());
    } catch (const Error &) {
        // The list stays as it was; the next save or start-up reads it.
    }
}

void MainWindow::start()
{
#ifdef LAVRON3_HAVE_SYNC
    // Queued before the start-up runs, so it starts in the first event loop
    // after the object list is read: the window's, or that of the box the
    // start-up shows when no panel answers (an office without a panel syncs
    // all the same, the box still open).
    QTimer::singleShot(0, &m_window, [this] { m_teamSync.start(); });
#endif
    m_programmer.FormCreate(Sender::None);
    m_window.show();
    m_window.focusFirst();
}

} // namespace lavron3
