#pragma once
// One connection to the team's PostgreSQL server (libpq), and the failures
// of the server as typed errors.

#include "model/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace lavron3 {

// The server cannot be reached, or it refused the connection or a request
// (its reason in the message).
class ServerUnreachable : public Error
{
public:
    using Error::Error;
};

// The server answers but is not one this program can sync with (no schema,
// a schema of an unknown version).
class ServerRefused : public Error
{
public:
    using Error::Error;
};

// A connection URI that this program does not take (one with a password,
// one libpq cannot read).
class ServerAddressError : public Error
{
public:
    using Error::Error;
};

// Checks a libpq connection URI: it must read, and it must hold no password
// (passwords come from ~/.pgpass, PGPASSFILE or the server's own methods).
// Throws ServerAddressError.
void CheckServerUri(const QString &uri);

// The rows of a query: text values, nullopt for NULL.
struct PgRows
{
    std::vector<std::vector<std::optional<QByteArray>>> rows;
};

class PgConnection
{
public:
    // Connects (10 s at most unless the URI says otherwise). Throws
    // ServerUnreachable.
    explicit PgConnection(const QString &uri);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Runs a statement with text parameters (nullopt: NULL). Throws
    // ServerUnreachable with the server's message.
    PgRows exec(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params = {});
    // Runs statements without parameters (may be several).
    void run(const QByteArray &sql);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lavron3
