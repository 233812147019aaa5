#pragma once
// Debian's ser2net serving a device (the simulator's pseudo-terminal) with
// an RFC 2217 accepter on 127.0.0.1, and net_relay (tests/link) between a
// client and it: child processes for the end-to-end tests and the benchmark.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

namespace nettest {

// A TCP port nothing listens on just now.
inline quint16 FreeTcpPort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

inline QString Rfc2217Address(quint16 port)
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
}

// The command that runs a program at a raised priority (nice -n -10), where
// the system grants it; empty where it does not. A serial device server
// beside a panel is a box of its own; on this shared machine the tests give
// ser2net and the relay the priority that keeps other processes' builds out
// of their timing. (Not real-time priority: a process that would keep a
// core busy must not be able to starve the machine.)
inline QStringList RaisedPriorityPrefix()
{
    static const QStringList prefix = [] {
        const QString nice = QStandardPaths::findExecutable(QStringLiteral("nice"));
        if (nice.isEmpty())
            return QStringList();
        QProcess probe;
        probe.start(nice, {QStringLiteral("-n"), QStringLiteral("-10"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("test $(nice) -lt 0")});
        if (!probe.waitForFinished(3000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return QStringList();
        return QStringList{nice, QStringLiteral("-n"), QStringLiteral("-10")};
    }();
    return prefix;
}

// Starts program with args, at a raised priority where it can.
inline void StartProcess(QProcess &p, const QString &program, const QStringList &args)
{
    const QStringList prefix = RaisedPriorityPrefix();
    if (prefix.isEmpty()) {
        p.setProgram(program);
        p.setArguments(args);
    } else {
        p.setProgram(prefix.first());
        p.setArguments(prefix.mid(1) + QStringList{program} + args);
    }
    p.start();
}

inline void EndProcess(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(3000))
        p.kill();
    p.waitForFinished(3000);
}

class Ser2netProcess
{
public:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("ser2net")); }

    // device: the serial device (a /dev/pts/N); dir: where the config goes.
    Ser2netProcess(const QString &device, const QString &dir)
    {
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
            m_port = FreeTcpPort();
            const QString config = dir + QStringLiteral("/ser2net-%1.yaml").arg(m_port);
            QFile f(config);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
            f.write(QStringLiteral("%YAML 1.1\n---\n"
                                   "connection: &panel\n"
                                   "    accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                                   "    connector: serialdev,%2,9600n81,local\n"
                                   "    options:\n"
                                   "      kickolduser: true\n")
                        .arg(m_port)
                        .arg(device)
                        .toUtf8());
            f.close();
            m_proc.setProcessChannelMode(QProcess::MergedChannels);
            // In the foreground, no UUCP lock files, this config alone.
            StartProcess(m_proc, program(),
                         {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config, QStringLiteral("-P"),
                          dir + QStringLiteral("/ser2net-%1.pid").arg(m_port)});
            m_ready = m_proc.waitForStarted(5000) && waitListening();
            if (!m_ready)
                EndProcess(m_proc);
        }
    }
    ~Ser2netProcess() { EndProcess(m_proc); }

    bool ready() const { return m_ready; }
    quint16 port() const { return m_port; }
    QString address() const { return Rfc2217Address(m_port); }
    QString output() { return QString::fromUtf8(m_proc.readAll()); }
    QProcess &proc() { return m_proc; }

private:
    // ser2net reads its config and opens the accepter shortly after it
    // starts: wait until a connection is taken (and drop it).
    bool waitListening()
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && m_proc.state() == QProcess::Running) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(500)) {
                s.abort();
                QThread::msleep(100);   // ser2net closes the device again
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }

    QProcess m_proc;
    quint16 m_port = 0;
    bool m_ready = false;
};

// net_relay (tests/link/net_relay.cpp) in one of its modes; it prints the
// port it listens on.
class RelayProcess
{
public:
    RelayProcess(const QString &program, const QStringList &args)
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        StartProcess(m_proc, program, args);
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && m_proc.state() != QProcess::NotRunning) {
            if (m_proc.canReadLine() || m_proc.waitForReadyRead(100)) {
                const QByteArray line = m_proc.readLine().trimmed();
                if (line.startsWith("listening ")) {
                    m_port = quint16(line.mid(10).toUInt());
                    break;
                }
            }
        }
    }
    ~RelayProcess() { EndProcess(m_proc); }

    bool ready() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString address() const { return Rfc2217Address(m_port); }

private:
    QProcess m_proc;
    quint16 m_port = 0;
};

} // namespace nettest
