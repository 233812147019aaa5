/*
 * Gives the link its window-side services: modal boxes parented to the window, a single event-pump
 * pass, and a quit posted to the event loop rather than run at once.
 */
#include "WidgetHost.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace lavron3 {

void WidgetHost::showError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, m_window);
    box.exec();
}

QString WidgetHost::engineErrorText(const QString &message)
{
    // The comparison is by character code: "Timeout" ends in 't', which sorts after '.', so it
    // becomes "Timeout."; "Done!" ends in '!', which sorts before '.', so it stays as it is; an
    // empty message stays empty.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString WidgetHost::programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void WidgetHost::showEngineError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, programName(), engineErrorText(message), QMessageBox::Ok, m_window);
    box.exec();
}

void WidgetHost::showPortProblem(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("COM-порт не открылся"), text, QMessageBox::Ok, m_window);
    box.setObjectName(QStringLiteral("PortProblemBox"));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);   // the command can be copied
    box.exec();
}

void WidgetHost::pumpEvents()
{
    QCoreApplication::processEvents();
}

void WidgetHost::requestQuit()
{
    // Queued, so the quit runs only after the current handler returns to the event loop.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace lavron3
