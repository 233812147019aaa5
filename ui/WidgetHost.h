#pragma once
// The window's side of the link: message boxes, the event pump, the quit.

#include "link/LinkHost.h"

class QWidget;

namespace lavron3 {

// "Error" boxes and engine-error boxes; the box functions can be replaced
// (tests answer them without a person at the screen).
class WidgetHost : public LinkHost
{
public:
    explicit WidgetHost(QWidget *window = nullptr) : m_window(window) {}
    void setWindow(QWidget *window) { m_window = window; }

    void showError(const QString &text) override;
    void showEngineError(const QString &message) override;
    void showPortProblem(const QString &text) override;
    void pumpEvents() override;
    void requestQuit() override;

    // The text of an engine error as shown: a full stop is added when the
    // last character sorts after ".".
    static QString engineErrorText(const QString &message);
    // The caption of an engine error box: the executable's name without
    // its extension.
    static QString programName();

private:
    QWidget *m_window;
};

} // namespace lavron3
