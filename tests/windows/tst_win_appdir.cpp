// AppDir on Windows: an unpacked copy keeps its files beside itself, a copy
// under Program Files keeps them in %LOCALAPPDATA%\lavron3.
#include "db/AppDir.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lavron3;

// Windows-only checks of UserDataFolder and ChooseAppDir, with each folder made fresh in a
// temporary directory so that no test sees another's files.
class TstWinAppDir : public QObject
{
    Q_OBJECT
private slots:
    void userDataFolderIsLocalAppData()
    {
        // The variable comes with backslashes, and UserDataFolder is compared in forward-slash
        // form, so the separators are converted first; both sides are lowered below because
        // Windows paths ignore case.
        const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
        QVERIFY(!local.isEmpty());
        QCOMPARE(UserDataFolder().toLower(), QDir::cleanPath(local + QStringLiteral("/lavron3")).toLower());
    }

    void unpackedCopyKeepsItsFilesBesideItself()
    {
        QTemporaryDir unpacked;
        QVERIFY(unpacked.isValid());
        QTemporaryDir user;
        const AppDirChoice c = ChooseAppDir(unpacked.path(), user.filePath(QStringLiteral("lavron3")));
        QCOMPARE(c.place, AppDirChoice::Place::ExecutableFolder);
        // The chosen path ends in a separator, so callers can append a file name straight to it,
        // as the other tests here do with appDir.
        QCOMPARE(c.path, unpacked.path() + QLatin1Char('/'));
    }

    void installedCopyUsesTheUserFolder()
    {
        // A folder under the real Program Files, as the installer makes it.
        const QString programFiles = QDir::fromNativeSeparators(qEnvironmentVariable("ProgramFiles"));
        QVERIFY(!programFiles.isEmpty());
        // QTemporaryDir replaces the XXXXXX with random characters; making it needs write rights
        // under Program Files, so a failure shows the system's reason.
        QTemporaryDir installed(programFiles + QStringLiteral("/lavron3-test-XXXXXX"));
        QVERIFY2(installed.isValid(), qPrintable(installed.errorString()));
        QTemporaryDir user;
        const QString userDir = user.filePath(QStringLiteral("lavron3"));
        const AppDirChoice c = ChooseAppDir(installed.path(), userDir);
        QCOMPARE(c.place, AppDirChoice::Place::UserDataFolder);
        QCOMPARE(c.path, userDir + QLatin1Char('/'));
        // Choosing the user folder also creates it, and writes nothing into the installed folder,
        // which must stay empty.
        QVERIFY(QDir(userDir).exists());
        QCOMPARE(QDir(installed.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstWinAppDir)
#include "tst_win_appdir.moc"
