#pragma once
// lavron3-panel-sim as a child process, and a LinkHost for the real event
// loop: the pieces for running the real link against the simulator on a
// pseudo-terminal (end-to-end tests, the benchmark).

#include "link/LinkHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>

class SimProcess
{
public:
    // Standard error goes to the test's own output unless the caller wants
    // to read it (QProcess::SeparateChannels).
    SimProcess(const QString &program, const QStringList &args,
               QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        m_proc.setProgram(program);
        m_proc.setArguments(args);
        m_proc.setProcessChannelMode(channels);
        m_proc.start();
    }
    ~SimProcess()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_proc.processId()), SIGTERM);   // lets it remove its link
            if (!m_proc.waitForFinished(3000))
                m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }
    QProcess &proc() { return m_proc; }

    // Everything printed so far (the event loop, or this call, reads it).
    QString output()
    {
        m_out += QString::fromUtf8(m_proc.readAllStandardOutput());
        return m_out;
    }
    // Waits, with the event loop running, until the output from `from` on
    // (by default: since the last typed line) matches.
    QRegularExpressionMatch waitFor(const QRegularExpression &re, qsizetype from = -1, int ms = 10000)
    {
        if (from < 0)
            from = m_typedAt;
        QDeadlineTimer deadline(ms);
        for (;;) {
            const auto m = re.match(output(), from);
            if (m.hasMatch() || deadline.hasExpired() || m_proc.state() == QProcess::NotRunning)
                return m;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            m_proc.waitForReadyRead(20);
        }
    }
    bool waitFor(const QString &text, int ms = 10000)
    {
        return waitFor(QRegularExpression(QRegularExpression::escape(text)), -1, ms).hasMatch();
    }
    // Types a line on the simulator's standard input.
    void type(const QByteArray &line)
    {
        m_typedAt = output().size();
        m_proc.write(line + '\n');
        m_proc.waitForBytesWritten(1000);
    }

private:
    QProcess m_proc;
    QString m_out;
    qsizetype m_typedAt = 0;
};

class EventLoopHost : public lavron3::LinkHost
{
public:
    void showError(const QString &text) override { errors << text; }
    void showEngineError(const QString &message) override { engineErrors << message; }
    void showPortProblem(const QString &text) override { portProblems << text; }
    void pumpEvents() override { QCoreApplication::processEvents(); }
    void requestQuit() override { ++quitRequests; }

    QStringList errors;
    QStringList engineErrors;
    QStringList portProblems;
    int quitRequests = 0;
};
