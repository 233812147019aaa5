#pragma once
// A small object database for the command-line tests: "Дом" (a lock, keys
// in slots 1 and 2), "Дача" (no lock, other timings, the key of Дом's slot 1
// in slot 7) and "5" (an object saved under its device number).

#include "cli/Cli.h"
#include "db/ObjectDatabase.h"
#include "model/KeyTable.h"
#include "model/Settings.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QString>
#include <QTextStream>

#include <array>

namespace clitest {

inline void setKey(lavron3::KeyTable &t, int slot, std::array<std::uint8_t, 7> code, std::uint8_t mark)
{
    std::copy(code.begin(), code.end(), t.slot(slot));
    t.mark(slot) = mark;
}

inline void makeDb(const QString &path)
{
    using namespace lavron3;
    {
        Settings s;
        s.selectStartEvents();
        KeyTable t;
        s.setObjName(QStringLiteral("Дом"));
        s.setValue(Spin::ComPort, 2);
        s.setChecked(Check::WithoutLock, false);
        s.setValue(Spin::GlitchDelay, 300);
        s.setValue(Spin::ArmDelay, 40);
        s.setZoneIndex(Zone::Zone2Open, 27);
        setKey(t, 0, {0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07}, kMarkArmed);
        setKey(t, 1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, kMarkPresent);
        // A deleted key: the mark is empty, the code bytes stay.
        setKey(t, 2, {0x99, 0x98, 0x97, 0x96, 0x95, 0x94, 0x93}, kMarkEmpty);
        SaveObject(s, t, path);
    }
    {
        Settings s;
        s.selectStartEvents();
        KeyTable t;
        s.setObjName(QStringLiteral("Дача"));
        s.setValue(Spin::ComPort, 2);
        s.setValue(Spin::GlitchDelay, 1000);
        s.setValue(Spin::LockTime, 9);
        s.setChecked(Check::FireZone3, false);
        s.setZoneIndex(Zone::Zone3Open, 100);
        setKey(t, 6, {0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07}, kMarkArmed);
        SaveObject(s, t, path);
    }
    {
        Settings s;
        s.selectStartEvents();
        KeyTable t;
        s.setValue(Spin::DevNumber, 5);
        s.setValue(Spin::ComPort, 2);
        SaveObject(s, t, path);
    }
}

// One run of lavron3-cli in process: its exit code and what it wrote.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the command line with the program's folder and the user's data
// folder given (where the default database and lavron3-report are found).
inline Run runCli(const QStringList &args, const QString &executableDir, const QString &userDataDir)
{
    Run r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    lavron3::cli::CliEnv env;
    env.out = &out;
    env.err = &err;
    env.executableDir = executableDir;
    env.userDataDir = userDataDir;
    r.code = lavron3::cli::RunCli(args, env);
    out.flush();
    err.flush();
    return r;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A run of a program to its end: its exit code (-2 after a crash, -1 when
// it did not end within the time and was killed), its output and errors.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

inline Result runProgram(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out; ") + QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace clitest
