/*
 * Builds the program's context menus so an opened menu ignores the click that opened it and so its
 * entries run only after the menu has closed. PopupContextMenu marks the menu for deletion on
 * close, attaches an OpeningClickGuard that filters the menu's own mouse events, and shows it.
 * RunAfterMenu turns an action's trigger into a queued call on a context object.
 * RunEntriesAfterMenu swaps each plain entry for a look-alike proxy whose queued run triggers the
 * original, which is kept alive by a holder object until the menu's deletion has been processed.
 */
#include "ContextMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace lavron3 {

namespace {

// Keeps the click that opened a menu from choosing in it (see the header).
class OpeningClickGuard : public QObject
{
public:
    // The guard is a child of the menu, so it is deleted with the menu and filters only that
    // menu's events.
    OpeningClickGuard(QMenu *menu, const QPoint &openedAt) : QObject(menu), m_openedAt(openedAt)
    {
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
            // The first move outside the drag distance latches m_moved, and nothing resets it, so
            // later presses near the opening point are taken normally.
            if (!m_moved && !nearOpening(static_cast<QMouseEvent *>(event)))
                m_moved = true;
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!m_moved && nearOpening(mouse))
                return true;   // still the click that opened the menu
            // The pressed buttons are recorded as bits so that a later release can be matched to a
            // press made on this menu.
            m_pressed |= mouse->button();
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!(m_pressed & mouse->button()))
                return true;   // no press on this menu: the opening click's release
            m_pressed &= ~mouse->button();
            return false;
        }
        default:
            return false;
        }
    }

private:
    bool nearOpening(const QMouseEvent *mouse) const
    {
        // Manhattan distance: an offset of (3, 2) gives 5, which counts as near whenever the
        // platform's drag distance is above 5.
        return (mouse->globalPosition().toPoint() - m_openedAt).manhattanLength() < QApplication::startDragDistance();
    }

    QPoint m_openedAt;
    bool m_moved = false;
    // Holds the buttons pressed on this menu and not yet released.
    Qt::MouseButtons m_pressed;
};

} // namespace

void RunAfterMenu(QAction *action, QObject *context, std::function<void()> work)
{
    // The context is the connection's receiver, so the connection ends when the context is
    // destroyed.
    QObject::connect(action, &QAction::triggered, context, [context, work = std::move(work)] {
        QMetaObject::invokeMethod(context, work, Qt::QueuedConnection);
    });
}

void RunEntriesAfterMenu(QMenu *menu)
{
    // The original entries outlive the menu until their queued run is over:
    // they move to a holder deleted after whatever the menu's deletion
    // leaves queued.
    auto *holder = new QObject;
    QObject::connect(menu, &QObject::destroyed, holder, [holder] {
        QMetaObject::invokeMethod(holder, [holder] { delete holder; }, Qt::QueuedConnection);
    });
    const QList<QAction *> entries = menu->actions();
    for (QAction *original : entries) {
        // Separators and submenu entries are skipped, so they keep their own behaviour.
        if (original->isSeparator() || original->menu())
            continue;
        auto *proxy = new QAction(original->icon(), original->text(), menu);
        proxy->setObjectName(original->objectName());
        proxy->setEnabled(original->isEnabled());
        proxy->setShortcut(original->shortcut());
        proxy->setCheckable(original->isCheckable());
        proxy->setChecked(original->isChecked());
        proxy->setToolTip(original->toolTip());
        // Inserting the proxy before the original and then removing the original keeps the entry's
        // position in the menu.
        menu->insertAction(original, proxy);
        menu->removeAction(original);
        // Only entries the menu owns move to the holder. Entries owned elsewhere stay with their
        // owner, and the QPointer below covers their deletion.
        if (original->parent() == menu)
            original->setParent(holder);
        QPointer<QAction> target(original);
        // If the original is gone by the time the queued run happens, the guarded trigger does
        // nothing.
        RunAfterMenu(proxy, holder, [target] {
            if (target)
                target->trigger();
        });
    }
}

void PopupContextMenu(QMenu *menu, const QPoint &globalPos)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The guard needs no explicit delete because the menu owns it.
    new OpeningClickGuard(menu, globalPos);
    menu->popup(globalPos);
}

} // namespace lavron3
