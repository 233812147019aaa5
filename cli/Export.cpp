// export: stored objects as JSON.

#include "Command.h"
#include "ObjectFormat.h"
#include "StoredObject.h"
#include "Verbs.h"

#include <QSaveFile>

namespace lavron3::cli {

namespace {

int run(Context &ctx, const VerbArgs &args)
{
    const auto ini = TSimpleIniFile::Open(ctx.dbPath);
    QList<ObjectState> records;
    // Each name is loaded before anything is written. The first missing object ends the verb with
    // ExitDifference and no output.
    for (const QString &name : args.positional()) {
        const auto r = LoadObject(ctx, *ini, name);
        if (!r)
            return ExitDifference;
        records << *r;
    }
    const QByteArray json = ObjectsToJson(records);
    const QString output = args.value(QStringLiteral("output"));
    // No --output, or "-", sends the JSON to standard output.
    if (output.isEmpty() || output == QLatin1String("-")) {
        ctx.out << QString::fromUtf8(json);
        return ExitDone;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return Refuse(ctx, QStringLiteral("не удалось записать %1: %2").arg(output, file.errorString()));
    return ExitDone;
}

} // namespace

Verb ExportVerb()
{
    return {QStringLiteral("export"), QStringLiteral("Объекты в JSON (формат lavron3-objects, версия 1)."), {},
            {QStringLiteral("ИМЯ...")},
            {{QStringLiteral("output"), QStringLiteral("ФАЙЛ"), QStringLiteral("записать в файл вместо стандартного вывода")}},
            &run, {}};
}

} // namespace lavron3::cli
