#pragma once
// Small helpers shared by the database tests: files as bytes, Windows-1251
// literals, and two ways to make writing a file fail.

#include "model/Cp1251.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <csignal>
#include <functional>
#include <optional>
#include <grp.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testfiles {

inline QByteArray cp(const QString &text)
{
    const auto bytes = lavron3::ToCp1251(text);
    if (!bytes)
        qFatal("test text is not Windows-1251");
    return *bytes;
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

inline QByteArray fixture(const char *name)
{
    return readBytes(QStringLiteral(LAVRON3_DB_TEST_DATA "/") + QLatin1String(name));
}

// Files of a folder other than the one given: what a failed save leaves.
inline QStringList otherFiles(const QString &dir, const QString &keep)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(keep);
    return names;
}

// Makes every write that would grow a file beyond `bytes` fail with EFBIG,
// as on a full disk; works for every user, root included.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = m_old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Takes write permission away from a folder (r-x for everyone); gives it
// back on destruction. holds() is false when this user can write there anyway
// (root).
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &dir)
        : m_dir(dir)
    {
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                       | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        m_holds = access(QFile::encodeName(dir).constData(), W_OK) != 0;
    }
    ~ReadOnlyFolder()
    {
        QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    bool holds() const { return m_holds; }

private:
    QString m_dir;
    bool m_holds = false;
};

// Runs `attempt` in a child process as the user "nobody" and returns the
// text it returned; nothing when the child cannot become that user or
// (with mustReach) cannot read and enter `dir`.
inline std::optional<QString> runAsNobody(const QString &dir, const std::function<QString()> &attempt,
                                          bool mustReach = true)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(fds[0]);
        QByteArray out("\x01");
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0
            && (!mustReach || access(QFile::encodeName(dir).constData(), R_OK | X_OK) == 0)) {
            try {
                out = attempt().toUtf8();
            } catch (...) {
                out = "<exception>";
            }
        }
        for (qsizetype done = 0; done < out.size();) {
            const ssize_t n = write(fds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        _exit(0);
    }
    close(fds[1]);
    QByteArray in;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        in.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (in == "\x01")
        return std::nullopt;
    return QString::fromUtf8(in);
}

// Runs `attempt` (which returns the error message it met) against `dir`
// made read-only: as this user, or, for root, who may write anywhere, as
// "nobody". Nothing when neither is possible.
inline std::optional<QString> attemptInReadOnlyFolder(const QString &dir, const std::function<QString()> &attempt)
{
    ReadOnlyFolder readOnly(dir);
    if (readOnly.holds())
        return attempt();
    if (geteuid() == 0)
        return runAsNobody(dir, attempt);
    return std::nullopt;
}

} // namespace testfiles
