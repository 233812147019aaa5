#pragma once
// What the window and the command line keep of their exchanges: the object
// saved into the database before each transfer, and the journal beside the
// database, where every save before a transfer, every transfer gone out
// whole and every read-back becomes a record. A journal that cannot be
// written never stops the programmer: its first failure is reported once
// (no box), the exchange goes on, and later failures are only counted.

#include "db/ObjectDatabase.h"
#include "db/ObjectJournal.h"
#include "link/ExchangeRecorder.h"

#include <functional>

namespace lavron3 {

class JournalRecorder : public ExchangeRecorder
{
public:
    // port: whether a save stores the port number (the window) or leaves
    // the database's as it is (the command line); cache: the object list
    // that a save refreshes (the window's), if any.
    JournalRecorder(const QString &dbPath, PortNumber port, ObjectListCache *cache = nullptr);

    const ObjectJournal &journal() const { return m_journal; }

    std::optional<SaveRefusal> saveObject(Settings &settings, const KeyTable &keyTable, const QString &port) override;
    void transferSent(const Settings &settings, const QString &port) override;
    void readBack(const Settings &settings, const KeyTable &keyTable, const QString &firmware,
                  const QString &port) override;

    // The first failure's message; empty while every record was written.
    const QString &problem() const { return m_problem; }
    int failures() const { return m_failures; }
    // What is called once, with the first failure's message.
    void setProblemDisplay(std::function<void(const QString &)> display) { m_problemDisplay = std::move(display); }
    const std::function<void(const QString &)> &problemDisplay() const { return m_problemDisplay; }
    // What is called after each record written (the team server's sync
    // follows it).
    void setRecordedAction(std::function<void()> action) { m_recordedAction = std::move(action); }
    const QString &dbPath() const { return m_dbPath; }

private:
    std::function<void(const QString &)> m_problemDisplay;
    std::function<void()> m_recordedAction;
    void append(const JournalRecord &record);
    QUuid newestId(const QByteArray &section) const;

    QString m_dbPath;
    PortNumber m_port;
    ObjectListCache *m_cache;
    ObjectJournal m_journal;
    QByteArray m_lastSaved;   // the section of the last save, for its transfer
    QUuid m_lastSavedId;      // and its record
    QString m_problem;
    int m_failures = 0;
};

} // namespace lavron3
