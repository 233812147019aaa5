// server: the team server's address beside the database, and its tables.

#include "Command.h"
#include "ServerUri.h"
#include "Verbs.h"

#include "db/SyncState.h"
#ifdef LAVRON3_HAVE_SYNC
#include "sync/PgConnection.h"
#include "sync/ServerSchema.h"
#endif

namespace lavron3::cli {

// --server (ctx.server) takes precedence over the address stored beside the database. When both
// are empty, the usage error is reported, its code is put in *code, and an empty string is
// returned. In a build with sync, a malformed address is handled the same way. In a build without
// sync, any non-empty address is returned unchecked.
QString ServerUriOf(Context &ctx, int *code)
{
    QString uri = ctx.server;
    if (uri.isEmpty())
        uri = SyncState::load(ctx.dbPath).server;
    if (uri.isEmpty()) {
        *code = UsageError(ctx, QStringLiteral("сервер не задан: %1 server set URI или --server URI")
                                     .arg(QLatin1String(kProgram)));
        return {};
    }
#ifdef LAVRON3_HAVE_SYNC
    try {
        CheckServerUri(uri);
    } catch (const ServerAddressError &e) {
        *code = UsageError(ctx, e.message());
        return {};
    }
#endif
    return uri;
}

namespace {

int run(Context &ctx, const VerbArgs &args)
{
    const QString action = args.positional().at(0);
    const qsizetype extra = args.positional().size() - 1;
    // "set" takes exactly one address. With sync support the address is checked before SyncState
    // stores it, so a malformed one is never saved.
    if (action == QLatin1String("set")) {
        if (extra != 1)
            return UsageError(ctx, QStringLiteral("server set: нужен один адрес URI"));
        const QString uri = args.positional().at(1);
#ifdef LAVRON3_HAVE_SYNC
        try {
            CheckServerUri(uri);
        } catch (const ServerAddressError &e) {
            return UsageError(ctx, e.message());
        }
#endif
        SyncState::update(ctx.dbPath, [&](SyncState &s) { s.server = uri; });
        ctx.out << "Сервер команды: " << uri << "\n";
        return ExitDone;
    }
    // Any other action is refused. "init" and "schema" accept no further arguments.
    if (action != QLatin1String("init") && action != QLatin1String("schema"))
        return UsageError(ctx, QStringLiteral("server: неизвестное действие «%1» (init, set, schema)").arg(action));
    if (extra != 0)
        return UsageError(ctx, QStringLiteral("лишний аргумент «%1»").arg(args.positional().at(1)));
#ifdef LAVRON3_HAVE_SYNC
    // "schema" only prints the script. It returns before ServerUriOf, so it works even when no
    // server address is set.
    if (action == QLatin1String("schema")) {
        ctx.out << QString::fromUtf8(ServerSchemaScript());
        return ExitDone;
    }
    int code = ExitDone;
    const QString uri = ServerUriOf(ctx, &code);
    if (uri.isEmpty())
        return code;
    // Connection failures and refusals arrive as Error. They end with ExitPanel, the code sync
    // also uses when the server cannot be reached.
    try {
        PgConnection conn(uri);
        const QString id = InitServerSchema(conn);
        ctx.out << "Схема сервера готова (версия " << kServerSchemaVersion << ", сервер " << id << ").\n";
        return ExitDone;
    } catch (const Error &e) {
        ctx.err << kProgram << ": " << e.message() << "\n";
        return ExitPanel;
    }
#else
    // In a build without sync, "set" still stores an address, but "init" and "schema" are refused
    // after their arguments have been checked.
    return Refuse(ctx, QStringLiteral("эта сборка программы не работает с сервером"));
#endif
}

} // namespace

Verb ServerVerb()
{
    return {QStringLiteral("server"), QStringLiteral("Сервер команды: адрес и таблицы."),
            QStringLiteral("server set URI   запоминает адрес сервера рядом с базой (адрес libpq,\n"
                           "                 postgresql://пользователь@хост/база?sslmode=verify-full;\n"
                           "                 пароль — только в ~/.pgpass, не в адресе)\n"
                           "server init      создаёт таблицы на сервере (повторный запуск ничего\n"
                           "                 не меняет)\n"
                           "server schema    выводит сценарий SQL таблиц и прав\n"),
            {QStringLiteral("ДЕЙСТВИЕ...")}, {}, &run, {}};
}

} // namespace lavron3::cli
