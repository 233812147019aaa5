// sync: the laptop's journal and objects with the team server.

#include "Command.h"
#include "ServerUri.h"
#include "Verbs.h"

#ifdef LAVRON3_HAVE_SYNC
#include "sync/PgConnection.h"
#include "sync/TeamSync.h"
#endif

namespace lavron3::cli {

namespace {

#ifdef LAVRON3_HAVE_SYNC
// Converts to local time with a precision of seconds, for example 2-digit fields as in yyyy-MM-dd
// HH:mm:ss.
QString when(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A text from the server as one line: control characters shown as \xNN.
QString printable(const QString &text)
{
    // Each character below 0x20, and DEL (0x7F), becomes \x followed by two lowercase hex digits.
    // For example, a newline (0x0A) becomes "\x0a", so server text cannot break or rewrite a line
    // of output.
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Gives "user@host, time" for a record, with user and host made printable.
QString who(const SyncRecordInfo &r)
{
    return QStringLiteral("%1@%2, %3").arg(printable(r.user), printable(r.host), when(r.effective));
}
#endif

// The address is resolved first, so a missing or malformed address is a usage error, even in a
// build without sync.
int run(Context &ctx, const VerbArgs &)
{
    int code = ExitDone;
    const QString uri = ServerUriOf(ctx, &code);
    if (uri.isEmpty())
        return code;
#ifdef LAVRON3_HAVE_SYNC
    SyncReport report;
    // Only ServerUnreachable and ServerRefused are caught here. Both stop the run with ExitPanel,
    // and nothing from the report is printed.
    try {
        report = SyncWithServer(ctx.dbPath, uri);
    } catch (const ServerUnreachable &e) {
        ctx.err << kProgram << ": " << e.message() << "\n";
        return ExitPanel;
    } catch (const ServerRefused &e) {
        ctx.err << kProgram << ": " << e.message() << "\n";
        return ExitPanel;
    }
    ctx.out << "Синхронизировано: отправлено записей " << report.uploaded << ", получено " << report.downloaded
            << ", обновлено объектов " << report.objectsUpdated << ".\n";
    // Conflicts go to standard output and do not change the exit code: the older record lost to
    // the newer one.
    for (const SyncConflict &c : report.conflicts)
        ctx.out << "Конфликт: объект «" << printable(c.loser.object) << "»: запись " << who(c.loser) << " уступила записи "
                << who(c.winner) << ".\n";
    for (const SyncRecordInfo &r : report.clockAhead)
        ctx.out << "Часы впереди: объект «" << r.object << "», запись " << printable(r.user) << "@" << printable(r.host)
                << " помечена временем позже её получения сервером (" << when(r.effective) << ").\n";
    // Refused records go to standard error. Any refusal at all turns the exit code into
    // ExitDifference, even though the other records were accepted.
    for (const SyncRefusal &r : report.refused)
        ctx.err << kProgram << ": запись " << printable(r.id) << " (объект «" << printable(r.object)
                << "») с сервера отвергнута: " << printable(r.reason) << "\n";
    return report.refused.empty() ? ExitDone : ExitDifference;
#else
    return Refuse(ctx, QStringLiteral("эта сборка программы не работает с сервером"));
#endif
}

} // namespace

Verb SyncVerb()
{
    return {QStringLiteral("sync"), QStringLiteral("Обменивается записями журнала с сервером команды."),
            QStringLiteral("Отправляет записи этого ноутбука, которых нет на сервере, получает записи\n"
                           "других и ставит каждому объекту базы состояние его самой новой записи.\n"
                           "Время записи — время ноутбука, но не позже её получения сервером.\n"
                           "Две правки одного объекта на разных ноутбуках — конфликт: побеждает более\n"
                           "новая, другая остаётся в истории с пометкой и выводится здесь.\n"
                           "Коды выхода: 0 выполнено (конфликты — в выводе), 1 запись с сервера\n"
                           "отвергнута (остальные приняты), 3 сервер недоступен или отказал.\n"),
            {}, {}, &run, {}};
}

} // namespace lavron3::cli
