#pragma once
// lavron3-cli: every operation of the programmer from a shell. Each verb is
// declared once, in a file of its own (its name, summary, arguments and
// options: the help and the parser are both made from it); Verbs() lists
// them in the order of the help; RunCli reads the command line, picks the
// verb and runs it.
//
// Exit codes: 0 done, 1 a difference or a refusal (also a database file that
// cannot be read or written), 2 a usage error, 3 no panel or an exchange
// failure. Errors go to standard error; on a failure nothing is changed.

#include <QString>
#include <QStringList>
#include <QTextStream>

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
class VerbArgs;

// One option: its name without "--", the name of its value (empty: a flag)
// and its help, lines without their indentation.
struct CliOption
{
    QString name;
    QString valueName;
    QString help;
    // Shown without brackets in the synopsis: the verb refuses to run
    // without it (its own check, in its own words).
    bool required = false;
    // An alternative to the option before it: "[--arm|--no-arm]".
    bool orPrevious = false;
};

struct Verb
{
    QString name;
    QString summary;                 // one line for the verb list
    QString about;                   // `VERB --help` before the options
    QStringList arguments;           // "ИМЯ", "A", "B"; a last one ending in "..." takes one or more
    std::vector<CliOption> options;  // --db and --help come with every verb
    int (*run)(Context &, const VerbArgs &) = nullptr;

    // Made from the above by Verbs().
    QString synopsis;   // "show ИМЯ [--json]"
};

// Every verb, in the order of the help.
const std::vector<Verb> &Verbs();

// args: the command line without the program name.
int RunCli(const QStringList &args, const CliEnv &env);

} // namespace lavron3::cli
