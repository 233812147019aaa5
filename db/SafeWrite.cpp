#include "SafeWrite.h"

#include "model/LockHolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lavron3 {

namespace {
#ifdef Q_OS_UNIX
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QString> writeInPlace(const QByteArray &target8, const QByteArray &text)
{
    const int fd = ::open(target8.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    const char *p = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return systemReason(error);
        }
        p += n;
        left -= n;
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0)
        return systemReason(errno);
    if (!synced)
        return systemReason(error);
    return std::nullopt;
}
#endif
} // namespace

FolderLock::~FolderLock()
{
    release();
}

bool FolderLock::acquire(const QString &folder, int timeoutMs, QString *reason)
{
    release();
    const QDeadlineTimer deadline(timeoutMs);
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;   // nothing to lock: the write itself will say what is wrong
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || deadline.hasExpired())
            break;
        QThread::msleep(5);
    }
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK)
        return true;   // a file system without locks: write unlocked, as before
    if (reason) {
        const QString holder = FlockHolder(folder);
        *reason = QStringLiteral("The file is being written by another program")
            + (holder.isEmpty() ? QString() : QStringLiteral(", ") + holder)
            + QStringLiteral("; it was still busy after %1 s").arg(timeoutMs / 1000.0);
    }
    return false;
#else
    auto *lock = new QLockFile(QDir(folder).filePath(QStringLiteral(".lavron3.lock")));
    if (lock->tryLock(int(deadline.remainingTime()))) {
        m_lockFile = lock;
        return true;
    }
    const bool busy = lock->error() == QLockFile::LockFailedError;
    delete lock;
    if (busy && reason)
        *reason = QStringLiteral("The file is being written by another program; it was still busy after %1 s")
                      .arg(timeoutMs / 1000.0);
    return !busy;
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

std::optional<QString> ReplaceFileAtomically(const QString &path, const QByteArray &text)
{
#ifdef Q_OS_UNIX
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        target = info.canonicalFilePath();   // every link of a chain followed
        if (target.isEmpty())
            target = info.symLinkTarget();   // a dangling link: create its target
    }
    const QByteArray target8 = QFile::encodeName(target);
    const QByteArray temp8 = target8 + ".new";

    struct stat old;
    const bool hadFile = ::stat(target8.constData(), &old) == 0;
    int fd = ::open(temp8.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        // A read-only folder holding a writable file (an installer's shared
        // folder): no new file can be made beside it, so the file is
        // written in place, without the guarantee of the rename.
        if ((error == EACCES || error == EPERM || error == EROFS) && hadFile
            && ::access(target8.constData(), W_OK) == 0)
            return writeInPlace(target8, text);
        return systemReason(error);
    }
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp8.constData());
        return systemReason(error);
    };
    if (hadFile)
        (void)::fchmod(fd, old.st_mode & 07777);   // keep who may read and write it
    const char *p = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += n;
        left -= n;
    }
    // On the disk before it takes the old file's name: a power cut after the
    // rename must not find an empty file there.
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp8.constData());
        return systemReason(error);
    }
    if (::rename(temp8.constData(), target8.constData()) != 0) {
        const int error = errno;
        ::unlink(temp8.constData());
        return systemReason(error);
    }
    // The rename itself, on the disk.
    const QByteArray folder8 = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dir = ::open(folder8.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
#else
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (file.write(text) != text.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
#endif
}

} // namespace lavron3
