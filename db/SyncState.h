#pragma once
// What a laptop keeps of its team server beside the database
// ("VavoVedi3_F.sync" beside "VavoVedi3_F.dat"), as JSON:
//
//   {"format": "lavron3-sync", "version": 1,
//    "server": "postgresql://ivanov@office.example/lavron3?sslmode=verify-full",
//    "serverId": "<the server's UUID>", "seen": 1234, "sentUpTo": 56789,
//    "lastSync": "2026-12-13T10:00:00.000Z", "conflicts": ["<record UUID>", ...]}
//
// "seen": the server's order number of the last record downloaded (every
// record up to it is in the journal); "sentUpTo": the journal's length up
// to which every record made here is on the server; "conflicts": the
// records that lost to a record made on another laptop from the same
// state. The file is replaced whole (SafeWrite) and never holds a password.

#include "model/Error.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

namespace lavron3 {

// The file cannot be read, written or understood. The message is shown.
class SyncStateError : public Error
{
public:
    using Error::Error;
};

struct SyncState
{
    QString server;        // the libpq connection URI; empty: none set
    QString serverId;      // the server the counters below belong to
    qint64 seen = 0;
    qint64 sentUpTo = 0;
    QDateTime lastSync;    // UTC; invalid: never
    QSet<QUuid> conflicts;

    static QString pathFor(const QString &dbPath);
    // The state beside the database; an empty state when there is no file.
    // Throws SyncStateError.
    static SyncState load(const QString &dbPath);
    // Reads the state again under the folder's lock, lets `change` change it
    // and writes it back whole. Throws SyncStateError.
    static SyncState update(const QString &dbPath, const std::function<void(SyncState &)> &change);

    QByteArray toJson() const;
    static SyncState fromJson(const QByteArray &text, bool *ok);
};

} // namespace lavron3
