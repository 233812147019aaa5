// Program entry: create the one window (its creation runs start-up), then
// run the message loop until the window closes or a quit is requested.
#include "db/AppDir.h"
#include "link/PortDirectory.h"
#include "link/QtLinkClock.h"
#include "link/SystemPort.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("lavron3"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lavron3/lavron3-64.png")));
    lavron3::SetUpApplication(app);   // the font; Qt's own texts in Russian

    lavron3::QtLinkClock clock;
    // The database, the log and ports/ beside the executable where they can
    // be written there, otherwise in the per-user data folder.
    const QString appDir = lavron3::ChooseAppDir(QCoreApplication::applicationDirPath(), lavron3::UserDataFolder()).path;
    lavron3::MainWindow main(clock, lavron3::MakeSystemPort, appDir);
    main.programmer().link().setPortDirectory(lavron3::MakePortDirectory(appDir));
    main.start();
    return app.exec();
}
