/*
 * start does the whole setup: it finds the programs with binDir, hands the folder to nobody when
 * run as root, picks a port with freePort, makes the cluster with initdb and calls startServer.
 * stop and startServer may be called again on the same data folder and port, so a test can halt
 * the server and bring it back with uri unchanged. Every command goes through run, which waits up
 * to two minutes and returns the merged output; the destructor stops a running server.
 */
#pragma once
// A real PostgreSQL server for a test: initdb and pg_ctl of Debian's
// postgresql in a temporary folder, listening on 127.0.0.1 on a free port,
// its sockets in that folder. Run as root, the server runs as "nobody"
// (PostgreSQL refuses root).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace synctest {

class PgTestServer
{
public:
    // Where the server's programs are; empty when PostgreSQL is not installed.
    static QString binDir()
    {
        // The environment variable is tried before the fixed path; an unset variable gives an
        // empty string, which the check skips.
        const QString fromEnv = qEnvironmentVariable("LAVRON3_PG_BIN");
        for (const QString &dir : {fromEnv, QStringLiteral("/usr/lib/postgresql/15/bin")})
            if (!dir.isEmpty() && QFile::exists(dir + QStringLiteral("/initdb")))
                return dir;
        return {};
    }

    ~PgTestServer() { stop(); }

    // Makes the cluster and starts it; the reason on failure.
    QString start()
    {
        m_bin = binDir();
        if (m_bin.isEmpty())
            return QStringLiteral("PostgreSQL's initdb is not installed");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        if (::geteuid() == 0) {
            const passwd *pw = ::getpwnam("nobody");
            if (!pw || ::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0)
                return QStringLiteral("cannot hand the folder to nobody");
            m_asUser = QStringLiteral("nobody");
        }
        // The port is chosen once and reused by every later startServer.
        m_port = freePort();
        QString out;
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QStringLiteral("postgres"),
                  QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                 &out))
            return QStringLiteral("initdb failed: ") + out;
        return startServer();
    }

    QString startServer()
    {
        QString out;
        // -k puts the Unix sockets in the temporary folder, listen_addresses keeps TCP on
        // loopback, and fsync=off skips flushing to disk.
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                               "-c max_connections=50")
                                    .arg(m_port)
                                    .arg(m_dir.path());
        // -w makes pg_ctl wait until the server accepts connections, so success means it is ready
        // for the test.
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), m_dir.path() + QStringLiteral("/log"),
                  QStringLiteral("-w"), QStringLiteral("-o"), options, QStringLiteral("start")},
                 &out))
            return QStringLiteral("pg_ctl start failed: ") + out;
        m_running = true;
        return {};
    }

    void stop()
    {
        // Does nothing unless startServer succeeded, so the destructor runs no command after a
        // failed start.
        if (!m_running)
            return;
        QString out;
        // Fast mode disconnects clients instead of waiting for them; the result is ignored and the
        // server is counted as stopped either way.
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), dataDir(), QStringLiteral("-w"), QStringLiteral("-m"), QStringLiteral("fast"),
             QStringLiteral("stop")},
            &out);
        m_running = false;
    }

    int port() const { return m_port; }
    QString uri(const QString &database, const QString &user = QStringLiteral("postgres")) const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user).arg(m_port).arg(database);
    }

    // A port of 127.0.0.1 that nothing listens on (just now).
    static int freePort()
    {
        // Binding to port 0 lets the kernel choose an unused port, read back with getsockname; the
        // socket is closed at once, and 0 is returned if bind or getsockname fails.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

private:
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }

    bool run(const QString &program, const QStringList &args, QString *output)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_dir.path());
        const QString exe = m_bin + QLatin1Char('/') + program;
        // As root the command runs as nobody through runuser, the owner the folder was given in
        // start.
        if (m_asUser.isEmpty())
            p.start(exe, args);
        else
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), m_asUser, QStringLiteral("--"), exe} + args);
        // Success needs a finish within 120 s, a normal exit and code 0; the output is read in
        // every case, so output must point to a string.
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        *output = QString::fromLocal8Bit(p.readAll());
        return ok;
    }

    // QTemporaryDir fills in XXXXXX with a unique suffix and removes the folder when destroyed,
    // which happens after the destructor body has stopped the server.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/lavron3-pg-XXXXXX")};
    QString m_bin;
    QString m_asUser;
    int m_port = 0;
    bool m_running = false;
};

} // namespace synctest
