#include "SafeWrite.h"

#include "db/AppDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lavron3 {

namespace {

#ifdef Q_OS_UNIX

constexpr int kRecoverLockWaitMs = 3000;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A write that would pass the file-size limit fails with EFBIG instead of
// killing the process: a save then reports it and leaves the old file.
void ignoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// The whole of [p, p + size) written at offset, or the errno that stopped it.
int writeAllAt(int fd, const char *p, qsizetype size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(size), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        p += n;
        size -= n;
        offset += n;
    }
    return 0;
}

int writeAll(int fd, const QByteArray &text)
{
    return writeAllAt(fd, text.constData(), text.size(), 0);
}

void syncFolder(const QByteArray &folder8)
{
    const int dir = ::open(folder8.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

QByteArray folderOf(const QByteArray &file8)
{
    const qsizetype slash = file8.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : file8.left(slash);
}

// A new file of a unique name "<base>.new-XXXXXX" in the folder of base,
// made exclusively (never through a planted link, never a FIFO or device
// that was there), mode 0600. The descriptor, with *name set; -1 and errno.
int createUnique(const QByteArray &base, QByteArray *name)
{
    QByteArray pattern = base + ".new-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        *name = pattern;
    return fd;
}

// Files "<name>.new-XXXXXX" (and the fixed "<name>.new" of older versions)
// in the folder: with the folder locked no writer is making one, so every
// one there was left by a writer that died. A link or a FIFO planted under
// such a name is only unlinked, never followed or opened.
void removeStaleTemporaries(const QByteArray &target8)
{
    const QByteArray folder = folderOf(target8);
    const QByteArray name = target8.mid(folder.size() + 1);
    const QByteArray prefix = name + ".new-";
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        const bool ours = (entry.startsWith(prefix) && entry.size() == prefix.size() + 6) || entry == name + ".new";
        if (ours)
            (void)::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

// ---- the redo copy of an in-place write ------------------------------------------------

// "LAVRON3-REDO 1\n<target>\n<length>\n<sha-256 of the text, hex>\n<text>"
constexpr char kRedoMagic[] = "LAVRON3-REDO 1\n";

QByteArray textHash(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

// Writes the redo copy: to a unique file in the per-user folder, on the disk,
// then renamed to its name, so that the copy is whole or absent.
std::optional<QString> writeRedoCopy(const QString &target, const QByteArray &text)
{
    const QString path = RedoCopyPath(target);
    const QByteArray path8 = QFile::encodeName(path);
    const QByteArray folder8 = folderOf(path8);
    if (!QDir().mkpath(QFile::decodeName(folder8)))
        return QStringLiteral("the redo copy's folder %1 cannot be made").arg(QFile::decodeName(folder8));
    (void)::chmod(folder8.constData(), 0700);
    removeStaleTemporaries(path8);   // of this file's copies only: its folder is locked
    QByteArray temp;
    const int fd = createUnique(path8, &temp);
    if (fd < 0)
        return QStringLiteral("the redo copy %1 cannot be made: %2").arg(path, systemReason(errno));
    QByteArray out(kRedoMagic);
    out += QFile::encodeName(target) + '\n' + QByteArray::number(text.size()) + '\n' + textHash(text) + '\n';
    out += text;
    int error = writeAll(fd, out);
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temp.constData(), path8.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.constData());
        return QStringLiteral("the redo copy %1 cannot be written: %2").arg(path, systemReason(error));
    }
    syncFolder(folder8);
    return std::nullopt;
}

// The new text of a whole redo copy for target; nothing for a copy that is
// not whole or belongs to another file.
std::optional<QByteArray> readRedoCopy(const QString &path, const QString &target)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = f.readAll();
    if (!all.startsWith(kRedoMagic))
        return std::nullopt;
    qsizetype at = qsizetype(sizeof kRedoMagic - 1);
    QByteArray fields[3];
    for (QByteArray &field : fields) {
        const qsizetype nl = all.indexOf('\n', at);
        if (nl < 0)
            return std::nullopt;
        field = all.mid(at, nl - at);
        at = nl + 1;
    }
    bool ok = false;
    const qsizetype length = fields[1].toLongLong(&ok);
    if (!ok || fields[0] != QFile::encodeName(target) || all.size() - at != length)
        return std::nullopt;
    QByteArray text = all.mid(at);
    if (textHash(text) != fields[2])
        return std::nullopt;
    return text;
}

// Writes text over the file's bytes and cuts the file to its length. The
// room for a longer text is reserved first, so that a full disk is met
// before any old byte is overwritten; when a write fails anyway, oldText is
// put back. 0 or the errno of the failure; *whole tells whether the file
// holds one whole text afterwards (the old or the new).
int overwrite(const QByteArray &target8, const QByteArray &text, const std::optional<QByteArray> &oldText,
              bool *whole)
{
    *whole = true;
    const int fd = ::open(target8.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st;
    const int statError = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (statError) {
        ::close(fd);
        return statError;
    }
    const off_t oldSize = st.st_size;
    if (off_t(text.size()) > oldSize) {
        const int error = ::posix_fallocate(fd, 0, off_t(text.size()));
        if (error != 0) {
            (void)::ftruncate(fd, oldSize);   // an emulated reservation may have grown it
            ::close(fd);
            return error;
        }
    }
    int error = writeAll(fd, text);
    if (!error && off_t(text.size()) < oldSize && ::ftruncate(fd, off_t(text.size())) != 0)
        error = errno;
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (error) {
        // Within the reserved room: the old text goes back where it was.
        *whole = oldText && writeAll(fd, *oldText) == 0 && ::ftruncate(fd, off_t(oldText->size())) == 0
            && ::fsync(fd) == 0;
    }
    if (::close(fd) != 0 && !error)
        error = errno;
    return error;
}

std::optional<QString> writeInPlace(const QString &target, const QByteArray &text,
                                    const std::optional<QByteArray> &oldText)
{
    if (const std::optional<QString> reason = writeRedoCopy(target, text))
        return reason;
    const QByteArray redo8 = QFile::encodeName(RedoCopyPath(target));
    bool whole = true;
    const int error = overwrite(QFile::encodeName(target), text, oldText, &whole);
    // Written, or failed with the old text put back: the copy is done with.
    // A file left neither old nor new keeps it, and so does a process
    // killed before this line: the next reader completes the write.
    if (whole)
        ::unlink(redo8.constData());
    if (error)
        return systemReason(error);
    return std::nullopt;
}

#endif // Q_OS_UNIX

} // namespace

QString ResolveWriteTarget(const QString &path)
{
    const QFileInfo info(path);
    QString target = info.absoluteFilePath();
    if (info.isSymLink()) {
        target = info.canonicalFilePath();   // every link of a chain followed
        if (target.isEmpty()) {
            // A dangling link names the file to create (relative to the link's folder).
            const QString next = info.symLinkTarget();
            target = next.isEmpty() ? info.absoluteFilePath() : next;
        }
    }
    return QDir::cleanPath(target);
}

QString RedoCopyPath(const QString &target)
{
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(target), QCryptographicHash::Sha256).toHex();
    return UserDataFolder() + QStringLiteral("/redo/") + QString::fromLatin1(key.left(32))
        + QStringLiteral(".redo");
}

std::optional<QString> ReplaceFileAtomically(const QString &target, const QByteArray &text,
                                             const std::optional<QByteArray> &oldText)
{
#ifdef Q_OS_UNIX
    ignoreFileSizeSignal();
    const QByteArray target8 = QFile::encodeName(target);
    removeStaleTemporaries(target8);

    struct stat old;
    const bool hadFile = ::lstat(target8.constData(), &old) == 0;
    if (hadFile && !S_ISREG(old.st_mode))
        return systemReason(EINVAL);   // the link was followed already: not a file
    QByteArray temp8;
    const int fd = createUnique(target8, &temp8);
    if (fd < 0) {
        const int error = errno;
        // A read-only folder holding a writable file (an installer's shared
        // folder): no new file can be made beside it, so the file is
        // written in place, with a redo copy kept elsewhere.
        if ((error == EACCES || error == EPERM || error == EROFS) && hadFile
            && ::access(target8.constData(), W_OK) == 0)
            return writeInPlace(target, text, oldText);
        return systemReason(error);
    }
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp8.constData());
        return systemReason(error);
    };
    if (hadFile) {
        // Keep who owns it (where this user may say so) and who may read it.
        (void)::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return fail(errno);
    }
    if (const int error = writeAll(fd, text))
        return fail(error);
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
    syncFolder(folderOf(target8));   // the rename itself, on the disk
    return std::nullopt;
#else
    Q_UNUSED(oldText);
    QSaveFile file(target);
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

std::optional<QString> RecoverInterruptedWrite(const QString &target, bool folderLocked)
{
#ifdef Q_OS_UNIX
    const QString redo = RedoCopyPath(target);
    if (!QFileInfo::exists(redo))
        return std::nullopt;
    FolderLock lock;
    if (!folderLocked && !lock.acquire(QFileInfo(target).absolutePath(), kRecoverLockWaitMs, nullptr))
        return std::nullopt;   // its writer is still at work
    // Locked: whoever made the copy is gone (a writer removes it before it
    // lets the lock go).
    const std::optional<QByteArray> text = readRedoCopy(redo, target);
    if (!text) {
        // Not whole: its writer died before it touched the file.
        QFile::remove(redo);
        return std::nullopt;
    }
    ignoreFileSizeSignal();
    bool whole = true;
    if (const int error = overwrite(QFile::encodeName(target), *text, std::nullopt, &whole))
        return QStringLiteral("an interrupted write could not be completed from %1: %2").arg(redo, systemReason(error));
    QFile::remove(redo);
    return std::nullopt;
#else
    Q_UNUSED(target);
    Q_UNUSED(folderLocked);
    return std::nullopt;
#endif
}

} // namespace lavron3
