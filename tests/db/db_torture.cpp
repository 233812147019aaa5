// Crash torture of the object database: a writer process saves objects into
// a database of 1,000 objects, one save after another, and is killed with
// SIGKILL at a random moment, again and again. After every kill the file
// must be, byte for byte, the text before the save that was running or the
// text after it; it must open and list its objects; and no file may be left
// beside it but the writer's own temporary file ("<file>.new-XXXXXX"),
// which the next save removes.
//
// Three set-ups (--setup):
//   plain     the database in a folder the writer can write;
//   in-place  a read-only folder holding a writable database, so that every
//             save writes the file in place (the writer runs as "nobody"
//             when this is root); after a kill the next reader completes
//             the cut write from its redo copy, and the file must then be
//             the old or the new text;
//   link      the writers reach the database through symbolic links of
//             their own ("a/VavoVedi3_F.dat", "b/VavoVedi3_F.dat") into one
//             shared folder; the links must stay links.
//
// Then the same for the history journal: a writer appending records,
// killed at random; every finished record must read back, in order, once.
//
// usage: db_torture [--kills N] [--journal-kills N] [--seed S] [--objects N] [--disk] [--keep DIR]
//                   [--setup plain|in-place|link]
//        (CI: --kills 300 --seed 1 in memory, and --kills 30 --disk; a
//        longer run: --kills 5000 --seed 0 [--disk], where seed 0 takes a
//        fresh seed from the clock and prints it)
// The same program is the writer: db_torture --writer DB FIRST COUNT.

#include "db/ObjectDatabase.h"
#include "db/ObjectJournal.h"
#include "db/SafeWrite.h"
#include "db/TSimpleIniFile.h"
#include "model/Cp1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace lavron3;

namespace {

constexpr int kSavesPerWriter = 10;
constexpr int kAppendsPerWriter = 2000;   // an append is far quicker than a save

// What the window holds and a save writes.
struct Form
{
    Settings settings;
    KeyTable keyTable;
};

QString objectName(int i)
{
    return QStringLiteral("Объект %1").arg(i, 4, 10, QLatin1Char('0'));
}

// Save number j: which object and what it holds. Every fifth save makes a
// new object (a section appended at the end); the others change an existing
// one in place, with values whose text length varies.
void configure(Form &f, int j, int objects)
{
    Settings &s = f.settings;
    // objects 0: every save makes an object of its own (two writers at once).
    s.setObjName(j % 5 == 0 || objects == 0 ? QStringLiteral("Новый %1").arg(j)
                                            : objectName(int((qint64(j) * 7919) % objects)));
    s.setValue(Spin::GlitchDelay, 20 + (j * 37) % 500);
    s.setValue(Spin::ArmDelay, 2 + (j * 13) % 250);
    s.setValue(Spin::DisarmDelay, 2 + (j * 7) % 250);
    s.setValue(Spin::SirenTime, 2 + (j * 3) % 250);
    s.setChecked(Check::Console, j & 1);
    s.setChecked(Check::SilentArm, j & 2);
    s.setZoneIndex(Zone::Zone1Open, j % 256);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        std::uint8_t *b = f.keyTable.slot(slot);
        for (int k = 0; k < kSlotSize; ++k)
            b[k] = std::uint8_t((j * 31 + slot * 7 + k) & 0xFF);
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A database of `objects` objects, each section as SaveObject writes it.
QByteArray makeDatabase(const QString &scratchDir, int objects)
{
    const QString sample = scratchDir + QStringLiteral("/sample.dat");
    Form f;
    f.settings.setObjName(QStringLiteral("x"));
    SaveObject(f.settings, f.keyTable, sample);
    const QByteArray text = readAll(sample);
    QFile::remove(sample);
    const qsizetype body = text.indexOf("[x]\r\n") + 5;
    const QByteArray general = text.left(body - 5);
    QByteArray out = general;
    for (int i = 0; i < objects; ++i)
        out += '[' + *ToCp1251(objectName(i)) + "]\r\n" + text.mid(body);
    return out;
}

// The journal's writer: appends records J<first> ... one after another,
// announcing each before it starts.
int runJournalWriter(const QString &path, int first, int count)
{
    const ObjectJournal journal(path);
    for (int j = first; j < first + count; ++j) {
        JournalRecord r = JournalRecord::stamped(JournalKind::Programming);
        r.section = "J" + QByteArray::number(j);
        r.state.name = QString::fromLatin1(r.section);
        r.state.devNumber = 1 + j % 32;
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%d\n", j);
        if (::write(1, line, size_t(n)) != n)
            return 2;
        journal.append(r);
    }
    return 0;
}

int runWriter(const QString &db, int first, int count, int objects)
{
    Form f;
    for (int j = first; j < first + count; ++j) {
        configure(f, j, objects);
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%d\n", j);
        if (::write(1, line, size_t(n)) != n)
            return 2;
        SaveObject(f.settings, f.keyTable, db);
    }
    return 0;
}

struct Writer
{
    pid_t pid = -1;
    int out = -1;
};

// Writers run as "nobody" when set (in-place set-up, as root).
bool g_writersAsNobody = false;

Writer startWriter(const QByteArray &self, const QByteArray &db, int first, int objects, int count = kSavesPerWriter,
                   const char *mode = "--writer")
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const QByteArray a = QByteArray::number(first), c = QByteArray::number(count),
                     o = QByteArray::number(objects);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (g_writersAsNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(126);
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(self.constData(), self.constData(), mode, db.constData(), a.constData(), c.constData(),
                "--objects", o.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    return Writer{pid, fds[0]};
}

// Waits for the writer to end and returns the save numbers it announced.
// QList<int>::operator== hands memcmp the null data pointer of an empty list,
// which UBSan stops on; compare element by element instead.
bool sameInts(const QList<int> &a, const QList<int> &b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

QList<int> finish(Writer &w, int *status)
{
    ::waitpid(w.pid, status, 0);
    QByteArray in;
    char buf[512];
    for (ssize_t n; (n = ::read(w.out, buf, sizeof buf)) > 0;)
        in.append(buf, n);
    ::close(w.out);
    QList<int> saves;
    for (const QByteArray &l : in.split('\n'))
        if (!l.isEmpty())
            saves << l.toInt();
    return saves;
}

void sleepMicroseconds(qint64 us)
{
    timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int kills = 300, objects = 1000, journalKills = 100;
    quint64 seed = 1;
    QString keep, setup = QStringLiteral("plain");
    bool onDisk = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--journal-writer") && i + 3 < args.size())
            return runJournalWriter(args[i + 1], args[i + 2].toInt(), args[i + 3].toInt());
        if (a == QLatin1String("--writer") && i + 3 < args.size()) {
            for (int k = i + 4; k + 1 < args.size(); ++k)
                if (args[k] == QLatin1String("--objects"))
                    objects = args[k + 1].toInt();
            return runWriter(args[i + 1], args[i + 2].toInt(), args[i + 3].toInt(), objects);
        }
        if (a == QLatin1String("--kills"))
            kills = next.toInt(), ++i;
        else if (a == QLatin1String("--journal-kills"))
            journalKills = next.toInt(), ++i;
        else if (a == QLatin1String("--seed"))
            seed = next.toULongLong(), ++i;
        else if (a == QLatin1String("--objects"))
            objects = next.toInt(), ++i;
        else if (a == QLatin1String("--disk"))
            onDisk = true;
        else if (a == QLatin1String("--keep"))
            keep = next, ++i;
        else if (a == QLatin1String("--setup") && (next == QLatin1String("plain") || next == QLatin1String("in-place")
                                                    || next == QLatin1String("link")))
            setup = next, ++i;
        else {
            std::fprintf(stderr, "usage: db_torture [--kills N] [--journal-kills N] [--seed S] [--objects N] [--disk] [--keep DIR]"
                                 " [--setup plain|in-place|link]\n");
            return 2;
        }
    }
    if (seed == 0)
        seed = quint64(std::chrono::steady_clock::now().time_since_epoch().count());
    std::printf("crash torture (%s): %d kills, seed %llu, %d objects\n", qPrintable(setup), kills, qulonglong(seed),
                objects);
    const bool inPlace = setup == QLatin1String("in-place"), viaLinks = setup == QLatin1String("link");

    // The database lives on the disk with --disk, otherwise in memory when
    // there is a memory file system (the same rename and kill semantics,
    // without the cost of flushing every save to the disk).
    QTemporaryDir tmp(onDisk || !QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                          ? QDir::tempPath() + QStringLiteral("/db_torture-XXXXXX")
                          : QStringLiteral("/dev/shm/db_torture-XXXXXX"));
    const QString dir = keep.isEmpty() ? tmp.path() + QStringLiteral("/db") : keep;
    // The model's saves are many and need no disk: memory when there is some.
    QTemporaryDir shm(QStringLiteral("/dev/shm/db_torture-XXXXXX"));
    const QString modelDir = (shm.isValid() ? shm.path() : tmp.path()) + QStringLiteral("/model");
    QDir().mkpath(dir);
    QDir().mkpath(modelDir);
    // realDir holds the file; the writers reach it as db (through a link of
    // their own in the link set-up: a/ for the killed writers, a/ and b/ for
    // the two at once).
    const QString realDir = viaLinks ? dir + QStringLiteral("/shared") : dir;
    const QString writeDir = viaLinks ? dir + QStringLiteral("/a") : dir;
    const QString otherDir = viaLinks ? dir + QStringLiteral("/b") : dir;
    for (const QString &d : {realDir, writeDir, otherDir})
        QDir().mkpath(d);
    const QString real = ObjectDatabasePath(realDir);
    const QString db = ObjectDatabasePath(writeDir);
    const QString otherDb = ObjectDatabasePath(otherDir);
    const QString model = ObjectDatabasePath(modelDir);   // the same saves, never killed
    const QByteArray initial = makeDatabase(modelDir, objects);
    if (!writeAll(real, initial) || !writeAll(model, initial)) {
        std::fprintf(stderr, "cannot write the database in %s\n", qPrintable(dir));
        return 1;
    }
    if (viaLinks) {
        for (const QString &link : {db, otherDb})
            if (::symlink("../shared/VavoVedi3_F.dat", QFile::encodeName(link).constData()) != 0) {
                std::fprintf(stderr, "cannot make the link %s\n", qPrintable(link));
                return 1;
            }
    }
    // In place: the writers may write the file but make nothing beside it;
    // their redo copies go to a per-user folder that this process reads too.
    const QString redoHome = tmp.path() + QStringLiteral("/home");
    auto makeReadOnlyFolder = [&](const QString &folder, const QString &file) {
        ::chmod(QFile::encodeName(file).constData(), g_writersAsNobody ? 0666 : 0600);
        ::chmod(QFile::encodeName(folder).constData(), 0555);
    };
    if (inPlace) {
        g_writersAsNobody = ::geteuid() == 0;
        QDir().mkpath(redoHome);
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
        ::chmod(QFile::encodeName(redoHome).constData(), 0777);
        qputenv("XDG_DATA_HOME", QFile::encodeName(redoHome));
        makeReadOnlyFolder(dir, real);
    }
    const QString redo = RedoCopyPath(ResolveWriteTarget(real));
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray db8 = QFile::encodeName(db);

    // How long a writer takes for all its saves, unkilled: the kills are
    // spread over that time.
    QElapsedTimer t;
    t.start();
    {
        const QString calib = tmp.path() + QStringLiteral("/calib");
        QDir().mkpath(calib);
        writeAll(ObjectDatabasePath(calib), initial);
        if (inPlace)
            makeReadOnlyFolder(calib, ObjectDatabasePath(calib));
        Writer w = startWriter(self, QFile::encodeName(ObjectDatabasePath(calib)), 0, objects);
        int status = 0;
        if (w.pid < 0 || finish(w, &status).size() != kSavesPerWriter || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "the writer does not run\n");
            return 1;
        }
    }
    const qint64 span = t.nsecsElapsed() / 1000;
    std::printf("database in %s\n", qPrintable(dir));
    std::printf("one writer, %d saves unkilled: %.1f ms\n", kSavesPerWriter, double(span) / 1000);

    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<qint64> when(0, span);
    QByteArray before = initial;   // the file as the last check found it
    int next = 0;                  // the first save the next writer makes
    int oldKept = 0, newTaken = 0, noSave = 0, leftovers = 0, finished = 0, completed = 0;
    QElapsedTimer total;
    total.start();
    for (int k = 0; k < kills; ++k) {
        Writer w = startWriter(self, db8, next, objects);
        if (w.pid < 0) {
            std::fprintf(stderr, "cannot start the writer\n");
            return 1;
        }
        sleepMicroseconds(when(rng));
        ::kill(w.pid, SIGKILL);
        int status = 0;
        const QList<int> saves = finish(w, &status);
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
            ++finished;   // it ended before the kill: every save is whole

        // The model makes the same saves, up to the one that was running.
        QByteArray prev = before, cur = before;
        for (int j : saves) {
            Form f;
            configure(f, j, objects);
            prev = cur;
            SaveObject(f.settings, f.keyTable, model);
            cur = readAll(model);
        }
        // A write in place that the kill cut is completed by the next reader
        // from its redo copy.
        if (QFileInfo::exists(redo)) {
            ++completed;
            if (const std::optional<QString> failed = RecoverInterruptedWrite(ResolveWriteTarget(real), false)) {
                std::fprintf(stderr, "kill %d: %s\n", k + 1, qPrintable(*failed));
                return 1;
            }
            if (QFileInfo::exists(redo)) {
                std::fprintf(stderr, "kill %d: the redo copy is still there after a reader\n", k + 1);
                return 1;
            }
        }
        const QByteArray now = readAll(real);
        const bool isOld = now == prev, isNew = now == cur;
        if (!isOld && !isNew) {
            const QString bad = QDir::tempPath() + QStringLiteral("/db_torture-failed.dat");
            writeAll(bad, now);
            std::fprintf(stderr, "kill %d (saves %d..%d): the file is neither the text before nor after the last save; kept as %s\n",
                         k + 1, saves.isEmpty() ? -1 : saves.first(), saves.isEmpty() ? -1 : saves.last(),
                         qPrintable(QDir::cleanPath(bad)));
            return 1;
        }
        if (saves.isEmpty())
            ++noSave;
        else if (isNew)
            ++newTaken;
        else
            ++oldKept;

        // It opens, and lists its objects.
        try {
            auto ini = TSimpleIniFile::Open(db);
            if (ini->FetchNumber(QByteArrayLiteral("\xCE\xE1\xF9\xE8\xE5"), "ComPort", -1) != 1)
                throw std::runtime_error("no ComPort");
            ini->Close();
            Form f;
            LoadObjectList(f.settings, db);
            if (f.settings.objectList().size() < objects)
                throw std::runtime_error("objects missing from the list");
        } catch (const IniError &e) {
            std::fprintf(stderr, "kill %d: the file does not open: %s\n", k + 1, qPrintable(e.message()));
            return 1;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "kill %d: %s\n", k + 1, e.what());
            return 1;
        }

        // Nothing beside it but the killed writer's temporary file, which
        // the next save removes; the links are still links.
        const QStringList others = QDir(realDir).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : others) {
            if (name == QLatin1String("VavoVedi3_F.dat"))
                continue;
            if (name.startsWith(QLatin1String("VavoVedi3_F.dat.new-")) && name.size() == 26) {
                ++leftovers;
                continue;
            }
            std::fprintf(stderr, "kill %d: a stray file is left: %s\n", k + 1, qPrintable(name));
            return 1;
        }
        if (viaLinks && (!QFileInfo(db).isSymLink() || !QFileInfo(otherDb).isSymLink()
                         || QDir(writeDir).entryList(QDir::Files | QDir::Hidden | QDir::System).size() != 1)) {
            std::fprintf(stderr, "kill %d: a writer's link is no longer the only thing in its folder, or no link\n", k + 1);
            return 1;
        }

        // The model follows the file: when the last save was lost, the next
        // writer makes it again.
        if (isOld && !saves.isEmpty()) {
            next = saves.last();
            writeAll(model, prev);
            before = prev;
        } else {
            next = saves.isEmpty() ? next : saves.last() + 1;
            before = cur;
        }
        if (isOld && isNew)
            before = now;
    }

    // One save after all the kills: the file is whole and the ".new" is gone.
    {
        Form f;
        configure(f, next, objects);
        try {
            SaveObject(f.settings, f.keyTable, db);
        } catch (const IniError &e) {
            std::fprintf(stderr, "a clean save fails: %s\n", qPrintable(e.message()));
            return 1;
        }
        const QStringList others = QDir(realDir).entryList(QDir::Files | QDir::Hidden | QDir::System);
        if (others != QStringList{QStringLiteral("VavoVedi3_F.dat")} || QFileInfo::exists(redo)) {
            std::fprintf(stderr, "after a clean save the folder holds: %s\n", qPrintable(others.join(QLatin1String(", "))));
            return 1;
        }
    }
    // Two writers at once, each saving objects of its own: the saves never
    // interleave and neither loses the other's objects.
    {
        const int each = 25;
        Writer a = startWriter(self, db8, 100000, 0, each);
        Writer b = startWriter(self, QFile::encodeName(otherDb), 200000, 0, each);
        int sa = 0, sb = 0;
        const QList<int> savedA = finish(a, &sa), savedB = finish(b, &sb);
        if (savedA.size() != each || savedB.size() != each || !WIFEXITED(sa) || WEXITSTATUS(sa) != 0
            || !WIFEXITED(sb) || WEXITSTATUS(sb) != 0) {
            std::fprintf(stderr, "two writers at once: a writer failed\n");
            return 1;
        }
        auto ini = TSimpleIniFile::Open(db);
        for (const QList<int> &saved : {savedA, savedB}) {
            for (int j : saved) {
                const QByteArray section = *ToCp1251(QStringLiteral("Новый %1").arg(j));
                const QByteArray glitch = *ToCp1251(QStringLiteral("Дребезг"));
                const qint32 value = ini->FetchNumber(section, glitch, -1);
                if (value != 20 + (j * 37) % 500) {
                    std::fprintf(stderr, "two writers at once: object %d lost (%d)\n", j, value);
                    return 1;
                }
            }
        }
        ini->Close();
        std::printf("two writers at once%s, %d saves each: all %d objects kept\n",
                    viaLinks ? " through links of their own" : "", each, 2 * each);
    }

    // The journal: a writer appending records, killed at random moments.
    // Every record whose append finished is read back, in order, exactly
    // once; the one being appended is there whole or not at all; a record
    // cut short never hides the records after it.
    int journalWhole = 0, journalCut = 0;
    {
        // A fresh journal every 10 kills keeps each check's reading short.
        QString journalPath;
        QElapsedTimer jt;
        jt.start();
        {
            Writer w = startWriter(self, QFile::encodeName(tmp.path() + QStringLiteral("/calib.journal")), 0, 0,
                                   kAppendsPerWriter, "--journal-writer");
            int status = 0;
            finish(w, &status);
        }
        std::uniform_int_distribution<qint64> whenJ(0, jt.nsecsElapsed() / 1000);
        QList<int> complete;   // every append that finished, in order
        int nextJ = 0;
        for (int k = 0; k < journalKills; ++k) {
            if (k % 10 == 0) {
                journalPath = tmp.path() + QStringLiteral("/VavoVedi3_F-%1.journal").arg(k / 10);
                complete.clear();
            }
            Writer w = startWriter(self, QFile::encodeName(journalPath), nextJ, 0, kAppendsPerWriter, "--journal-writer");
            sleepMicroseconds(whenJ(rng));
            ::kill(w.pid, SIGKILL);
            int status = 0;
            const QList<int> started = finish(w, &status);
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            QList<int> expected = complete;
            for (int i = 0; i < started.size(); ++i)
                if (i + 1 < started.size() || !killed)
                    expected << started[i];
            QList<int> read;
            try {
                const JournalScan scan = ObjectJournal(journalPath).readAll();
                for (const JournalRecord &r : scan.records)
                    read << r.section.mid(1).toInt();
                if (scan.unknownRecords != 0)
                    throw JournalError(QStringLiteral("unknown records"));
            } catch (const JournalError &e) {
                std::fprintf(stderr, "journal kill %d: %s\n", k + 1, qPrintable(e.message()));
                return 1;
            }
            const bool lastWhole = killed && !started.isEmpty() && sameInts(read, expected + QList<int>{started.last()});
            if (!sameInts(read, expected) && !lastWhole) {
                std::fprintf(stderr, "journal kill %d: %lld records read, %lld expected\n", k + 1,
                             static_cast<long long>(read.size()), static_cast<long long>(expected.size()));
                return 1;
            }
            complete = read;
            if (killed && !started.isEmpty())
                ++(lastWhole ? journalWhole : journalCut);
            nextJ = started.isEmpty() ? nextJ : started.last() + 1;
        }
        int stretches = 0;
        for (int f = 0; f * 10 < journalKills; ++f)
            stretches += ObjectJournal(tmp.path() + QStringLiteral("/VavoVedi3_F-%1.journal").arg(f)).readAll().damagedStretches;
        std::printf("journal: %d kills; the record being appended was whole %d times, missing or cut %d times; "
                    "%d cut records skipped inside the files, every finished record read back once, in order\n",
                    journalKills, journalWhole, journalCut, stretches);
    }

    std::printf("%d kills in %.1f s: the file was the old text %d times (a save cut short), the new text %d times, "
                "no save begun %d times; %d writers ended before their kill; a temporary file left %d times, removed "
                "by the next save each time; a cut write in place completed from its redo copy %d times\n",
                kills, double(total.elapsed()) / 1000, oldKept, newTaken, noSave, finished, leftovers, completed);
    if (inPlace) {
        ::chmod(QFile::encodeName(dir).constData(), 0755);
        ::chmod(QFile::encodeName(tmp.path() + QStringLiteral("/calib")).constData(), 0755);
    }
    std::printf("PASS\n");
    return 0;
}
