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
    OpeningClickGuard(QMenu *menu, const QPoint &openedAt) : QObject(menu), m_openedAt(openedAt)
    {
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
            if (!m_moved && !nearOpening(static_cast<QMouseEvent *>(event)))
                m_moved = true;
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!m_moved && nearOpening(mouse))
                return true;   // still the click that opened the menu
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
        return (mouse->globalPosition().toPoint() - m_openedAt).manhattanLength() < QApplication::startDragDistance();
    }

    QPoint m_openedAt;
    bool m_moved = false;
    Qt::MouseButtons m_pressed;
};

} // namespace

void RunAfterMenu(QAction *action, QObject *context, std::function<void()> work)
{
    QObject::connect(action, &QAction::triggered, context, [context, work = std::move(work)] {
        QMetaObject::invokeMethod(context, work, Qt::QueuedConnection);
    });
}

void PopupContextMenu(QMenu *menu, const QPoint &globalPos)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    new OpeningClickGuard(menu, globalPos);
    menu->popup(globalPos);
}

} // namespace lavron3
