/*
 * Holds an exclusive lock on a folder so that only one program at a time writes there, and the
 * lock is held while the object lives. On Unix, acquire takes flock on a descriptor of the folder
 * itself. If the file system will not lock a directory, it falls back to a ".lavron3.lock" file
 * inside the folder. On other systems it uses a QLockFile at that same path. release, which the
 * destructor also calls, drops whichever lock is held.
 */
#include "FolderLock.h"

#include "model/LockHolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lavron3 {

#ifdef Q_OS_UNIX
namespace {
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace
#endif

FolderLock::~FolderLock()
{
    release();
}

bool FolderLock::held() const
{
    return m_fd >= 0 || m_lockFile != nullptr;
}

bool FolderLock::acquire(const QString &folder, int timeoutMs, QString *reason)
{
    // Releasing first means that calling acquire again never leaks the previous descriptor or lock
    // file.
    release();
    const QDeadlineTimer deadline(timeoutMs);
    auto refuse = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
#ifdef Q_OS_UNIX
    const QByteArray folder8 = QFile::encodeName(folder);
    int fd = ::open(folder8.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return refuse(QStringLiteral("The folder cannot be locked against other programs: %1").arg(systemReason(errno)));
    bool viaFile = false;
    for (;;) {
        // The non-blocking attempt is repeated every 5 ms until the deadline, so timeoutMs bounds
        // the wait. An EINTR is retried at once.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EWOULDBLOCK) {
            if (deadline.hasExpired())
                break;
            QThread::msleep(5);
            continue;
        }
        ::close(fd);
        // Only these four errors lead to the fallback, and only once. After the lock file has been
        // tried, any error ends the attempt.
        if (viaFile || (error != EBADF && error != ENOLCK && error != EINVAL && error != EOPNOTSUPP))
            return refuse(QStringLiteral("The folder cannot be locked against other programs: %1").arg(systemReason(error)));
        // A file system that locks only files open for writing: the lock file.
        viaFile = true;
        const QByteArray lockFile = folder8 + "/.lavron3.lock";
        // O_NOFOLLOW makes the open fail if the lock file path is a symbolic link.
        fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0)
            return refuse(QStringLiteral("The folder cannot be locked against other programs: %1: %2")
                              .arg(QFile::decodeName(lockFile), systemReason(errno)));
    }
    ::close(fd);
    const QString holder = FlockHolder(viaFile ? folder + QStringLiteral("/.lavron3.lock") : folder);
    // The timeout is reported in seconds, so 2500 ms reads "2.5 s". Whatever FlockHolder returns
    // for the locked path is appended only when it is not empty.
    return refuse(QStringLiteral("The file is being written by another program")
                  + (holder.isEmpty() ? QString() : QStringLiteral(", ") + holder)
                  + QStringLiteral("; it was still busy after %1 s").arg(timeoutMs / 1000.0));
#else
    auto *lock = new QLockFile(QDir(folder).filePath(QStringLiteral(".lavron3.lock")));
    if (lock->tryLock(int(deadline.remainingTime()))) {
        m_lockFile = lock;
        return true;
    }
    // LockFailedError alone means another holder has the lock. Any other error is reported as the
    // folder being unlockable.
    const bool busy = lock->error() == QLockFile::LockFailedError;
    delete lock;
    if (busy)
        return refuse(QStringLiteral("The file is being written by another program; it was still busy after %1 s")
                          .arg(timeoutMs / 1000.0));
    return refuse(QStringLiteral("The folder cannot be locked against other programs"));
#endif
}

void FolderLock::release()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);   // drops the lock
    m_fd = -1;
#else
    delete static_cast<QLockFile *>(m_lockFile);
    m_lockFile = nullptr;
#endif
}

} // namespace lavron3
