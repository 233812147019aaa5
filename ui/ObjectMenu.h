#pragma once
// The context menu of ObjName (the window's layout stays as it is): the
// line edit's own entries, then "История объекта…" and "Отчёт…".

#include "ui/HistoryDialog.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;

namespace lavron3 {

class Programmer;
class TForm1;
class LinkHost;
class BackgroundSync;

class ObjectMenu : public QObject
{
    Q_OBJECT
public:
    ObjectMenu(TForm1 &window, Programmer &programmer, LinkHost &host);

    // The menu as it is shown at a right click on ObjName (its two entries
    // run once the menu has closed).
    QMenu *buildMenu();
    // "История объекта…": opens the dialog (window-modal, returns at once).
    void openHistory();
    // "Отчёт…": asks for a file and writes the report into it.
    void writeReport();
    // With a team server: "Синхронизировать" in the menu (while a server is
    // set), and the sync's state in the name's tooltip after the journal's
    // problem, if any.
    void setTeamSync(BackgroundSync *sync);
    void setSyncState(const QString &state);
    // The dialog opened last, while it is open.
    HistoryDialog *historyDialog() const { return m_dialog; }

    // What asks where to write the report (an empty answer: cancelled); a
    // file dialog by default (tests put their own).
    void setReportPathQuestion(std::function<QString(const QString &suggested)> ask) { m_askReportPath = std::move(ask); }
    // The firmware version last read: the read-back of this run, otherwise
    // the object's last read-back in the journal.
    QString lastFirmware(const QByteArray &section) const;

private:
    std::function<QString(const QString &suggested)> m_askReportPath;
    bool currentSection(QByteArray *section);

    TForm1 &m_window;
    Programmer &m_programmer;
    LinkHost &m_host;
    QPointer<HistoryDialog> m_dialog;
    BackgroundSync *m_sync = nullptr;
    QString m_journalProblem;
    QString m_syncState;
    void updateToolTip();
};

} // namespace lavron3
