#pragma once
// What the link and the exchanges need from the window besides its state
// (FormState): message boxes, the event pump and the end of the program.

#include <QString>

namespace lavron3 {

class LinkHost
{
public:
    virtual ~LinkHost() = default;

    // A modal error box, caption "Error", error icon, one OK button, with
    // the given text. Returns when the user has closed it.
    virtual void showError(const QString &text) = 0;
    // An error raised by the database engine (a save that failed): shown as
    // the window shows every engine error, in a box captioned with the
    // program's title and with a full stop added where the message lacks one.
    virtual void showEngineError(const QString &message) = 0;
    // Why the port did not open and what to do about it (several Russian
    // lines), shown once after "Прибор не подключен (нет отклика)": a plain
    // box in the window, lines on standard error from the command line.
    virtual void showPortProblem(const QString &text) = 0;
    // Dispatches all pending UI events once.
    virtual void pumpEvents() = 0;
    // Asks the program to end (posts the quit request; returns at once).
    virtual void requestQuit() = 0;
};

} // namespace lavron3
