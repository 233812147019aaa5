// show: every setting of a stored object.

#include "Command.h"
#include "ObjectFormat.h"
#include "StoredObject.h"
#include "Verbs.h"

namespace lavron3::cli {

namespace {

// When the name is missing, LoadObject has already printed the refusal, so run only returns
// ExitDifference. Otherwise the object is printed as JSON or as text.
int run(Context &ctx, const VerbArgs &args)
{
    const auto ini = TSimpleIniFile::Open(ctx.dbPath);
    const auto r = LoadObject(ctx, *ini, args.positional().at(0));
    if (!r)
        return ExitDifference;
    if (args.has(QStringLiteral("json")))
        PrintJson(ctx, ObjectToJson(*r));
    else
        ctx.out << DescribeObject(*r);
    return ExitDone;
}

} // namespace

Verb ShowVerb()
{
    return {QStringLiteral("show"), QStringLiteral("Все настройки объекта: значения, опции, события зон, ключи."), {},
            {QStringLiteral("ИМЯ")},
            {{QStringLiteral("json"), {}, QStringLiteral("вывод в JSON (тот же вид, что у export и import)")}}, &run, {}};
}

} // namespace lavron3::cli
