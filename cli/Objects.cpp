// objects: the stored objects in the order of the window's list.

#include "Command.h"
#include "Verbs.h"

#include "db/ObjectDatabase.h"

#include <QJsonArray>

namespace lavron3::cli {

namespace {

int run(Context &ctx, const VerbArgs &args)
{
    Settings s;
    LoadObjectList(s, ctx.dbPath);
    if (args.has(QStringLiteral("json"))) {
        PrintJson(ctx, QJsonArray::fromStringList(s.objectList()));
    } else if (!s.objectList().isEmpty()) {
        ctx.out << s.objectList().join(QLatin1Char('\n')) << "\n";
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
