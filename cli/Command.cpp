/*
 * The verbs' shared ways of ending: UsageError and Refuse write "lavron3-cli: MESSAGE" to standard
 * error and return 2 and 1, and PrintJson writes indented JSON to standard output.
 */
#include "Command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lavron3::cli {

int UsageError(Context &ctx, const QString &message)
{
    ctx.err << kProgram << ": " << message << "\n"
            << "Справка: " << kProgram << (ctx.verb.isEmpty() ? QString() : QStringLiteral(" ") + ctx.verb) << " --help\n";
    return ExitUsage;
}

int Refuse(Context &ctx, const QString &message)
{
    ctx.err << kProgram << ": " << message << "\n";
    return ExitDifference;
}

void PrintJson(Context &ctx, const QJsonValue &v)
{
    // Any value that is not an object is written through toArray, which yields an empty array for
    // non-arrays.
    if (v.isObject())
        ctx.out << QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Indented));
    else
        ctx.out << QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Indented));
}

} // namespace lavron3::cli
