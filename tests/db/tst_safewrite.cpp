// Saving the database where it is not simply one file in a writable folder
// of one user: reached through links, a folder that cannot be locked, a
// read-only folder (written in place), files planted at the temporary name,
// a file that cannot be read at save time; and who may read what a save
// makes.

#include "db/SafeWrite.h"
#include "db/TSimpleIniFile.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace lavron3;
using testfiles::readBytes;
using testfiles::writeBytes;

namespace {

constexpr char kOld[] = "[S]\r\nk=old\r\n";

// Stores value as [S] k of the database at path; "" or the error shown.
QString save(const QString &path, const QByteArray &value)
{
    try {
        auto ini = TSimpleIniFile::Open(path);
        ini->StoreText("S", "k", value);
        ini->Close();
    } catch (const IniError &e) {
        return e.message();
    }
    return QString();
}

ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void chmodTo(const QString &path, mode_t mode)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

} // namespace

class TestSafeWrite : public QObject
{
    Q_OBJECT

private slots:
    // Programmers whose databases are links into one shared folder lock that
    // folder, not their own: a save through one link waits for a writer of
    // the shared folder; saves through both links keep both objects; the
    // links stay links.
    void throughLinksIntoOneFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *sub : {"shared", "a", "b"})
            QVERIFY(QDir(dir.path()).mkdir(QLatin1String(sub)));
        const QString real = dir.filePath(QStringLiteral("shared/VavoVedi3_F.dat"));
        const QString a = dir.filePath(QStringLiteral("a/VavoVedi3_F.dat"));
        const QString b = dir.filePath(QStringLiteral("b/VavoVedi3_F.dat"));
        writeBytes(real, kOld);
        QVERIFY(::symlink("../shared/VavoVedi3_F.dat", QFile::encodeName(a).constData()) == 0);
        QVERIFY(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(b).constData()) == 0);
        QCOMPARE(ResolveWriteTarget(a), QDir::cleanPath(real));
        QCOMPARE(ResolveWriteTarget(b), QDir::cleanPath(real));

        {
            FolderLock other;
            QVERIFY(other.acquire(dir.filePath(QStringLiteral("shared")), 0, nullptr));
            const QString message = save(a, "through a");
            QVERIFY2(message.contains(QLatin1String("being written by another program")), qPrintable(message));
            QCOMPARE(readBytes(real), QByteArray(kOld));
        }

        // Two instances open at once, one through each link.
        auto viaA = TSimpleIniFile::Open(a);
        auto viaB = TSimpleIniFile::Open(b);
        viaA->StoreText("A", "k", "1");
        viaB->StoreText("B", "k", "2");
        viaA->Close();
        viaB->Close();
        QCOMPARE(readBytes(real), QByteArray("[S]\r\nk=old\r\n[A]\r\nk=1\r\n[B]\r\nk=2\r\n"));
        QVERIFY(QFileInfo(a).isSymLink());
        QVERIFY(QFileInfo(b).isSymLink());
        QCOMPARE(testfiles::otherFiles(dir.filePath(QStringLiteral("shared")), QStringLiteral("VavoVedi3_F.dat")),
                 QStringList());
    }

    // A folder whose lock cannot be taken (it cannot be opened: write and
    // search permission only) stops the save, with the reason; the file is
    // unchanged.
    void lockThatCannotBeTakenStopsTheSave()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("drop"));
        QVERIFY(QDir().mkdir(folder));
        const QString db = folder + QStringLiteral("/VavoVedi3_F.dat");
        writeBytes(db, kOld);
        chmodTo(db, 0666);
        auto attempt = [&] { return save(db, "new"); };
        std::optional<QString> message;
        if (::geteuid() == 0) {
            chmodTo(dir.path(), 0755);
            chmodTo(folder, 0733);   // others: write and search, no read
            message = testfiles::runAsNobody(folder, attempt, false);
        } else {
            chmodTo(folder, 0300);
            message = attempt();
        }
        chmodTo(folder, 0700);
        if (!message)
            QSKIP("no user here for whom a folder cannot be opened");
        QVERIFY2(message->contains(QLatin1String("cannot be locked against other programs")), qPrintable(*message));
        QCOMPARE(readBytes(db), QByteArray(kOld));
        QCOMPARE(testfiles::otherFiles(folder, QStringLiteral("VavoVedi3_F.dat")), QStringList());
    }

    // A save whose text is the file's text writes nothing: the same file,
    // untouched (in place too, where a write would be a risk for nothing).
    void sameTextWritesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString db = dir.filePath(QStringLiteral("VavoVedi3_F.dat"));
        writeBytes(db, kOld);
        const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-3);
        {
            QFile f(db);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(past, QFileDevice::FileModificationTime));
        }
        const ino_t inode = inodeOf(db);
        QCOMPARE(save(db, "old"), QString());
        QCOMPARE(inodeOf(db), inode);
        QCOMPARE(QFileInfo(db).lastModified().toUTC().toSecsSinceEpoch(), past.toSecsSinceEpoch());
        QCOMPARE(save(db, "new"), QString());
        QCOMPARE(readBytes(db), QByteArray("[S]\r\nk=new\r\n"));
    }

    // In place (a read-only folder, a writable file): a write that the disk
    // cannot take changes nothing and leaves nothing behind; a write that
    // fits is made, and its redo copy is gone afterwards.
    void inPlaceFullDiskChangesNothing()
    {
        QTemporaryDir dir, home;
        QVERIFY(dir.isValid() && home.isValid());
        chmodTo(dir.path(), 0755);
        chmodTo(home.path(), 0777);
        const QString db = dir.filePath(QStringLiteral("VavoVedi3_F.dat"));
        const QByteArray old = QByteArray(kOld) + QByteArray("; ") + QByteArray(200, 'o') + "\r\n";
        writeBytes(db, old);
        chmodTo(db, 0666);
        auto attempt = [&]() -> QString {
            qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
            QString full;
            {
                testfiles::FileSizeLimit limit(rlim_t(old.size() + 10));
                full = save(db, QByteArray(64 * 1024, 'x'));
            }
            const QString fits = save(db, "short");
            return full + QLatin1Char('|') + fits + QLatin1Char('|') + QFile::decodeName(readBytes(db)) + QLatin1Char('|')
                + (QFileInfo::exists(RedoCopyPath(ResolveWriteTarget(db))) ? QStringLiteral("redo left") : QString());
        };
        const std::optional<QString> m = testfiles::attemptInReadOnlyFolder(dir.path(), attempt);
        if (!m)
            QSKIP("no user here for whom a folder can be read-only");
        const QStringList parts = m->split(QLatin1Char('|'));
        QCOMPARE(parts.size(), 4);
        QVERIFY2(parts[0].startsWith(QLatin1String("Cannot create file")), qPrintable(parts[0]));
        QCOMPARE(parts[1], QString());
        QCOMPARE(parts[2], QStringLiteral("[S]\r\nk=short\r\n; ") + QString(200, QLatin1Char('o')) + QStringLiteral("\r\n"));
        QCOMPARE(parts[3], QString());
        QCOMPARE(testfiles::otherFiles(dir.path(), QStringLiteral("VavoVedi3_F.dat")), QStringList());
    }

    // A write in place cut short by a kill leaves the file neither old nor
    // new, and a whole redo copy: the next reader completes it. A redo copy
    // that is not whole was cut before the file was touched: it is dropped.
    void inPlaceCutWriteIsCompletedByTheNextReader_data()
    {
        QTest::addColumn<bool>("wholeCopy");
        QTest::newRow("whole redo copy") << true;
        QTest::newRow("redo copy cut short") << false;
    }
    void inPlaceCutWriteIsCompletedByTheNextReader()
    {
        QFETCH(bool, wholeCopy);
        QTemporaryDir dir, home;
        QVERIFY(dir.isValid() && home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        const QString db = dir.filePath(QStringLiteral("VavoVedi3_F.dat"));
        const QByteArray newText("[S]\r\nk=the new text, longer than the old\r\n");
        const QByteArray torn = newText.left(20) + QByteArray(kOld).mid(20);
        writeBytes(db, wholeCopy ? torn : QByteArray(kOld));
        const QString target = ResolveWriteTarget(db);
        QByteArray copy = "LAVRON3-REDO 1\n" + QFile::encodeName(target) + '\n' + QByteArray::number(newText.size())
            + '\n' + QCryptographicHash::hash(newText, QCryptographicHash::Sha256).toHex() + '\n' + newText;
        if (!wholeCopy)
            copy.chop(5);
        QVERIFY(QDir().mkpath(QFileInfo(RedoCopyPath(target)).absolutePath()));
        writeBytes(RedoCopyPath(target), copy);

        auto ini = TSimpleIniFile::Open(db);
        QCOMPARE(ini->FetchText("S", "k", ""), wholeCopy ? QByteArray("the new text, longer than the old") : QByteArray("old"));
        QCOMPARE(readBytes(db), wholeCopy ? newText : QByteArray(kOld));
        QVERIFY(!QFileInfo::exists(RedoCopyPath(target)));
        qunsetenv("XDG_DATA_HOME");
    }

    // Whatever lies at the old fixed temporary name: a save makes its own
    // file, never writes through a link or into a FIFO, never falls back to
    // writing in place, and the database ends a plain file.
    void plantedFilesAtTheTemporaryName_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a .new this user cannot write") << QStringLiteral("read-only");
        QTest::newRow("a link to another file") << QStringLiteral("link");
        QTest::newRow("a FIFO") << QStringLiteral("fifo");
    }
    void plantedFilesAtTheTemporaryName()
    {
        QFETCH(QString, planted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString db = dir.filePath(QStringLiteral("VavoVedi3_F.dat"));
        const QString temp = db + QStringLiteral(".new");
        const QString victim = dir.filePath(QStringLiteral("victim"));
        writeBytes(db, kOld);
        writeBytes(victim, "someone else's file\n");
        if (planted == QLatin1String("read-only")) {
            writeBytes(temp, "stale");
            chmodTo(temp, 0444);
        } else if (planted == QLatin1String("link")) {
            QVERIFY(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(temp).constData()) == 0);
        } else {
            QVERIFY(::mkfifo(QFile::encodeName(temp).constData(), 0600) == 0);
        }
        const ino_t before = inodeOf(db);
        auto attempt = [&] { return save(db, "new"); };
        std::optional<QString> message;
        if (planted == QLatin1String("read-only") && ::geteuid() == 0) {
            // Root writes any file: the save runs as "nobody", who owns the
            // folder and the database but not the stale file.
            chmodTo(dir.path(), 0755);
            QVERIFY(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534) == 0);
            QVERIFY(::chown(QFile::encodeName(db).constData(), 65534, 65534) == 0);
            message = testfiles::runAsNobody(dir.path(), attempt);
            QVERIFY(message);
        } else {
            message = attempt();
        }
        QCOMPARE(*message, QString());
        QCOMPARE(readBytes(db), QByteArray("[S]\r\nk=new\r\n"));
        QVERIFY(!QFileInfo(db).isSymLink());
        QVERIFY(inodeOf(db) != before);   // replaced whole, not written in place
        QCOMPARE(readBytes(victim), QByteArray("someone else's file\n"));
        QCOMPARE(testfiles::otherFiles(dir.path(), QStringLiteral("VavoVedi3_F.dat")), QStringList{QStringLiteral("victim")});
    }

    // A database that cannot be read when it is saved is not written from
    // this program's older copy: what another program stored would be lost.
    void unreadableAtSaveTimeIsRefused()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        chmodTo(dir.path(), 0777);
        const QString db = dir.filePath(QStringLiteral("VavoVedi3_F.dat"));
        auto attempt = [&]() -> QString {
            writeBytes(db, kOld);
            auto ini = TSimpleIniFile::Open(db);
            ini->StoreText("S", "k", "new");
            ::chmod(QFile::encodeName(db).constData(), 0);
            QString message;
            try {
                ini->Flush();
            } catch (const IniCreateError &e) {
                message = e.message();
            }
            ::chmod(QFile::encodeName(db).constData(), 0600);
            return message + QLatin1Char('|') + QFile::decodeName(readBytes(db));
        };
        const std::optional<QString> m = ::geteuid() == 0 ? testfiles::runAsNobody(dir.path(), attempt) : attempt();
        if (!m)
            QSKIP("no user here for whom a file can be unreadable");
        const QStringList parts = m->split(QLatin1Char('|'));
        QCOMPARE(parts.size(), 2);
        QVERIFY2(parts[0].startsWith(QStringLiteral("Cannot create file \"%1\". It cannot be read again")
                                         .arg(QDir::toNativeSeparators(db))),
                 qPrintable(parts[0]));
        QCOMPARE(parts[1], QString::fromLatin1(kOld));
    }

    // What a save makes is readable by its user only (the database holds
    // the codes of every key); a file that is replaced keeps its mode, also
    // one that the user made readable to others.
    void modesOfWhatASaveMakes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const mode_t oldMask = ::umask(022);
        const QString fresh = dir.filePath(QStringLiteral("fresh.dat"));
        QCOMPARE(save(fresh, "1"), QString());
        QCOMPARE(modeOf(fresh), mode_t(0600));

        const QString shared = dir.filePath(QStringLiteral("shared.dat"));
        writeBytes(shared, kOld);
        chmodTo(shared, 0644);
        QCOMPARE(save(shared, "2"), QString());
        QCOMPARE(modeOf(shared), mode_t(0644));
        ::umask(oldMask);
    }
};

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
