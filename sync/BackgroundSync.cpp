#include "BackgroundSync.h"

#include "db/SyncState.h"

#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace lavron3 {

BackgroundSync::BackgroundSync(QString dbPath, int periodMs, QObject *parent)
    : QObject(parent), m_dbPath(std::move(dbPath))
{
    m_period.setInterval(periodMs);
    connect(&m_period, &QTimer::timeout, this, &BackgroundSync::request);
}

BackgroundSync::~BackgroundSync()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool BackgroundSync::configured() const
{
    try {
        return !SyncState::load(m_dbPath).server.isEmpty();
    } catch (const SyncStateError &) {
        return false;
    }
}

void BackgroundSync::start()
{
    m_period.start();
    request();
}

void BackgroundSync::request()
{
    if (m_thread) {
        m_again = true;
        return;
    }
    launch();
}

void BackgroundSync::launch()
{
    QString uri;
    try {
        uri = SyncState::load(m_dbPath).server;
    } catch (const SyncStateError &e) {
        m_state = QStringLiteral("Синхронизация невозможна: %1").arg(e.message());
        emit stateChanged(m_state);
        return;
    }
    if (uri.isEmpty())
        return;   // no server: nothing to say
    m_result = {};
    m_error.clear();
    m_listed.reset();
    const QString dbPath = m_dbPath;
    const bool listWanted = m_listWanted;
    m_thread = QThread::create([this, dbPath, uri, listWanted] {
#ifdef Q_OS_LINUX
        // Below the window in the scheduler's eyes: a thread's nice value is
        // its own on Linux and the sync's checking threads inherit it (Qt's
        // thread priority does not change an ordinary thread's share there).
        ::setpriority(PRIO_PROCESS, ::gettid(), 10);
#endif
        try {
            m_result = SyncWithServer(dbPath, uri);
        } catch (const Error &e) {
            m_error = e.message();
            return;
        } catch (const std::exception &e) {
            m_error = QString::fromLocal8Bit(e.what());
            return;
        }
        // The list is collated here, not in the window's thread: for a
        // first sync that is ten thousand names.
        if (m_result.objectsUpdated == 0 && !listWanted)
            return;
        try {
            SyncedObjectList list{{}, std::make_unique<ObjectListCache>()};
            list.names = StoredObjectNames(dbPath, list.cache.get());
            m_listed = std::move(list);
        } catch (const Error &) {
            // The window lists the objects itself (and meets the error there).
        }
    });
    connect(m_thread, &QThread::finished, this, &BackgroundSync::done);
    m_thread->start(QThread::LowPriority);
    emit launched();
}

void BackgroundSync::done()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    const QString at = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"));
    bool changed = false;
    if (!m_error.isEmpty()) {
        m_list.reset();
        m_state = QStringLiteral("Сервер команды: %1 (%2).").arg(m_error, at);
    } else {
        m_report = m_result;
        m_list = std::move(m_listed);
        m_listed.reset();
        changed = m_report.objectsUpdated > 0 || m_report.downloaded > 0;
        m_state = QStringLiteral("Синхронизировано с сервером команды в %1").arg(at);
        if (!m_report.conflicts.empty())
            m_state += QStringLiteral("; конфликтов: %1 (история объекта их показывает)").arg(m_report.conflicts.size());
        if (!m_report.refused.empty())
            m_state += QStringLiteral("; отвергнуто записей сервера: %1").arg(m_report.refused.size());
        m_state += QLatin1Char('.');
    }
    emit stateChanged(m_state);
    emit finished(changed);
    if (m_again) {
        m_again = false;
        launch();
    }
}

} // namespace lavron3
