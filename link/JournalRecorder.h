#pragma once
// The journal side of the exchanges (the window's and the command line's): every save before a transfer, every
// transfer gone out whole and every read-back becomes a record of the
// journal beside the database. A journal that cannot be written never stops
// the programmer: its first failure is reported once (no box), the exchange
// goes on, and later failures are only counted.

#include "db/ObjectJournal.h"
#include "link/ExchangeRecorder.h"

#include <functional>

namespace lavron3 {

class JournalRecorder : public ExchangeRecorder
{
public:
    explicit JournalRecorder(const QString &dbPath);

    const ObjectJournal &journal() const { return m_journal; }

    void objectSaved(const Settings &settings, const KeyTable &keyTable, const QString &port) override;
    void transferSent(const Settings &settings, const QString &port) override;
    void readBack(const Settings &settings, const KeyTable &keyTable, const QString &firmware,
                  const QString &port) override;

    // The first failure's message; empty while every record was written.
    const QString &problem() const { return m_problem; }
    int failures() const { return m_failures; }
    // Called once, with the first failure's message.
    std::function<void(const QString &)> onProblem;

private:
    void append(const JournalRecord &record);

    ObjectJournal m_journal;
    QByteArray m_lastSaved;   // the section of the last save, for its transfer
    QString m_problem;
    int m_failures = 0;
};

} // namespace lavron3
