/*
 * Creates and checks the lavron3 tables on the team's PostgreSQL server. ServerSchemaScript holds
 * the tables, the stamping trigger and the grants. InitServerSchema first lets readVersion refuse
 * a foreign version, then runs the script and seeds the single version row in one transaction, and
 * finally reads the row back through CheckServerSchema. CheckServerSchema is the read-only path:
 * it returns the server_id text of the one schema_version row, or throws ServerRefused when the
 * tables are missing, damaged or of another version.
 */
#include "ServerSchema.h"

#include "PgConnection.h"

namespace lavron3 {

QByteArray ServerSchemaScript()
{
    // Each statement can be rerun: IF NOT EXISTS on the schema, tables, sequence and index, CREATE
    // OR REPLACE on the function, DROP then CREATE on the trigger, and the role made only when
    // pg_roles lacks it. The script never inserts the version row, so a rerun cannot change the
    // server_id.
    return QByteArrayLiteral(R"sql(-- The team's database of lavron3: every laptop's journal records.
CREATE SCHEMA IF NOT EXISTS lavron3;

CREATE TABLE IF NOT EXISTS lavron3.schema_version (
    version   integer NOT NULL,
    server_id uuid    NOT NULL
);

CREATE SEQUENCE IF NOT EXISTS lavron3.records_seq;

CREATE TABLE IF NOT EXISTS lavron3.records (
    id             uuid        PRIMARY KEY,
    seq            bigint      NOT NULL UNIQUE,        -- the server's order: "what is new since"
    object         text        NOT NULL,               -- the object's section name
    object_key     text        NOT NULL,               -- the same, letter case folded
    kind           text        NOT NULL CHECK (kind IN
                     ('programming', 'readback', 'rollback', 'sent', 'import', 'enrolment')),
    made_at        timestamptz NOT NULL,               -- the laptop's clock (its claim)
    received_at    timestamptz NOT NULL,               -- the server's clock on arrival
    uploaded_by    name        NOT NULL,               -- the uploading role (current_user)
    os_user        text        NOT NULL,               -- the laptop's user (its claim)
    host           text        NOT NULL,
    port           text        NOT NULL,
    firmware       text        NOT NULL,
    device_number  integer,
    parent         uuid,                               -- the record it was made on
    rolled_back_to integer,
    payload        jsonb,                              -- the object's values, the export form
    clock_ahead    boolean GENERATED ALWAYS AS (made_at > received_at) STORED
);
CREATE INDEX IF NOT EXISTS records_object_key ON lavron3.records (object_key);

-- The server, not the client, says when a record arrived, who sent it and
-- its place in the order. The lock serializes the inserts, so that no
-- record ever becomes visible with a number below one already seen.
CREATE OR REPLACE FUNCTION lavron3.records_stamp() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_advisory_xact_lock(7403174031);
    NEW.seq := nextval('lavron3.records_seq');
    NEW.received_at := now();
    NEW.uploaded_by := current_user;
    RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS records_stamp ON lavron3.records;
CREATE TRIGGER records_stamp BEFORE INSERT ON lavron3.records
    FOR EACH ROW EXECUTE FUNCTION lavron3.records_stamp();

-- Installers: append and read, never change or remove.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'lavron3_installer') THEN
        CREATE ROLE lavron3_installer NOLOGIN;
    END IF;
END
$$;
REVOKE ALL ON lavron3.records, lavron3.schema_version FROM PUBLIC;
GRANT USAGE ON SCHEMA lavron3 TO lavron3_installer;
GRANT SELECT ON lavron3.schema_version TO lavron3_installer;
GRANT SELECT, INSERT ON lavron3.records TO lavron3_installer;
GRANT USAGE ON SEQUENCE lavron3.records_seq TO lavron3_installer;
-- One login per installer:
--   CREATE ROLE ivanov LOGIN IN ROLE lavron3_installer;  \password ivanov
)sql");
}

namespace {

// Sets *present from whether the table exists, and returns the server_id text of its single row. A
// missing table, or a table with no rows, gives an empty string; two or more rows, or a NULL
// column, throw as damage.
QString readVersion(PgConnection &conn, bool *present)
{
    // to_regclass yields NULL rather than an error for a missing relation, and PostgreSQL's text
    // form of boolean true is the single byte t.
    const PgRows exists = conn.exec("SELECT to_regclass('lavron3.schema_version') IS NOT NULL");
    *present = !exists.rows.empty() && exists.rows[0][0] == QByteArray("t");
    if (!*present)
        return {};
    const PgRows rows = conn.exec("SELECT version, server_id FROM lavron3.schema_version");
    if (rows.rows.size() != 1 || !rows.rows[0][0] || !rows.rows[0][1]) {
        if (rows.rows.empty())
            return {};
        throw ServerRefused(QStringLiteral("на сервере повреждена таблица lavron3.schema_version (строк: %1)")
                                .arg(rows.rows.size()));
    }
    const int version = rows.rows[0][0]->toInt();
    // Only an exact match passes: version 2 against kServerSchemaVersion 1 throws, and the message
    // quotes the server's raw text.
    if (version != kServerSchemaVersion)
        throw ServerRefused(QStringLiteral("схема сервера версии %1 не поддерживается (эта программа знает версию %2)")
                                .arg(QString::fromUtf8(*rows.rows[0][0]))
                                .arg(kServerSchemaVersion));
    return QString::fromUtf8(*rows.rows[0][1]);
}

} // namespace

QString InitServerSchema(PgConnection &conn)
{
    bool present = false;
    // A schema of another version is never touched.
    readVersion(conn, &present);
    // The script and the seed row commit together, so a failure partway leaves the server as it
    // was.
    conn.run("BEGIN");
    try {
        conn.run(ServerSchemaScript());
        // A second init running at the same time waits here, so its NOT EXISTS test sees the first
        // one's committed row and only one server_id is ever stored.
        conn.run("LOCK TABLE lavron3.schema_version IN EXCLUSIVE MODE");
        conn.exec("INSERT INTO lavron3.schema_version (version, server_id) "
                  "SELECT $1::integer, gen_random_uuid() WHERE NOT EXISTS (SELECT FROM lavron3.schema_version)",
                  {QByteArray::number(kServerSchemaVersion)});
        conn.run("COMMIT");
    } catch (...) {
        // An error from ROLLBACK is dropped so that the original exception is the one rethrown.
        try {
            conn.run("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
    // Reading back after the commit returns the server_id actually stored, whether made now or by
    // an earlier init.
    return CheckServerSchema(conn);
}

QString CheckServerSchema(PgConnection &conn)
{
    bool present = false;
    const QString id = readVersion(conn, &present);
    if (id.isEmpty())
        throw ServerRefused(QStringLiteral("на сервере нет таблиц программы (lavron3-cli server init)"));
    return id;
}

} // namespace lavron3
