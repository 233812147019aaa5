#pragma once
// The state of the key list TouchMemory: 32 items, each with a text, a check
// box and an enabled state, and the selected item. The widget draws it.

#include <QObject>
#include <QString>

#include <array>

namespace lavron3 {

struct KeyItem
{
    QString text;
    bool checked = false;
    bool enabled = true;
};

class KeyList : public QObject
{
    Q_OBJECT
public:
    static constexpr int kItemCount = 32;

    explicit KeyList(QObject *parent = nullptr);

    const KeyItem &item(int i) const { return m_items[i]; }
    int selected() const { return m_selected; }  // -1: no selection

    // Changes made by the program: they report nothing to the logic.
    void setText(int i, const QString &text);
    void setChecked(int i, bool on);
    void setEnabled(int i, bool on);
    void setSelected(int i);   // -1 clears the selection

signals:
    void itemChanged(int i);
    void selectionChanged();
    void repaintRequested();

private:
    std::array<KeyItem, kItemCount> m_items;
    int m_selected = -1;
};

} // namespace lavron3
