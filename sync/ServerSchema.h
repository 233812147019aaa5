#pragma once
// The tables of the team's server, in the PostgreSQL schema "lavron3":
//
//   lavron3.schema_version (version, server_id): one row; the version of
//     these tables and the server's identity (a laptop that meets another
//     identity starts its counters again).
//   lavron3.records: one row per journal record of every laptop, keyed by
//     the record's id. Its "seq" (the server's order), "received_at" (the
//     server's clock) and "uploaded_by" (the uploading role, current_user)
//     are set by a trigger on insert, whatever the client sends;
//     "clock_ahead" says that the laptop's time was after the arrival.
//
// The role lavron3_installer may INSERT and SELECT, never UPDATE or DELETE:
// the records are append-only for installers. Each installer logs in with a
// role of their own that is a member of it.

#include <QByteArray>
#include <QString>

namespace lavron3 {

class PgConnection;

inline constexpr int kServerSchemaVersion = 1;

// The script that makes the tables, the trigger, the role and the grants;
// run more than once it changes nothing.
QByteArray ServerSchemaScript();

// Makes the schema (idempotent). Refuses a server whose tables are of
// another version (ServerRefused). Returns the server's id.
QString InitServerSchema(PgConnection &conn);

// Checks the server's version; returns its id. Throws ServerRefused.
QString CheckServerSchema(PgConnection &conn);

} // namespace lavron3
