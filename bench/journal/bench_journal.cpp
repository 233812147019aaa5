// The journal on a large file: 10,000 objects with 10 records each (100,000
// records). History of one object (what "История объекта…" and `history`
// read) and one append (what each programming adds to its save), beside the
// save itself on a 10,000-object database.

#include "db/ObjectDatabase.h"
#include "db/ObjectJournal.h"
#include "model/Cp1251.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace lavron3;

namespace {

constexpr int kObjects = 10000;
constexpr int kVersions = 10;

QByteArray objectName(int i)
{
    return *ToCp1251(QStringLiteral("Объект %1").arg(i, 5, 10, QLatin1Char('0')));
}

ObjectState state(int object, int version)
{
    ObjectState s;
    s.name = FromCp1251(objectName(object));
    s.devNumber = 1 + object % 32;
    s.timings[1] = 2 + 2 * version;
    s.flags[size_t(Check::Console)] = version & 1;
    s.zones[0] = 90 + version;
    for (int k = 0; k < (object + version) % kSlotCount; ++k) {
        for (int b = 0; b < kCodeBytes; ++b)
            s.keySlots[size_t(k * kSlotSize + b)] = std::uint8_t(object * 31 + k * 7 + b);
        s.keySlots[size_t(k * kSlotSize + kMarkByte)] = std::uint8_t(k & 1);
    }
    return s;
}

JournalRecord record(int object, int version)
{
    JournalRecord r = JournalRecord::stamped(JournalKind::Programming);
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.section = objectName(object);
    r.state = state(object, version);
    return r;
}

struct Files
{
    QTemporaryDir dir;
    QString journal;
    QString db;
    qint64 journalBytes = 0;
    qint64 dbBytes = 0;
};

Files &files()
{
    static Files *made = [] {
        auto *f = new Files;
        f->db = ObjectDatabasePath(f->dir.path() + QLatin1Char('/'));
        f->journal = ObjectJournal::pathFor(f->db);
        // Versions interleaved as they come in a real journal: every object's
        // first programming, then every object's second, and so on.
        QByteArray all;
        for (int v = 0; v < kVersions; ++v)
            for (int o = 0; o < kObjects; ++o)
                all += ObjectJournal::encode(record(o, v));
        QFile j(f->journal);
        if (!j.open(QIODevice::WriteOnly) || j.write(all) != all.size())
            std::abort();
        j.close();
        f->journalBytes = all.size();

        // The database: one object's section as a save writes it, 10,000 times.
        const QString one = f->dir.filePath(QStringLiteral("one.dat"));
        StoreObjectVersion(one, "x", state(1, 1));
        QFile o(one);
        if (!o.open(QIODevice::ReadOnly))
            std::abort();
        const QByteArray body = o.readAll().mid(5);   // after "[x]\r\n"
        QByteArray db = "[\xCE\xE1\xF9\xE8\xE5]\r\nComPort=1\r\n";
        for (int i = 0; i < kObjects; ++i)
            db += "[" + objectName(i) + "]\r\n" + body;
        QFile d(f->db);
        if (!d.open(QIODevice::WriteOnly) || d.write(db) != db.size())
            std::abort();
        f->dbBytes = db.size();
        std::printf("journal: %d records, %lld bytes (%lld per record); database: %lld bytes\n", kObjects * kVersions,
                    static_cast<long long>(f->journalBytes), static_cast<long long>(f->journalBytes / (kObjects * kVersions)),
                    static_cast<long long>(f->dbBytes));
        return f;
    }();
    return *made;
}

// The history of the object in the middle: 10 records among 100,000.
void BM_History(benchmark::State &st)
{
    Files &f = files();
    const ObjectJournal journal(f.journal);
    const QByteArray name = objectName(kObjects / 2);
    for (auto _ : st) {
        const JournalScan h = journal.history(name);
        if (h.records.size() != size_t(kVersions))
            st.SkipWithError("wrong history");
        benchmark::DoNotOptimize(h.records.data());
    }
    st.SetBytesProcessed(st.iterations() * f.journalBytes);
}
BENCHMARK(BM_History)->Unit(benchmark::kMillisecond);

// Baseline: only reading the journal's bytes.
void BM_ReadJournalFile(benchmark::State &st)
{
    Files &f = files();
    for (auto _ : st) {
        QFile file(f.journal);
        if (!file.open(QIODevice::ReadOnly))
            st.SkipWithError("open");
        const QByteArray all = file.readAll();
        benchmark::DoNotOptimize(all.constData());
    }
    st.SetBytesProcessed(st.iterations() * f.journalBytes);
}
BENCHMARK(BM_ReadJournalFile)->Unit(benchmark::kMillisecond);

// Every record of every object decoded (the command line's full listing).
void BM_ReadAll(benchmark::State &st)
{
    Files &f = files();
    const ObjectJournal journal(f.journal);
    for (auto _ : st) {
        const JournalScan all = journal.readAll();
        if (all.records.size() != size_t(kObjects * kVersions))
            st.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond);

// One programming record appended to the 100,000-record journal (with the
// record built from the object's values, as the window does).
void BM_Append(benchmark::State &st)
{
    Files &f = files();
    const ObjectJournal journal(f.journal);
    int i = 0;
    for (auto _ : st)
        journal.append(record(kObjects / 2, 10 + (i++ % 5)));
}
BENCHMARK(BM_Append)->Unit(benchmark::kMicrosecond);

// Beside it: the save itself into the middle object of the 10,000-object
// database (what programming does before its record is appended).
void BM_StoreObject(benchmark::State &st)
{
    Files &f = files();
    const QByteArray name = objectName(kObjects / 2);
    int i = 0;
    for (auto _ : st)
        StoreObjectVersion(f.db, name, state(kObjects / 2, i++ % 5));
}
BENCHMARK(BM_StoreObject)->Unit(benchmark::kMillisecond);

// A hostile journal of `MB` megabytes: nothing but headers whose own
// checksums hold, one every 25 bytes, each claiming a payload of up to a
// megabyte whose checksum fails. Reading it must take time linear in its size.
void BM_HostileJournal(benchmark::State &st)
{
    const qsizetype size = qsizetype(st.range(0)) << 20;
    const int each = 25;
    QByteArray data(size, '\0');
    for (qsizetype at = 0; at + each <= size; at += each) {
        char *h = data.data() + at;
        const quint32 len = quint32(std::min<qsizetype>(ObjectJournal::kMaxPayload, size - at - ObjectJournal::kHeaderSize));
        std::memcpy(h, "L3JR", 4);
        for (int b = 0; b < 4; ++b) {
            h[4 + b] = char(len >> (8 * b));
            h[8 + b] = 0;
            h[12 + b] = 0;
        }
        const quint32 crc = ObjectJournal::crc32c(h, 16);
        for (int b = 0; b < 4; ++b)
            h[16 + b] = char(crc >> (8 * b));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.journal"));
    QFile j(path);
    if (!j.open(QIODevice::WriteOnly) || j.write(data) != data.size())
        std::abort();
    j.close();
    for (auto _ : st) {
        const JournalScan s = ObjectJournal(path).readAll();
        if (s.damagedBytes + s.tornTailBytes != size)
            std::abort();
    }
    st.counters["headers"] = double(size / each);
}
BENCHMARK(BM_HostileJournal)->Arg(5)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
