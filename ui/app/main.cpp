// Program entry: create the one window (its creation runs start-up), then
// run the message loop until the window closes or a quit is requested.
#include "link/QtLinkClock.h"
#include "link/QtSerialPortIo.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

    lavron3::QtLinkClock clock;
    const QString appDir = QDir(QCoreApplication::applicationDirPath()).absolutePath() + QLatin1Char('/');
    lavron3::MainWindow main(clock, [] { return std::make_unique<lavron3::QtSerialPortIo>(); }, appDir);
    main.start();
    return app.exec();
}
