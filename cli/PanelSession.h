#pragma once
// The panel as the verbs reach it: a session (the link, the exchanges, the
// journal) on a CliForm, the --port option and its device, the probe, and
// the read-back.

#include "CliForm.h"
#include "Command.h"
#include "ObjectFormat.h"

#include "link/Exchanges.h"
#include "link/LinkHost.h"
#include "link/PanelLink.h"
#include "link/QtLinkClock.h"
#include "record/JournalRecorder.h"

#include <functional>
#include <optional>

namespace lavron3::cli {

class CliHost : public LinkHost
{
public:
    void showError(const QString &text) override { m_errors << text; }
    void showEngineError(const QString &message) override { m_engineErrors << message; }
    void showPortProblem(const QString &text) override { m_portProblems << text; }
    void pumpEvents() override;
    void requestQuit() override { m_quit = true; }

    // What the exchanges said, in order: texts of the "Error" box, of the
    // engine's box, and the reasons a port did not open; and whether they
    // asked the program to end.
    const QStringList &errors() const { return m_errors; }
    const QStringList &engineErrors() const { return m_engineErrors; }
    const QStringList &portProblems() const { return m_portProblems; }
    bool quitRequested() const { return m_quit; }

private:
    QStringList m_errors;
    QStringList m_engineErrors;
    QStringList m_portProblems;
    bool m_quit = false;
};

struct PanelSession
{
    explicit PanelSession(const Context &ctx);

    CliForm form;
    CliHost host;
    QtLinkClock clock;
    PanelLink link;
    Exchanges exchanges;
    JournalRecorder journal;

    bool failed() const { return link.ending() || !host.errors().isEmpty() || !host.engineErrors().isEmpty(); }
    // Says the errors of the exchange; returns code.
    int report(Context &ctx, int code) const;
};

// --port P: the verbs that reach the panel take it.
const CliOption &PortOption();

// The device of --port: a COM number (1 to 9, by the program's ports/
// rules), a device path, or by default the number the database stores.
// False (a usage error said, *code set) for a number out of range.
bool ResolvePort(Context &ctx, const VerbArgs &args, QString *device, int *code);

// Opens the port and probes the panel; false (with the reason printed) when
// no panel answers.
bool StartPanel(Context &ctx, PanelSession &p, const QString &device);

// Whether the session's form holds the object (to program it, or to enrol a
// key into it) or stays as after start-up (to read the panel back).
enum class SessionForm { AsAtStartUp, HoldsObject };

// Loads the stored object that the verb names, resolves --port, starts a
// session and probes the panel, then runs the verb's part on the object
// and the session and returns its exit code. A form that holds the object
// keeps the port number the database stores; adjust, when given, changes it
// further before the panel is probed. When the object, the port or the
// panel is not there, the reason is reported and its exit code returned.
int RunWithObject(Context &ctx, const VerbArgs &args, SessionForm form,
                  const std::function<int(const ObjectState &, PanelSession &)> &run,
                  const std::function<void(const ObjectState &, Settings &)> &adjust = {});

// The read-back; the record of what the panel holds, or nothing (reported)
// when the exchange failed or the firmware is not supported.
std::optional<PanelReadBack> ReadPanel(Context &ctx, PanelSession &p);

} // namespace lavron3::cli
