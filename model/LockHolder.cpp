/*
 * Names the holder of a flock() on a path on Linux. It matches the path's device and inode against
 * the lines of /proc/locks, then takes the process name from /proc/<pid>/comm. On other systems,
 * or when any step fails, the answer is an empty text.
 */
#include "LockHolder.h"

#include <QFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace lavron3 {

QString FlockHolder(const QString &path)
{
#ifdef Q_OS_LINUX
    struct stat st;
    // A path that cannot be stat()ed has no device or inode to match, so nothing is named.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Lines such as "3: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF": the
    // device's major and minor number in hexadecimal, then the inode.
    const QString id = QStringLiteral("%1:%2:%3")
                           .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                           .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                           .arg(qulonglong(st.st_ino));
    for (const QByteArray &raw : locks.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Field 0 is the "3:" counter, so field 5 is the device:inode id. Lines of other lock
        // kinds, such as POSIX locks, and lines for other files are skipped; the first matching
        // line wins.
        if (f.size() < 6 || f[1] != QLatin1String("FLOCK") || f[5] != id)
            continue;
        const QString pid = f[4];
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QString name;
        if (comm.open(QIODevice::ReadOnly))
            name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        // When comm cannot be read, for example because the process has just ended, only the pid
        // is given.
        return name.isEmpty() ? QStringLiteral("process %1").arg(pid)
                              : QStringLiteral("process %1 (%2)").arg(pid, name);
    }
    return {};
#else
    Q_UNUSED(path);
    return {};
#endif
}

} // namespace lavron3
