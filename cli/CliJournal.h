#pragma once
// The journal as the verbs read it: versions named "NAME@N", and an
// object's history with the damage skipped in it said.

#include "Command.h"

#include "db/ObjectJournal.h"

namespace lavron3::cli {

// "NAME@N": version N of the object NAME in the journal.
bool SplitVersion(const QString &arg, QString *name, int *version);

// The journal beside the database.
ObjectJournal JournalOf(const Context &ctx);

// The object's history; damage skipped in the journal is said on standard
// error. A journal that cannot be read throws (JournalError).
JournalScan HistoryOf(Context &ctx, const QByteArray &section);

} // namespace lavron3::cli
