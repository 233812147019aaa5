// AppDir: beside the executable when it can be written there, in place when
// only the database itself is writable, otherwise the per-user data folder.

#include "db/AppDir.h"
#include "db/ObjectDatabase.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lavron3;
using testfiles::readBytes;
using testfiles::writeBytes;

namespace {

constexpr QFileDevice::Permissions kEveryoneRw = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                 | QFileDevice::ReadOther | QFileDevice::WriteOther;
constexpr QFileDevice::Permissions kEveryoneRwx = kEveryoneRw | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                                  | QFileDevice::ExeOther;

// Chooses AppDir for exeDir and runs the start-up's database step there;
// returns "place writeInPlace folder-name" or the engine's error.
QString startUpIn(const QString &exeDir, const QString &userDir)
{
    const AppDirChoice c = ChooseAppDir(exeDir, userDir);
    try {
        ReadStoredPort(ObjectDatabasePath(c.path));
    } catch (const IniError &e) {
        return e.message();
    }
    const QString place = c.place == AppDirChoice::Place::ExecutableFolder ? QStringLiteral("exe") : QStringLiteral("user");
    const QString expectedPath = (c.place == AppDirChoice::Place::ExecutableFolder ? exeDir : userDir) + QLatin1Char('/');
    if (c.path != expectedPath)
        return QStringLiteral("<path %1>").arg(c.path);
    return place + (c.writeInPlace ? QStringLiteral(" in-place") : QString());
}

} // namespace

class TestAppDir : public QObject
{
    Q_OBJECT
private slots:
    void writableFolder()
    {
        QTemporaryDir exe, user;
        const QString userDir = user.path() + QStringLiteral("/share/lavron3");
        QCOMPARE(startUpIn(exe.path(), userDir), QStringLiteral("exe"));
        QVERIFY(QFileInfo::exists(exe.filePath(QStringLiteral("VavoVedi3_F.dat"))));
        QVERIFY(!QFileInfo::exists(userDir));   // not made when not used
    }

    void readOnlyFolder_data()
    {
        QTest::addColumn<QByteArray>("file");   // the database beside the executable; null: none
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no database") << QByteArray() << false << QStringLiteral("user");
        QTest::newRow("read-only database") << testfiles::cp(QStringLiteral("[Общие]\r\nComPort=3\r\n")) << false << QStringLiteral("user");
        // LF line ends: the rewrite shows as CR LF.
        QTest::newRow("writable database") << testfiles::cp(QStringLiteral("[Общие]\nComPort=3\n")) << true
                                           << QStringLiteral("exe in-place");
    }
    void readOnlyFolder()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, fileWritable);
        QFETCH(QString, expected);

        QTemporaryDir exe, user;
        // The per-user folder's parent must be usable by whoever runs the
        // attempt ("nobody" when this is root).
        QFile::setPermissions(user.path(), kEveryoneRwx);
        const QString userDir = user.path() + QStringLiteral("/share/lavron3");
        const QString db = exe.filePath(QStringLiteral("VavoVedi3_F.dat"));
        if (!file.isNull()) {
            writeBytes(db, file);
            QFile::setPermissions(db, fileWritable ? kEveryoneRw
                                                   : QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        }
        const std::optional<QString> r = testfiles::attemptInReadOnlyFolder(exe.path(), [&] {
            // The program's per-user folder is userDir.
            qputenv("XDG_DATA_HOME", QFile::encodeName(user.path() + QStringLiteral("/share")));
            return startUpIn(exe.path(), userDir);
        });
        if (!r)
            QSKIP("no user here for whom a folder can be read-only");
        QCOMPARE(*r, expected);

        const QString userDb = userDir + QStringLiteral("/VavoVedi3_F.dat");
        if (expected == QLatin1String("user")) {
            // Nothing was written beside the executable; the per-user folder
            // was made and holds a fresh database.
            QCOMPARE(QDir(exe.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                     file.isNull() ? QStringList() : QStringList{QStringLiteral("VavoVedi3_F.dat")});
            if (!file.isNull())
                QCOMPARE(readBytes(db), file);
            QCOMPARE(readBytes(userDb), testfiles::cp(QStringLiteral("[Общие]\r\nComPort=1\r\n")));
        } else {
            // Written in place: the stored port is kept, the file rewritten;
            // the per-user folder holds nothing but the (empty) folder of
            // the redo copies that a write in place keeps while it runs.
            QCOMPARE(QDir(userDir + QStringLiteral("/redo")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                      | QDir::NoDotAndDotDot),
                     QStringList());
            QCOMPARE(readBytes(db), testfiles::cp(QStringLiteral("[Общие]\r\nComPort=3\r\n")));
            QCOMPARE(testfiles::otherFiles(exe.path(), QStringLiteral("VavoVedi3_F.dat")), QStringList());
        }
    }

    void installedCopyUsesTheUserFolder_data()
    {
        QTest::addColumn<QString>("bin");
        QTest::addColumn<bool>("installed");
        QTest::newRow("usr/bin") << QStringLiteral("root/usr/bin") << true;
        QTest::newRow("usr/local/bin") << QStringLiteral("usr/local/bin") << true;
        QTest::newRow("usr/bin/") << QStringLiteral("usr/bin/") << true;
        QTest::newRow("build/bin") << QStringLiteral("build/bin") << false;
        QTest::newRow("myusr/bin") << QStringLiteral("myusr/bin") << false;
        QTest::newRow("usr/bin/x") << QStringLiteral("usr/bin/x") << false;
    }
    void installedCopyUsesTheUserFolder()
    {
        // Even where it could write (root, an unpacked package), an
        // installed copy keeps its data out of the program files.
        QFETCH(QString, bin);
        QFETCH(bool, installed);
        QTemporaryDir top;
        const QString exeDir = top.filePath(bin);
        QVERIFY(QDir().mkpath(exeDir));
        const QString userDir = top.filePath(QStringLiteral("home/.local/share/lavron3"));
        const AppDirChoice c = ChooseAppDir(exeDir, userDir);
        QCOMPARE(c.place == AppDirChoice::Place::UserDataFolder, installed);
        QCOMPARE(QFileInfo(userDir).isDir(), installed);
        QVERIFY(c.path.endsWith(QLatin1Char('/')));
#ifdef Q_OS_UNIX
        // Made on the first start for its user alone: it holds every key.
        if (installed)
            QCOMPARE(QFileInfo(userDir).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
    }

    void copyUnderProgramFilesUsesTheUserFolder_data()
    {
        // Windows names its program folders in these variables; the
        // installer puts the programmer under %ProgramFiles%\lavron3.
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("bin");
        QTest::addColumn<bool>("installed");
        QTest::newRow("ProgramFiles") << QByteArray("ProgramFiles") << QStringLiteral("Program Files/lavron3") << true;
        QTest::newRow("ProgramW6432, other case") << QByteArray("ProgramW6432") << QStringLiteral("PROGRAM FILES/lavron3") << true;
        QTest::newRow("ProgramFiles(x86), deeper") << QByteArray("ProgramFiles(x86)") << QStringLiteral("Program Files/a/b") << true;
        QTest::newRow("a folder beside it") << QByteArray("ProgramFiles") << QStringLiteral("Program Files Extra/lavron3") << false;
        QTest::newRow("unpacked elsewhere") << QByteArray("ProgramFiles") << QStringLiteral("Users/me/lavron3") << false;
    }
    void copyUnderProgramFilesUsesTheUserFolder()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QString, bin);
        QFETCH(bool, installed);
        QTemporaryDir top;
        const QString exeDir = top.filePath(bin);
        QVERIFY(QDir().mkpath(exeDir));
        const QString userDir = top.filePath(QStringLiteral("AppData/Local/lavron3"));
        // The variable's value in Windows' own form, backslashes included.
        const QByteArray saved = qgetenv(variable.constData());
        const bool wasSet = qEnvironmentVariableIsSet(variable.constData());
        qputenv(variable.constData(), top.filePath(QStringLiteral("Program Files")).replace(QLatin1Char('/'), QLatin1Char('\\')).toLocal8Bit());
        const AppDirChoice c = ChooseAppDir(exeDir, userDir);
        if (wasSet)
            qputenv(variable.constData(), saved);
        else
            qunsetenv(variable.constData());
        QCOMPARE(c.place == AppDirChoice::Place::UserDataFolder, installed);
        QCOMPARE(c.path, (installed ? userDir : exeDir) + QLatin1Char('/'));
        // Nothing is written beside an installed copy.
        if (installed)
            QCOMPARE(QDir(exeDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void userDataFolderIsShared()
    {
        // The same folder whatever program of the package asks.
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        QCOMPARE(UserDataFolder(), home.filePath(QStringLiteral("data/lavron3")));
        qunsetenv("XDG_DATA_HOME");
    }
};

QTEST_GUILESS_MAIN(TestAppDir)
#include "tst_appdir.moc"
