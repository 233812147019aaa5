#pragma once
// For the Windows tests that scripts/windows-test.sh runs under Wine against
// lavron3-panel-sim on a Linux pseudo-terminal mapped to COM1.
//
// Wine on a pseudo-terminal differs from a real Windows port in these ways,
// seen here with Debian's Wine 8, and the tests tolerate exactly these, and
// only when they run under Wine:
//  - EscapeCommFunction(SETDTR/CLRDTR) fails: a pseudo-terminal has no modem
//    lines;
//  - GetCommState reports DTR and RTS control "enabled" after they were set
//    "disabled" (Wine reads them back from the modem lines);
//  - a second CreateFile of an open COM port succeeds: Wine does not keep a
//    serial device exclusive.
// The program itself keeps the Windows behaviour: a DTR switch that fails is
// logged and the exchange goes on (the panel is asked by DTR, the simulator
// answers without it); exclusive access is what it asks of the system.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <windows.h>

inline bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The simulator's output, written to a file that the harness names in
// LAVRON3_SIM_LOG (a Windows path, Z:/... under Wine).
class SimLog
{
public:
    SimLog() : m_path(qEnvironmentVariable("LAVRON3_SIM_LOG")) {}
    bool configured() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    QString text() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }
    // Everything the simulator printed after this call.
    void mark() { m_from = text().size(); }
    QString sinceMark() const { return text().mid(m_from); }

    // Waits, with the event loop running, until the output since the mark
    // contains needle.
    bool waitFor(const QString &needle, int ms = 10000) const
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            if (sinceMark().contains(needle))
                return true;
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
    }

private:
    QString m_path;
    qsizetype m_from = 0;
};
