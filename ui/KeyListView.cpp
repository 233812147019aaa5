/*
 * Draws FormState's key list as a wrapping QListWidget and sends user actions back to it. The
 * view's items mirror KeyList through showItem and showSelection. The view's own row changes set
 * the model's selection, and m_syncing stops these mirrored updates from echoing back.
 * KeyItemDelegate paints items the model marks disabled in grey. It also takes clicks on the check
 * box and the space key itself, routing them to FormState::toggleKeyItem instead of letting Qt
 * flip the box.
 */
#include "KeyListView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace lavron3 {

namespace {

class KeyItemDelegate : public QStyledItemDelegate
{
public:
    KeyItemDelegate(FormState &form, QObject *parent) : QStyledItemDelegate(parent), m_form(form) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The enabled state comes from kItemEnabledRole rather than the item flags, which stay
        // enabled so that disabled slots remain selectable.
        if (!index.data(KeyListView::kItemEnabledRole).toBool()) {
            // Grey text and a grey box; the selection still shows.
            const QColor grey(128, 128, 128);
            opt.palette.setColor(QPalette::Text, grey);
            opt.palette.setColor(QPalette::WindowText, grey);
            opt.palette.setColor(QPalette::Base, opt.palette.color(QPalette::Window));
            // The style draws the box as disabled once the enabled state bit is cleared.
            opt.state &= ~QStyle::State_Enabled;
        }
        const QWidget *w = option.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        const int i = index.row();
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(event);
            // Only left-button events inside the check indicator are handled here. Others fall
            // through to the view's normal selection handling.
            if (me->button() != Qt::LeftButton || !checkRect(option, index).contains(me->position().toPoint()))
                return false;
            // The box itself: press and double-click are eaten, the release toggles.
            if (event->type() == QEvent::MouseButtonRelease) {
                if (m_form.keyList().item(i).enabled)
                    m_form.toggleKeyItem(i);
                else
                    m_form.keyList().setSelected(i);   // selectable, but the box stays
            }
            // The event is reported as handled even for disabled items, so the default delegate
            // never toggles the check state itself.
            return true;
        }
        case QEvent::KeyPress: {
            auto *ke = static_cast<QKeyEvent *>(event);
            if (ke->key() != Qt::Key_Space && ke->key() != Qt::Key_Select)
                return false;
            // toggleKeyItem ignores disabled items, so a space on one only keeps the event from
            // the view.
            m_form.toggleKeyItem(i);
            return true;
        }
        default:
            return false;
        }
    }

    // The same rectangle serves hit-testing in editorEvent and KeyListView::checkBoxRect.
    QRect checkRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *w = option.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, w);
    }

private:
    FormState &m_form;
};

} // namespace

KeyListView::KeyListView(FormState &form, QWidget *parent)
    : QListWidget(parent), m_form(form)
{
    setObjectName(QStringLiteral("TouchMemory"));
    // Items fill top to bottom and wrap into columns. With both scroll bars off, all 32 slots must
    // fit in the widget.
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new KeyItemDelegate(form, this));

    for (int i = 0; i < KeyList::kItemCount; ++i) {
        auto *item = new QListWidgetItem(this);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // The fixed height of 14 and the uniform sizes lay the slots out as a grid.
        item->setSizeHint(QSize(0, 14));
        showItem(i);
    }
    connect(&form.keyList(), &KeyList::itemChanged, this, &KeyListView::showItem);
    connect(&form.keyList(), &KeyList::selectionChanged, this, &KeyListView::showSelection);
    // KeyList's repaintRequested redraws the whole viewport in one step after a batch of changes.
    connect(&form.keyList(), &KeyList::repaintRequested, viewport(), qOverload<>(&QWidget::update));
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        // While m_syncing is set, the row changes come from mirroring the model, so they are not
        // sent back.
        if (!m_syncing)
            m_form.keyList().setSelected(row);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A selection that the user emptied is reported as -1.
        if (!m_syncing && selectedItems().isEmpty())
            m_form.keyList().setSelected(-1);
    });
}

void KeyListView::showItem(int i)
{
    QListWidgetItem *it = item(i);
    if (!it)
        return;
    const KeyItem &k = m_form.keyList().item(i);
    // Setting the text and check state makes the list widget emit its own change signals. The flag
    // keeps them from reaching the model.
    m_syncing = true;
    it->setText(k.text);
    it->setCheckState(k.checked ? Qt::Checked : Qt::Unchecked);
    it->setData(kItemEnabledRole, k.enabled);
    m_syncing = false;
}

void KeyListView::showSelection()
{
    m_syncing = true;
    const int s = m_form.keyList().selected();
    if (s < 0) {
        clearSelection();
        // Both the selection and the current row are cleared, so currentRowChanged reports -1.
        setCurrentRow(-1, QItemSelectionModel::Clear);
    } else {
        setCurrentRow(s, QItemSelectionModel::ClearAndSelect);
    }
    m_syncing = false;
}

QRect KeyListView::checkBoxRect(int i) const
{
    QStyleOptionViewItem opt;
    // The option is built as the view would build it for painting, so the rectangle matches the
    // drawn box.
    initViewItemOption(&opt);
    opt.rect = visualRect(model()->index(i, 0));
    opt.widget = this;
    auto *d = static_cast<KeyItemDelegate *>(itemDelegate());
    return d->checkRect(opt, model()->index(i, 0));
}

} // namespace lavron3
