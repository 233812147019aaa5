#pragma once
// lavron3-cli: every operation of the programmer from a shell. One table of
// verbs (Verbs()), each with its help and its handler; RunCli parses the
// common options, picks the verb and runs it.
//
// Exit codes: 0 done, 1 a difference or a refusal (also a database file that
// cannot be read or written), 2 a usage error, 3 no panel or an exchange
// failure. Errors go to standard error; on a failure nothing is changed.

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <vector>

namespace lavron3::cli {

enum ExitCode { ExitDone = 0, ExitDifference = 1, ExitUsage = 2, ExitPanel = 3 };

struct CliEnv
{
    QTextStream *out = nullptr;
    QTextStream *err = nullptr;
    // The folder of the running executable and the per-user data folder:
    // the database is found there by the program's own rules unless --db
    // names it.
    QString executableDir;
    QString userDataDir;
    // Standard error is a terminal: the programming progress is a bar, not
    // lines.
    bool errIsTerminal = false;
};

struct Context;

struct Verb
{
    QString name;
    QString synopsis;   // "show NAME [--json]"
    QString summary;    // one line for the verb list
    QString help;       // the rest of `VERB --help`
    std::function<int(Context &, const QStringList &args)> run;
};

// Every verb, in the order of the help.
const std::vector<Verb> &Verbs();

// args: the command line without the program name.
int RunCli(const QStringList &args, const CliEnv &env);

} // namespace lavron3::cli
