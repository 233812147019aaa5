#pragma once
// A LinkHost for tests: remembers every box and quit request; its event pump
// runs the virtual clock's due actions.

#include "link/LinkHost.h"
#include "tests/support/VirtualClock.h"

#include <QStringList>

#include <functional>

namespace lavron3::testing {

class RecordingHost : public LinkHost
{
public:
    explicit RecordingHost(VirtualClock &clock) : m_clock(clock) {}

    void showError(const QString &text) override
    {
        errors << text;
        if (onBox)
            onBox(text);
    }
    void showEngineError(const QString &message) override
    {
        engineErrors << message;
        if (onBox)
            onBox(message);
    }
    void showPortProblem(const QString &text) override
    {
        portProblems << text;
        if (onBox)
            onBox(text);
    }
    void pumpEvents() override
    {
        ++pumps;
        m_clock.runDue();
    }
    void requestQuit() override { ++quitRequests; }

    QStringList errors;         // showError texts, in order
    QStringList engineErrors;   // showEngineError texts, in order
    QStringList portProblems;   // showPortProblem texts, in order
    int quitRequests = 0;
    int pumps = 0;
    // Runs while a box is "open" (the user reads it, clicks elsewhere, ...).
    std::function<void(const QString &)> onBox;

private:
    VirtualClock &m_clock;
};

} // namespace lavron3::testing
