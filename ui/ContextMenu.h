#pragma once
// The program's context menus (the object name's, the COM-порт field's and
// the number fields') share two rules.
//
// An entry runs once the menu has closed and the menu's own handling of the
// click or key that chose it is over: the entry's work is queued. A dialog
// that an entry opens (a file dialog, a box) thus never runs inside the
// menu's event, where the menu, deleted on close, could be deleted under it.
//
// The click that opened the menu never chooses an entry: the menu takes a
// release only after a press on the menu itself, and until the pointer has
// moved away from where the menu opened, a press there does nothing (a
// bouncing button, a second click of a double click, a release over the
// entry that happens to lie under the pointer). The keyboard chooses as
// always.

#include <QPoint>

#include <functional>

class QAction;
class QMenu;
class QObject;

namespace lavron3 {

// When `action` is triggered, `work` runs on `context` once control is back
// in the event loop (not at all if `context` is gone by then).
void RunAfterMenu(QAction *action, QObject *context, std::function<void()> work);

// The entries `menu` holds already (a line edit's own: Undo, Cut, Paste…,
// which Qt runs inside the menu's click) are put off the same way: each is
// replaced by an entry of the same look that runs it once the menu has
// closed. Submenus stay as they are.
void RunEntriesAfterMenu(QMenu *menu);

// Shows `menu` as a context menu opened at `globalPos` (where the pointer
// was, or where the menu key opened it): deleted once closed, and guarded
// against the opening click as above.
void PopupContextMenu(QMenu *menu, const QPoint &globalPos);

} // namespace lavron3
