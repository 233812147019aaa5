// rollback: a version from the journal written back into the database.

#include "CliJournal.h"
#include "Command.h"
#include "Verbs.h"

#include "db/ObjectDatabase.h"

namespace lavron3::cli {

namespace {

// A --to that is not an integer, or is below 1, is refused as a usage error before the database or
// the journal is touched.
int run(Context &ctx, const VerbArgs &args)
{
    bool ok = false;
    const int to = args.value(QStringLiteral("to")).toInt(&ok);
    if (!ok || to < 1)
        return UsageError(ctx, QStringLiteral("--to: номер версии из history (1, 2, ...)"));
    const QString name = args.positional().at(0);
    // The returned record is the journal entry of the rollback itself. Its version is printed
    // beside the requested one because the two can differ.
    const JournalRecord r = RollbackObject(ctx.dbPath, JournalOf(ctx), ObjectSectionName(name, 1), to);
    ctx.out << QStringLiteral("Объект «%1»: в базу записана версия %2 (в журнале — версия %3).\n")
                   .arg(name)
                   .arg(to)
                   .arg(r.version);
    return ExitDone;
}

} // namespace

Verb RollbackVerb()
{
    return {QStringLiteral("rollback"), QStringLiteral("Записывает в базу версию N объекта из журнала."),
            QStringLiteral("Прибор не программируется; откат записывается в журнал.\n"), {QStringLiteral("ИМЯ")},
            {{QStringLiteral("to"), QStringLiteral("N"), QStringLiteral("номер версии из history"), true}}, &run, {}};
}

} // namespace lavron3::cli
