#include "SpinEdit.h"

#include "ui/ContextMenu.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>

#include <cstdlib>

namespace lavron3 {

SpinEdit::SpinEdit(Settings &settings, Spin spin, QWidget *parent)
    : QAbstractSpinBox(parent), m_settings(settings), m_spin(spin)
{
    setObjectName(QString::fromLatin1(SpinInfoOf(spin).name));
    setAccelerated(false);                  // holding an arrow never speeds up
    setFocusPolicy(Qt::StrongFocus);        // the wheel does not take the focus
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    showModelText();
    connect(lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString &text) { m_settings.typeText(m_spin, text); });
    connect(&m_settings, &Settings::spinChanged, this, [this](Spin s) {
        if (s == m_spin)
            showModelText();
    });
}

void SpinEdit::showModelText()
{
    const QString text = m_settings.text(m_spin);
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void SpinEdit::stepBy(int steps)
{
    // Qt asks for ten steps with Ctrl held (and more when accelerating); an
    // arrow here is always exactly one step.
    if (steps == 0)
        return;
    m_settings.stepField(m_spin, steps > 0 ? 1 : -1);
    showModelText();
    lineEdit()->selectAll();
}

QChar SpinEdit::decimalSeparator() const
{
    const QString point = locale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

QValidator::State SpinEdit::validate(QString &input, int &) const
{
    return SpinField::isTypableText(input, decimalSeparator()) ? QValidator::Acceptable : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

void SpinEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = lineEdit()->createStandardContextMenu();
    if (!menu)
        return;
    RunEntriesAfterMenu(menu);
    menu->addSeparator();
    const StepEnabled can = stepEnabled();
    QAction *up = menu->addAction(QAbstractSpinBox::tr("&Step up"));
    QAction *down = menu->addAction(QAbstractSpinBox::tr("Step &down"));
    up->setEnabled(can & StepUpEnabled);
    down->setEnabled(can & StepDownEnabled);
    RunAfterMenu(up, this, [this] { stepBy(1); });
    RunAfterMenu(down, this, [this] { stepBy(-1); });
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                  : mapToGlobal(rect().center());
    PopupContextMenu(menu, at);
    event->accept();
}

void SpinEdit::focusOutEvent(QFocusEvent *event)
{
    QAbstractSpinBox::focusOutEvent(event);
    m_settings.leaveField(m_spin);
    showModelText();
}

void SpinEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->ignore();   // Enter is not taken by the field
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        event->ignore();   // no jump of ten steps
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // One step per key press the system delivers, the repeated presses
        // of a held key included: Qt's spin box would start a repeat timer of
        // its own at the first repeated press and step at its own pace.
        event->accept();
        const bool up = event->key() == Qt::Key_Up;
        if (stepEnabled() & (up ? StepUpEnabled : StepDownEnabled))
            stepBy(up ? 1 : -1);
        return;
    }
    default:
        break;
    }
    // A key with Ctrl alone is a control key (Ctrl+V, Ctrl+Z, ...): it goes
    // on, and whatever text it brings is checked by validate(). Any other key
    // that types a character the field does not take is swallowed, with Alt
    // or AltGr too.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    const QChar separator = decimalSeparator();
    for (QChar c : mods == Qt::ControlModifier ? QString() : event->text()) {
        if (!SpinField::isTypable(c, separator)) {
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::wheelEvent(QWheelEvent *event)
{
    // Over a field without the focus the wheel belongs to the window.
    if (!hasFocus() || isReadOnly()) {
        m_wheelRemainder = 0;
        event->ignore();
        return;
    }
    m_wheelRemainder += event->angleDelta().y();
    const int notches = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder -= notches * QWheelEvent::DefaultDeltasPerStep;
    for (int i = 0; i < std::abs(notches); ++i)
        stepBy(notches > 0 ? 1 : -1);
    event->accept();
}

} // namespace lavron3
