#include "SpinEdit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace lavron3 {

SpinEdit::SpinEdit(Settings &settings, Spin spin, QWidget *parent)
    : QAbstractSpinBox(parent), m_settings(settings), m_spin(spin)
{
    setObjectName(QString::fromLatin1(spinInfo(spin).name));
    setAccelerated(true);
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
    m_settings.stepField(m_spin, steps);
    showModelText();
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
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
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        QAbstractSpinBox::keyPressEvent(event);
        return;
    default:
        break;
    }
    const QString text = event->text();
    const QChar separator = locale().decimalPoint().isEmpty() ? QLatin1Char('.') : locale().decimalPoint().at(0);
    if (!text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        for (QChar c : text) {
            if (!SpinField::isTypable(c, separator)) {
                event->accept();   // swallowed: only digits, signs and the separator
                return;
            }
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

} // namespace lavron3
