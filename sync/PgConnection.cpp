/*
 * Opens one libpq connection to the team server and runs statements on it. Connection failures and
 * refused requests become ServerUnreachable, with a Russian reason built by connectionFailure from
 * libpq's message. CheckServerUri reads a URI without connecting and turns it down when it cannot
 * be parsed or carries a password. exec runs one statement with text parameters and returns every
 * row as byte arrays, with nullopt for NULL. run sends parameterless SQL, which may hold several
 * statements.
 */
#include "PgConnection.h"

#include <libpq-fe.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace lavron3 {

namespace {

// libpq's messages end in a newline, which trimming removes.
QString trimmed(const char *message)
{
    return QString::fromUtf8(message).trimmed();
}

// The reason a connection failed, in Russian for the installer, followed by
// the first line of libpq's own message (in the system's language) for the
// company's IT.
QString connectionFailure(PGconn *conn)
{
    // The full text is what the fragments are matched against; only its first line, with
    // whitespace collapsed, is shown as the detail.
    const QString message = trimmed(PQerrorMessage(conn));
    const QString detail = message.section(QLatin1Char('\n'), 0, 0).simplified();
    // A missing password is checked before any text, so it wins over any message fragment.
    if (PQconnectionNeedsPassword(conn))
        return QStringLiteral("нужен пароль (его берут из ~/.pgpass или файла PGPASSFILE): %1").arg(detail);
    struct Known
    {
        const char *text;
        const char *reason;
    };
    // Checked in order, and the first fragment found wins; the broad "does not exist" comes last,
    // so more specific messages match first.
    static const Known known[] = {
        {"Connection refused", "в соединении отказано (сервер не запущен или порт закрыт)"},
        {"timeout expired", "сервер не ответил вовремя"},
        {"could not translate host name", "имя сервера не найдено"},
        {"Network is unreachable", "сеть недоступна"},
        {"No route to host", "нет пути к серверу"},
        {"password authentication failed", "пароль не подошёл"},
        {"does not match host name", "сертификат сервера выдан на другое имя"},
        {"root certificate file", "нет корневого сертификата компании"},
        {"certificate verify failed", "сертификат сервера не прошёл проверку"},
        {"no pg_hba.conf entry", "сервер не пускает этот компьютер или эту роль (pg_hba.conf)"},
        {"does not exist", "нет такой базы данных или роли"},
    };
    for (const Known &k : known)
        if (message.contains(QLatin1String(k.text)))
            return QStringLiteral("%1: %2").arg(QString::fromUtf8(k.reason), detail);
    // The system's own words for the socket's errors, in whatever language
    // the system speaks.
    static const std::pair<int, const char *> socketErrors[] = {
        {ECONNREFUSED, "в соединении отказано (сервер не запущен или порт закрыт)"},
        {ETIMEDOUT, "сервер не ответил вовремя"},
        {ENETUNREACH, "сеть недоступна"},
        {EHOSTUNREACH, "нет пути к серверу"},
    };
    // Socket errors can reach the message in the system's language, so they are compared with
    // strerror's text decoded from the local encoding.
    for (const auto &[code, reason] : socketErrors)
        if (message.contains(QString::fromLocal8Bit(std::strerror(code))))
            return QStringLiteral("%1: %2").arg(QString::fromUtf8(reason), detail);
    // No known reason: the whole message with its line breaks collapsed.
    return message.simplified();
}

} // namespace

void CheckServerUri(const QString &uri)
{
    char *error = nullptr;
    // A null result with a null error string means parsing failed for lack of memory.
    PQconninfoOption *options = PQconninfoParse(uri.toUtf8().constData(), &error);
    if (!options) {
        const QString reason = error ? trimmed(error) : QStringLiteral("нет памяти");
        PQfreemem(error);
        throw ServerAddressError(QStringLiteral("адрес сервера не читается: %1").arg(reason));
    }
    bool password = false;
    // The options array ends at the entry with a null keyword; an empty password value is not
    // counted.
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            password = true;
    // Freed before the throw below, so the parsed options do not leak.
    PQconninfoFree(options);
    if (password)
        throw ServerAddressError(QStringLiteral("адрес сервера содержит пароль; пароль хранится в ~/.pgpass "
                                                "(или в файле PGPASSFILE), а не в адресе"));
}

struct PgConnection::Impl
{
    PGconn *conn = nullptr;
};

PgConnection::PgConnection(const QString &uri) : d(std::make_unique<Impl>())
{
    const QByteArray dbname = uri.toUtf8();
    // Earlier words are overridden by the URI's own.
    const char *keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char *values[] = {"10", "lavron3", dbname.constData(), nullptr};
    // The last argument, expand_dbname = 1, makes libpq read the dbname value as a whole URI or
    // connection string.
    d->conn = PQconnectdbParams(keys, values, 1);
    if (!d->conn)
        throw ServerUnreachable(QStringLiteral("нет памяти для соединения с сервером"));
    // A failed connection still holds a PGconn that has to be finished; its message is read before
    // it is freed.
    if (PQstatus(d->conn) != CONNECTION_OK) {
        const QString reason = connectionFailure(d->conn);
        PQfinish(d->conn);
        d->conn = nullptr;
        throw ServerUnreachable(QStringLiteral("сервер недоступен: %1").arg(reason));
    }
    // With UTF8 as the client encoding, the text values in results come back as UTF-8 bytes.
    PQsetClientEncoding(d->conn, "UTF8");
    // The server's notices ("already exists, skipping") are not for the user.
    PQsetNoticeProcessor(d->conn, [](void *, const char *) {}, nullptr);
}

PgConnection::~PgConnection()
{
    if (d->conn)
        PQfinish(d->conn);
}

PgRows PgConnection::exec(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params)
{
    // These pointers point into `params`, which outlives the call; a null pointer sends SQL NULL.
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const auto &p : params)
        values.push_back(p ? p->constData() : nullptr);
    // The null types, lengths and formats and the final 0 ask for text parameters and text
    // results, with the server inferring the types.
    PGresult *res = PQexecParams(d->conn, sql.constData(), int(params.size()), nullptr, values.data(), nullptr,
                                 nullptr, 0);
    // A null result is handled as a fatal error, with the reason taken from the connection
    // instead.
    const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const QString reason = trimmed(res ? PQresultErrorMessage(res) : PQerrorMessage(d->conn));
        PQclear(res);
        throw ServerUnreachable(QStringLiteral("сервер отказал: %1").arg(reason));
    }
    PgRows out;
    const int n = PQntuples(res), m = PQnfields(res);
    out.rows.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        auto &row = out.rows[size_t(i)];
        row.reserve(size_t(m));
        for (int j = 0; j < m; ++j)
            row.push_back(PQgetisnull(res, i, j) ? std::nullopt
                                                 : std::optional<QByteArray>(QByteArray(PQgetvalue(res, i, j),
                                                                                        PQgetlength(res, i, j))));
    }
    PQclear(res);
    return out;
}

void PgConnection::run(const QByteArray &sql)
{
    // PQexec accepts several statements separated by semicolons, and the status checked is that of
    // the result it returns.
    PGresult *res = PQexec(d->conn, sql.constData());
    const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const QString reason = trimmed(res ? PQresultErrorMessage(res) : PQerrorMessage(d->conn));
        PQclear(res);
        throw ServerUnreachable(QStringLiteral("сервер отказал: %1").arg(reason));
    }
    PQclear(res);
}

} // namespace lavron3
