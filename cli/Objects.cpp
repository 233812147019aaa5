// objects: the stored objects in the order of the window's list.

#include "Command.h"
#include "Verbs.h"

#include "db/ObjectDatabase.h"

#include <QJsonArray>

namespace lavron3::cli {

namespace {

int run(Context &ctx, const VerbArgs &args)
{
    const QStringList names = StoredObjectNames(ctx.dbPath);
    if (args.has(QStringLiteral("json"))) {
        // With --json, no objects still prints an empty array. Text mode prints nothing, not a
        // lone newline. The exit code is always ExitDone.
        PrintJson(ctx, QJsonArray::fromStringList(names));
    } else if (!names.isEmpty()) {
        ctx.out << names.join(QLatin1Char('\n')) << "\n";
    }
    return ExitDone;
}

} // namespace

Verb ObjectsVerb()
{
    return {QStringLiteral("objects"), QStringLiteral("Объекты базы в порядке списка окна."), {}, {},
            {{QStringLiteral("json"), {}, QStringLiteral("вывод в JSON (массив имён)")}}, &run, {}};
}

} // namespace lavron3::cli
