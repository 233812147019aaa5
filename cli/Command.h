#pragma once
// What every verb of lavron3-cli runs with: the context (the streams, the
// database), its arguments as read, and the program's ways of refusing.

#include "Cli.h"

#include "model/CommandLine.h"

#include <QJsonValue>

namespace lavron3::cli {

inline constexpr const char kProgram[] = "lavron3-cli";

struct Context
{
    const CliEnv &env;
    QTextStream &out;
    QTextStream &err;
    QString dbPath;
    QString appDir;   // the database's folder, trailing '/': ports/ is found there
    QString verb;     // the verb that runs, once it is known
    QString server;   // --server: the team server's connection URI
};

// A verb's arguments as the command line gave them.
class VerbArgs
{
public:
    explicit VerbArgs(const CommandLine &line) : m_positional(line.positional()), m_line(line) {}

    bool has(const QString &option) const { return m_line.isSet(option); }
    // The last value given; empty when the option is not.
    QString value(const QString &option) const { return m_line.value(option); }

    // The arguments that are no option, in order.
    const QStringList &positional() const { return m_positional; }

private:
    const QStringList m_positional;
    const CommandLine &m_line;
};

// "lavron3-cli: MESSAGE" and where the help is (the verb's, once it is
// known): exit code 2.
int UsageError(Context &ctx, const QString &message);
// "lavron3-cli: MESSAGE": exit code 1.
int Refuse(Context &ctx, const QString &message);
// An object or an array, indented.
void PrintJson(Context &ctx, const QJsonValue &v);

} // namespace lavron3::cli
