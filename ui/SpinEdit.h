#pragma once
// A spin field bound to one numeric setting: the text is the setting's text,
// the arrows step it, leaving the field clamps it.

#include "model/Settings.h"

#include <QAbstractSpinBox>

namespace lavron3 {

class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
public:
    SpinEdit(Settings &settings, Spin spin, QWidget *parent = nullptr);
    Spin spin() const { return m_spin; }
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showModelText();

    Settings &m_settings;
    Spin m_spin;
};

} // namespace lavron3
