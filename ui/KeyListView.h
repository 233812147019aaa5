#pragma once
// TouchMemory: the key list drawn as two columns of sixteen check-box items.
// A disabled item stays selectable (enrolment writes into the selected slot)
// but its box is grey and cannot be toggled.

#include "ui/FormState.h"

#include <QListWidget>

namespace lavron3 {

class KeyListView : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int kItemEnabledRole = Qt::UserRole + 1;

    KeyListView(FormState &form, QWidget *parent = nullptr);

    // Where item i's check box is drawn, in viewport coordinates.
    QRect checkBoxRect(int i) const;

private:
    void showItem(int i);
    void showSelection();

    FormState &m_form;
    bool m_syncing = false;
};

} // namespace lavron3
