#pragma once
// "История объекта": the object's records from the journal, newest first;
// choosing one shows, field by field with the window's captions, how it
// differs from what the window holds now, and "Загрузить в окно" loads it
// into the window as the restore from the database does (nothing is sent).
// Records of every laptop that synced with the team server are listed with
// their user and computer; a record that lost a conflict and one whose
// laptop's clock was ahead of the server are marked as `history` marks them.

#include "db/ObjectJournal.h"
#include "ui/FormState.h"

#include <QDialog>
#include <QSet>
#include <QUuid>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace lavron3 {

class HistoryDialog : public QDialog
{
    Q_OBJECT
public:
    // problem: a journal failure met while recording, shown above the list;
    // conflicts: the records that lost a conflict (the sync's state).
    HistoryDialog(FormState &form, const ObjectJournal &journal, const QByteArray &section,
                  const QString &problem, const QSet<QUuid> &conflicts = {}, QWidget *parent = nullptr);

    QTreeWidget *records() const { return m_records; }
    QTreeWidget *differences() const { return m_differences; }
    QPushButton *loadButton() const { return m_load; }
    QLabel *status() const { return m_status; }
    const JournalScan &scan() const { return m_scan; }

    // Selects the record of that version number; false when there is none.
    bool selectVersion(int version);
    const JournalRecord *selectedRecord() const;

public slots:
    // Loads the selected version into the window.
    void loadSelected();
    // Shows the differences of the selected version against the window.
    void showDifferences();

private:
    FormState &m_form;
    JournalScan m_scan;
    QTreeWidget *m_records = nullptr;
    QTreeWidget *m_differences = nullptr;
    QPushButton *m_load = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_problem = nullptr;
};

} // namespace lavron3
