#include "AppDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace lavron3 {

namespace {

QString withSlash(const QString &dir)
{
    QString d = QDir(dir).absolutePath();
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}

// Inside one of Windows' program folders (%ProgramFiles%, %ProgramW6432%,
// %ProgramFiles(x86)%; these variables exist only on Windows). Where a copy is
// installed there, a user who may not write there can still be told by the
// file system that the folder is writable (Qt reads no access lists by
// default), and an administrator could write there: the folder is not asked.
bool isUnderProgramFiles(const QString &clean)
{
    for (const char *variable : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) {
        const QString value = qEnvironmentVariable(variable);
        if (value.isEmpty())
            continue;
        const QString root = QDir::cleanPath(QString(value).replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (clean.compare(root, Qt::CaseInsensitive) == 0
            || clean.startsWith(root + QLatin1Char('/'), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isInstalledFolder(const QString &dir)
{
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    return clean.endsWith(QLatin1String("/usr/bin")) || clean.endsWith(QLatin1String("/usr/local/bin"))
        || isUnderProgramFiles(clean);
}

AppDirChoice userFolder(const QString &userDataDir, const QString &reason)
{
    AppDirChoice c;
    c.path = withSlash(userDataDir);
    c.place = AppDirChoice::Place::UserDataFolder;
    c.reason = reason;
    // Made readable by its user only: the database in it holds the codes of
    // every key, which open the customers' doors. A folder that is there
    // keeps the mode it has.
    if (!QFileInfo::exists(c.path) && QDir().mkpath(c.path))
        QFile::setPermissions(c.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return c;
}

} // namespace

AppDirChoice ChooseAppDir(const QString &executableDir, const QString &userDataDir)
{
    if (isInstalledFolder(executableDir))
        return userFolder(userDataDir, QStringLiteral("installed copy"));

    const QString exe = withSlash(executableDir);
    const QFileInfo folder(exe);
    if (folder.isDir() && folder.isWritable())
        return AppDirChoice{exe, AppDirChoice::Place::ExecutableFolder, false, QStringLiteral("writable folder")};

    const QFileInfo db(exe + QLatin1String(kDatabaseFileName));
    if (db.isFile() && db.isWritable())
        return AppDirChoice{exe, AppDirChoice::Place::ExecutableFolder, true,
                            QStringLiteral("read-only folder, writable database")};

    return userFolder(userDataDir, QStringLiteral("the database cannot be written beside the executable"));
}

QString UserDataFolder()
{
    // Named here rather than after the running executable, so that every
    // program of the package (the window, the command line) shares it:
    // ~/.local/share/lavron3 ($XDG_DATA_HOME/lavron3), %LOCALAPPDATA%\lavron3.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/lavron3"));
}

} // namespace lavron3
