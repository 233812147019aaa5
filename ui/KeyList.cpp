/*
 * Holds the key list's 32 items and its selection. Each setter stores its value and emits
 * itemChanged or selectionChanged only when the value actually changes, so the view redraws only
 * real changes.
 */
#include "KeyList.h"

namespace lavron3 {

KeyList::KeyList(QObject *parent)
    : QObject(parent)
{
    // Designed texts: the slot number alone, "01" .. "32".
    for (int i = 0; i < kItemCount; ++i)
        m_items[i].text = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
}

void KeyList::setText(int i, const QString &text)
{
    if (m_items[i].text == text)
        return;
    m_items[i].text = text;
    emit itemChanged(i);
}

void KeyList::setChecked(int i, bool on)
{
    if (m_items[i].checked == on)
        return;
    m_items[i].checked = on;
    emit itemChanged(i);
}

void KeyList::setEnabled(int i, bool on)
{
    if (m_items[i].enabled == on)
        return;
    m_items[i].enabled = on;
    emit itemChanged(i);
}

void KeyList::setSelected(int i)
{
    // Any index outside -1..31 is treated as -1, which clears the selection.
    if (i < -1 || i >= kItemCount)
        i = -1;
    if (m_selected == i)
        return;
    m_selected = i;
    emit selectionChanged();
}

} // namespace lavron3
