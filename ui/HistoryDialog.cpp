/*
 * Shows an object's journal history and compares a chosen version with the window. The constructor
 * gathers the caller's problem, the scan's problem, or a thrown JournalError into a maroon label.
 * It lists the scan's records in reverse order, with each version number stored in the item's
 * UserRole, and widens itself to fit. Changing the current row runs showDifferences, which
 * captures the window's current state and lists the fields that differ. loadSelected loads the
 * version into the window and then recomputes the differences.
 */
#include "HistoryDialog.h"

#include "db/ObjectDiff.h"
#include "model/Cp1251.h"
#include "ui/ObjectHistory.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lavron3 {

HistoryDialog::HistoryDialog(FormState &form, const ObjectJournal &journal, const QByteArray &section,
                             const QString &problem, const QSet<QUuid> &conflicts, QWidget *parent)
    : QDialog(parent), m_form(form)
{
    // The section name is bytes in CP1251 and is decoded for the title.
    setWindowTitle(QStringLiteral("История объекта ") + FromCp1251(section));
    resize(760, 560);

    QStringList problems;
    if (!problem.isEmpty())
        problems << problem;
    // A thrown JournalError becomes one more problem line. m_scan then keeps its empty records,
    // and the status reports no records.
    try {
        m_scan = journal.history(section);
        if (!m_scan.problem().isEmpty())
            problems << m_scan.problem();
    } catch (const JournalError &e) {
        problems << e.message();
    }

    auto *layout = new QVBoxLayout(this);
    m_problem = new QLabel(problems.join(QLatin1Char('\n')), this);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: maroon"));
    m_problem->setVisible(!problems.isEmpty());
    layout->addWidget(m_problem);

    m_records = new QTreeWidget(this);
    m_records->setRootIsDecorated(false);
    m_records->setHeaderLabels({QStringLiteral("№"), QStringLiteral("Дата и время"), QStringLiteral("Запись"),
                                QStringLiteral("Пользователь"), QStringLiteral("Компьютер"), QStringLiteral("Порт")});
    for (auto it = m_scan.records.rbegin(); it != m_scan.records.rend(); ++it) {
        auto *item = new QTreeWidgetItem(m_records);
        item->setText(0, QString::number(it->version));
        item->setText(1, it->when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        item->setText(2, JournalRecordTitle(*it) + JournalRecordMarks(*it, conflicts, QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        item->setText(3, it->user);
        item->setText(4, it->host);
        item->setText(5, it->port);
        // The version is stored in the item so that selection maps back to a record by number
        // rather than by row.
        item->setData(0, Qt::UserRole, it->version);
    }
    m_records->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_records, 2);

    m_status = new QLabel(this);
    layout->addWidget(m_status);

    m_differences = new QTreeWidget(this);
    m_differences->setRootIsDecorated(false);
    m_differences->setHeaderLabels({QStringLiteral("Поле"), QStringLiteral("В окне"), QStringLiteral("В версии")});
    m_differences->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_differences, 3);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_load = buttons->addButton(QStringLiteral("Загрузить в окно"), QDialogButtonBox::ActionRole);
    m_load->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_load, &QPushButton::clicked, this, &HistoryDialog::loadSelected);
    // Every change of the current row recomputes the differences and the Load button's state.
    connect(m_records, &QTreeWidget::currentItemChanged, this, &HistoryDialog::showDifferences);

    // Wide enough for every column of the records (the marks of a team's
    // sync make the record's column long), within the screen.
    int wanted = 0;
    const QFontMetrics metrics(m_records->font());
    for (int c = 0; c < m_records->columnCount(); ++c) {
        int column = m_records->header()->sectionSizeHint(c);
        for (int i = 0; i < m_records->topLevelItemCount(); ++i)
            column = qMax(column, metrics.horizontalAdvance(m_records->topLevelItem(i)->text(c)) + 16);
        wanted += column;
    }
    wanted += 2 * m_records->frameWidth() + layout->contentsMargins().left() + layout->contentsMargins().right() + 24;
    // Without a screen there is no cap, and room equals wanted.
    const int room = screen() ? screen()->availableGeometry().width() * 9 / 10 : wanted;
    // The dialog only grows, and never past 90% of the screen's available width.
    if (wanted > width())
        resize(qMin(wanted, room), height());

    if (m_scan.records.empty())
        m_status->setText(QStringLiteral("В журнале нет записей этого объекта."));
    else
        m_records->setCurrentItem(m_records->topLevelItem(0));
}

const JournalRecord *HistoryDialog::selectedRecord() const
{
    const QTreeWidgetItem *item = m_records->currentItem();
    if (!item)
        return nullptr;
    // The record is found again by its stored version; nullptr is returned when no record carries
    // it.
    const int version = item->data(0, Qt::UserRole).toInt();
    for (const JournalRecord &r : m_scan.records)
        if (r.version == version)
            return &r;
    return nullptr;
}

bool HistoryDialog::selectVersion(int version)
{
    for (int i = 0; i < m_records->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_records->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == version) {
            m_records->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

void HistoryDialog::showDifferences()
{
    m_differences->clear();
    const JournalRecord *r = selectedRecord();
    // Load is enabled only while a record is selected.
    m_load->setEnabled(r != nullptr);
    if (!r)
        return;
    m_differences->headerItem()->setText(2, QStringLiteral("В версии %1").arg(r->version));
    // The window is captured anew on each call, so after a load the list reflects the loaded
    // state.
    const ObjectState window = ObjectState::capture(m_form.settings(), m_form.keyTable());
    const auto diffs = Differences(window, r->state);
    for (const FieldDifference &d : diffs) {
        auto *item = new QTreeWidgetItem(m_differences);
        item->setText(0, d.caption);
        item->setText(1, d.was);
        item->setText(2, d.now);
    }
    m_status->setText(diffs.empty() ? QStringLiteral("Версия %1 совпадает с окном.").arg(r->version)
                                    : QStringLiteral("Отличия версии %1 от окна: %2.").arg(r->version).arg(diffs.size()));
}

void HistoryDialog::loadSelected()
{
    const JournalRecord *r = selectedRecord();
    if (!r)
        return;
    LoadObjectVersion(m_form, r->state);
    // Recomputing after the load should show the loaded version as matching the window.
    showDifferences();
}

} // namespace lavron3
