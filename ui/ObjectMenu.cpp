/*
 * Puts a custom context menu on ObjName's combo box and on its line edit. Each right click builds
 * a fresh menu: the edit's own entries, then history and report, and "Синхронизировать" when a
 * team server is configured. All of these entries run only after the menu has closed. History and
 * report both start from currentSection, which turns the name and device number into the object's
 * section or shows why it cannot. ObjName's tooltip joins the journal's problem and the sync's
 * state, and it is rebuilt whenever either one changes.
 */
#include "ObjectMenu.h"

#include "db/ObjectDatabase.h"
#include "db/SyncState.h"
#include "report/ObjectReport.h"
#include "ui/ContextMenu.h"
#include "ui/Programmer.h"
#include "ui/TForm1.h"
#ifdef LAVRON3_HAVE_SYNC
#include "sync/BackgroundSync.h"
#endif

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>

namespace lavron3 {

ObjectMenu::ObjectMenu(TForm1 &window, Programmer &programmer, LinkHost &host)
    : m_window(window), m_programmer(programmer), m_host(host)
{
    // The default question is a PDF save dialog; an empty answer makes writeReport stop without
    // writing anything.
    m_askReportPath = [this](const QString &suggested) {
        return QFileDialog::getSaveFileName(&m_window, QStringLiteral("Отчёт"), suggested,
                                            QStringLiteral("PDF (*.pdf)"));
    };
    QComboBox *combo = window.objName();
    // Both the combo and its editor use this one lambda: the point is mapped from whichever widget
    // was clicked to screen coordinates, and each click builds a new menu.
    auto show = [this](QWidget *w, const QPoint &at) { PopupContextMenu(buildMenu(), w->mapToGlobal(at)); };
    combo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(combo, &QWidget::customContextMenuRequested, this, [combo, show](const QPoint &at) { show(combo, at); });
    // An editable combo's line edit receives the right click itself, so it needs its own policy
    // and connection.
    if (QLineEdit *edit = combo->lineEdit()) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this, [edit, show](const QPoint &at) { show(edit, at); });
    }
    // A journal that cannot be written is said once, on the name field.
    programmer.journal().setProblemDisplay([this](const QString &problem) {
        // The problem is kept rather than shown in a box, so later sync-state updates rebuild the
        // tooltip with it on the first line.
        m_journalProblem = problem;
        updateToolTip();
    });
}

QMenu *ObjectMenu::buildMenu()
{
    QMenu *menu = nullptr;
    if (QLineEdit *edit = m_window.objName()->lineEdit()) {
        // The edit's standard menu is the base, so its editing entries come first and the object
        // entries follow the separator.
        menu = edit->createStandardContextMenu();
        RunEntriesAfterMenu(menu);   // the edit's own entries too run once the menu has closed
    } else {
        menu = new QMenu(&m_window);
    }
    menu->addSeparator();
    QAction *history = menu->addAction(QStringLiteral("История объекта…"));
    QAction *report = menu->addAction(QStringLiteral("Отчёт…"));
    history->setObjectName(QStringLiteral("objectHistory"));
    report->setObjectName(QStringLiteral("objectReport"));
    // Their dialogs open once the menu has closed.
    RunAfterMenu(history, this, [this] { openHistory(); });
    RunAfterMenu(report, this, [this] { writeReport(); });
#ifdef LAVRON3_HAVE_SYNC
    // This is checked on every build, so the entry appears or disappears as the server's
    // configuration changes.
    if (m_sync && m_sync->configured()) {
        QAction *sync = menu->addAction(QStringLiteral("Синхронизировать"));
        sync->setObjectName(QStringLiteral("objectSync"));
        RunAfterMenu(sync, this, [this] { m_sync->request(); });
    }
#endif
    return menu;
}

void ObjectMenu::setTeamSync(BackgroundSync *sync)
{
    m_sync = sync;
}

void ObjectMenu::setSyncState(const QString &state)
{
    m_syncState = state;
    updateToolTip();
}

void ObjectMenu::updateToolTip()
{
    QStringList lines;
    if (!m_journalProblem.isEmpty())
        lines << m_journalProblem;
    if (!m_syncState.isEmpty())
        lines << m_syncState;
    // With neither text set the join is empty, which clears the tooltip.
    m_window.objName()->setToolTip(lines.join(QLatin1Char('\n')));
}

bool ObjectMenu::currentSection(QByteArray *section)
{
    const Settings &s = m_window.form().settings();
    try {
        *section = ObjectSectionName(s.objName(), s.value(Spin::DevNumber));
        return true;
    } catch (const ObjectNameError &e) {
        m_host.showError(e.message());
        return false;
    }
}

void ObjectMenu::openHistory()
{
    QByteArray section;
    if (!currentSection(&section))
        return;
    // Only one history dialog is open at a time. Closing the earlier one deletes it because of
    // WA_DeleteOnClose, and the QPointer then reads null.
    if (m_dialog)
        m_dialog->close();
    // The conflicts the syncs with the team server found; a state that
    // cannot be read marks none (the name's tooltip says why).
    QSet<QUuid> conflicts;
    try {
        // The empty catch leaves conflicts empty, so the dialog still opens, just without conflict
        // marks.
        conflicts = SyncState::load(m_programmer.databasePath()).conflicts;
    } catch (const SyncStateError &) {
    }
    m_dialog = new HistoryDialog(m_window.form(), m_programmer.journal().journal(), section,
                                 m_programmer.journal().problem(), conflicts, &m_window);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() is window-modal and returns at once, so this method ends while the dialog is still
    // showing.
    m_dialog->open();
}

QString ObjectMenu::lastFirmware(const QByteArray &section) const
{
    // A version read during this run takes precedence over anything the journal holds.
    if (!m_programmer.exchanges().firmwareVersion().isEmpty())
        return m_programmer.exchanges().firmwareVersion();
    try {
        const JournalScan h = m_programmer.journal().journal().history(section);
        // The records are walked from the end, so the last-recorded read-back supplies the
        // version; other record kinds are skipped.
        for (auto it = h.records.rbegin(); it != h.records.rend(); ++it)
            if (it->kind == JournalKind::ReadBack)
                return it->firmware;
    } catch (const JournalError &) {
        // No journal to ask: the report says the version was never read.
    }
    // An empty string tells the report that no version was ever read.
    return {};
}

void ObjectMenu::writeReport()
{
    QByteArray section;
    if (!currentSection(&section))
        return;
    FormState &form = m_window.form();
    QString name = form.settings().objName();
    // An unnamed object falls back to its device number: with device number 17, the suggested file
    // is 17.pdf.
    if (name.isEmpty())
        name = QString::number(form.settings().value(Spin::DevNumber));
    // Characters that Windows forbids in file names, and control characters, become '_': "Склад
    // 1/2" is suggested as "Склад 1_2.pdf".
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*')
            || c == QLatin1Char('?') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|')
            || c < QLatin1Char(' '))
            c = QLatin1Char('_');
    // In the user's Documents (the home folder where there is none), named
    // as the system writes paths (backslashes on Windows).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A Documents location that is missing or empty falls back to the home folder.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path = m_askReportPath(QDir::toNativeSeparators(QDir(folder).filePath(name + QStringLiteral(".pdf"))));
    if (path.isEmpty())
        return;
    ReportInput in;
    // The state is captured from the window as it stands, including edits that have not been sent
    // or saved.
    in.state = ObjectState::capture(form.settings(), form.keyTable());
    in.firmware = lastFirmware(section);
    in.date = QDateTime::currentDateTime();
    try {
        WriteObjectReport(in, path);
    } catch (const ReportError &e) {
        m_host.showError(e.message());
    }
}

} // namespace lavron3
