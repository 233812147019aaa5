#pragma once
// A laptop's sync with the team's server:
//
//   1. the records made here that the server lacks go up (the journal after
//      "sentUpTo"; an insert of an id the server has changes nothing); to a
//      server this laptop has not synced with, every record of the journal;
//   2. every record after "seen" comes down, is checked (a record that does
//      not hold together is refused, named, and applied nowhere) and, when
//      the journal lacks its id, appended to the journal, flushed;
//   3. each object that a record up or down touched becomes the state of its
//      newest record among all laptops: newest by the effective time, the
//      earlier of the laptop's claim and the server's arrival time (a claim
//      after the arrival never wins by itself); equal times by the larger id;
//   4. "seen" and "sentUpTo" are written beside the database, only now.
//
// A cut anywhere leaves the state of step 4 before the cut: the next sync
// uploads and downloads again, finds the ids it has, and ends with every
// record exactly once on both sides.
//
// Records made from the same record (the same parent) on two laptops are a
// conflict: the one with the latest effective time wins, the others stay in
// the history marked as a conflict and are listed once.

#include "db/ObjectJournal.h"
#include "db/SyncState.h"

#include <QString>

#include <vector>

namespace lavron3 {

struct SyncRecordInfo
{
    QUuid id;
    QString object;
    QString user;
    QString host;
    QDateTime effective;   // UTC
};

struct SyncConflict
{
    SyncRecordInfo winner;
    SyncRecordInfo loser;
};

struct SyncRefusal
{
    QString id;        // as the server gave it
    QString object;    // as the server gave it
    QString reason;
};

struct SyncReport
{
    int uploaded = 0;       // records sent (some may have been there already)
    int downloaded = 0;     // records new to this journal
    int objectsUpdated = 0; // objects whose stored state the sync changed
    std::vector<SyncConflict> conflicts;      // found by this sync
    std::vector<SyncRefusal> refused;         // records of the server refused
    std::vector<SyncRecordInfo> clockAhead;   // downloaded: the claim after the arrival
};

struct SyncOptions
{
    int uploadBatch = 500;
    int downloadPage = 5000;
};

// Syncs the database dbPath with the server at uri. Throws ServerUnreachable,
// ServerRefused (nothing local changed), JournalError, SyncStateError, or
// the database's errors.
SyncReport SyncWithServer(const QString &dbPath, const QString &uri, const SyncOptions &options = {});

// The kind as the server names it ("programming", ...).
const char *ServerKindName(JournalKind kind);

} // namespace lavron3
