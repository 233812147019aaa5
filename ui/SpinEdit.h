#pragma once
// A spin field bound to one numeric setting: the text is the setting's text,
// the arrows step it, leaving the field clamps it.
//
// It changes only as the user means it to: an arrow (key or button) adds or
// subtracts one step, never more (no acceleration while held, no tenfold
// step with Ctrl); a held arrow key steps once per press the system repeats,
// at the system's rate; PageUp and PageDown do nothing; the mouse wheel steps the
// field only while it has the focus, one step a notch, and never takes the
// focus, so scrolling over the window changes no value. Only digits 0-9,
// "+", "-" and the locale's decimal separator can be typed; a paste or a
// drop with any other character is refused whole.

#include "model/Settings.h"

#include <QAbstractSpinBox>

namespace lavron3 {

class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
public:
    SpinEdit(Settings &settings, Spin spin, QWidget *parent = nullptr);
    Spin spin() const { return m_spin; }
    // One step up (steps > 0) or down (steps < 0), whatever the count.
    void stepBy(int steps) override;
    // Every text made only of the characters that can be typed is taken as
    // it is (the setting reads and clamps it); any other text is refused.
    QValidator::State validate(QString &input, int &pos) const override;

protected:
    StepEnabled stepEnabled() const override;
    // Qt's menu of a spin field (the edit's entries, Step up, Step down),
    // its entries run once it has closed (ui/ContextMenu.h).
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void showModelText();
    QChar decimalSeparator() const;

    Settings &m_settings;
    Spin m_spin;
    int m_wheelRemainder = 0;   // angle delta short of a whole notch
};

} // namespace lavron3
