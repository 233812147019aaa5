// history: an object's journal, oldest first.

#include "CliJournal.h"
#include "Command.h"
#include "Verbs.h"

#include "db/ObjectDatabase.h"
#include "db/SyncState.h"

namespace lavron3::cli {

namespace {

int run(Context &ctx, const VerbArgs &args)
{
    const QString name = args.positional().at(0);
    // The journal is read for the section with device number 1, as diff does.
    const JournalScan h = HistoryOf(ctx, ObjectSectionName(name, 1));
    if (h.records.empty())
        return Refuse(ctx, QStringLiteral("в журнале нет записей объекта «%1»").arg(name));
    // The conflicts the syncs with the team server found; a state that
    // cannot be read marks none.
    SyncState sync;
    // A load error is printed on the error stream; the listing still runs and the exit code is
    // unchanged.
    try {
        sync = SyncState::load(ctx.dbPath);
    } catch (const SyncStateError &e) {
        ctx.err << kProgram << ": " << e.message() << "\n";
    }
    for (const JournalRecord &r : h.records) {
        // The version is right-aligned in four columns (7 prints as "   7"), followed by the local
        // time.
        ctx.out << qSetFieldWidth(4) << Qt::right << r.version << qSetFieldWidth(0) << Qt::left << "  "
                << r.when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "  "
                << JournalRecordTitle(r) << "  " << r.user << "@" << r.host;
        // The port is shown only for records that carry one.
        if (!r.port.isEmpty())
            ctx.out << "  " << r.port;
        // The marks get the loaded conflicts and the same time format as the line.
        ctx.out << JournalRecordMarks(r, sync.conflicts, QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "\n";
    }
    return ExitDone;
}

} // namespace

Verb HistoryVerb()
{
    return {QStringLiteral("history"), QStringLiteral("Журнал объекта: каждое программирование, чтение из прибора и откат."),
            QStringLiteral("Версии пронумерованы от старой к новой; номер — для diff ИМЯ@N и rollback.\n"
                           "Журнал — файл .journal рядом с базой.\n"),
            {QStringLiteral("ИМЯ")}, {}, &run, {}};
}

} // namespace lavron3::cli
