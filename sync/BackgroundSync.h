#pragma once
// Sync with the team server off the caller's thread: the window asks, a
// thread of its own connects, sends, takes and stores, and the outcome comes
// back to the window's thread as a signal. At most one sync runs; a request
// while one runs makes one more run after it. Nothing here ever shows a box
// or blocks the thread that asks.

#include "db/ObjectDatabase.h"
#include "sync/TeamSync.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

class QThread;

namespace lavron3 {

// The object list of the database as a sync left it: listed and collated in
// the sync's thread, with the cache that collated it, so that the window
// only takes it over.
struct SyncedObjectList
{
    QStringList names;
    std::unique_ptr<ObjectListCache> cache;
};

class BackgroundSync : public QObject
{
    Q_OBJECT
public:
    // Syncs the database dbPath with the server stored beside it; every
    // `periodMs` once started.
    explicit BackgroundSync(QString dbPath, int periodMs = 5 * 60 * 1000, QObject *parent = nullptr);
    // Waits for a sync that runs (the connection's own time-out bounds it).
    ~BackgroundSync() override;

    // Whether a server is set beside the database (read again each time).
    bool configured() const;
    // The first sync now, then one every period.
    void start();
    // A sync as soon as possible (after the one that runs, if any).
    void request();
    bool running() const { return m_thread != nullptr; }

    // The state in Russian, for a tooltip: empty while no server is set.
    const QString &state() const { return m_state; }
    const SyncReport &lastReport() const { return m_report; }

    // The object list after the last sync, when that sync stored objects or
    // the list was wanted (below); taken once.
    std::optional<SyncedObjectList> takeObjectList() { return std::exchange(m_list, std::nullopt); }
    // Whether the next syncs list the objects even when they store none
    // (the window's list waits for them).
    void setObjectListWanted(bool wanted) { m_listWanted = wanted; }

signals:
    // A sync ended; `changed`: objects of the database were changed.
    void finished(bool changed);
    void stateChanged(const QString &state);
    // A sync's thread started.
    void launched();

private:
    void launch();
    void done();

    QString m_dbPath;
    QTimer m_period;
    QThread *m_thread = nullptr;
    bool m_again = false;
    // Written by the thread, read after it ended.
    SyncReport m_result;
    QString m_error;
    std::optional<SyncedObjectList> m_listed;
    bool m_listWanted = false;
    std::optional<SyncedObjectList> m_list;
    SyncReport m_report;
    QString m_state;
};

} // namespace lavron3
