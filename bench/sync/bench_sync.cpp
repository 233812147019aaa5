// Sync with the team server at the size of a company: 10,000 objects with
// 10 records each (100,000 records) made on 5 laptops (2,000 objects each),
// on a PostgreSQL server started for the run on loopback.
//
//   BM_NothingNew     a laptop that has everything syncs again
//   BM_OneRecordUp    one programming's record made, then synced
//   BM_FirstSync      a new laptop pulls all 100,000 records and stores
//                     10,000 objects
//   BM_WindowStall    the same first sync in the background (as the window
//                     runs it): the longest pause of the asking thread's
//                     event loop, ticking every millisecond
//   BM_MainWindowStall  the same in the whole window (offscreen, on the
//                     simulated panel, shown and idle), a sync asked as
//                     "Синхронизировать" asks it, up to the 10,000 names
//                     in the object name's list

#include "tests/sync/PgTestServer.h"

#include "db/ObjectDatabase.h"
#include "db/ObjectJournal.h"
#include "db/ObjectJson.h"
#include "db/SyncState.h"
#include "model/Cp1251.h"
#include "sync/BackgroundSync.h"
#include "sync/PgConnection.h"
#include "sync/ServerSchema.h"
#include "sync/TeamSync.h"
#include "tests/support/SimulatedPanel.h"
#include "ui/MainWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace lavron3;

namespace {

constexpr int kObjects = 10000;
constexpr int kVersions = 10;
constexpr int kLaptops = 5;

ObjectState state(int object, int version)
{
    ObjectState s;
    s.name = QStringLiteral("Объект %1").arg(object, 5, 10, QLatin1Char('0'));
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

struct Team
{
    std::unique_ptr<synctest::PgTestServer> server;
    QTemporaryDir dir;
    QString uri;
    QString laptop[kLaptops];   // database paths
    int fresh = 0;
};
Team *team = nullptr;

QString laptopDb(const QString &folder)
{
    QDir().mkpath(folder);
    return folder + QStringLiteral("/VavoVedi3_F.dat");
}

bool setUp()
{
    if (team)
        return team->server != nullptr && !team->uri.isEmpty();
    team = new Team;
    team->server = std::make_unique<synctest::PgTestServer>();
    const QString failed = team->server->start();
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(failed));
        return false;
    }
    {
        PgConnection admin(team->server->uri(QStringLiteral("postgres")));
        admin.run("CREATE DATABASE team");
    }
    team->uri = team->server->uri(QStringLiteral("team"));
    {
        PgConnection c(team->uri);
        InitServerSchema(c);
    }
    // Each laptop's journal: its objects' 10 records, interleaved as a
    // journal grows (every object's first record, then every second, ...).
    QElapsedTimer t;
    t.start();
    for (int l = 0; l < kLaptops; ++l) {
        team->laptop[l] = laptopDb(team->dir.path() + QStringLiteral("/laptop%1").arg(l));
        std::vector<JournalRecord> records;
        std::vector<QUuid> last(kObjects);
        for (int v = 0; v < kVersions; ++v)
            for (int o = l; o < kObjects; o += kLaptops) {
                JournalRecord r = JournalRecord::stamped(JournalKind::Programming);
                r.when = r.when.addSecs(-3600 * (kVersions - v));
                r.port = QStringLiteral("/dev/ttyUSB0");
                r.state = state(o, v);
                r.section = *ToCp1251(r.state.name);
                r.parent = last[size_t(o)];
                last[size_t(o)] = r.id;
                records.push_back(std::move(r));
            }
        ObjectJournal(ObjectJournal::pathFor(team->laptop[l])).appendAll(records);
    }
    std::fprintf(stderr, "journals written: %lld ms\n", t.restart());
    for (int round = 0; round < 2; ++round)
        for (int l = 0; l < kLaptops; ++l) {
            const SyncReport r = SyncWithServer(team->laptop[l], team->uri);
            std::fprintf(stderr, "laptop %d sync: %d up, %d down, %d objects stored, %lld ms\n", l, r.uploaded,
                         r.downloaded, r.objectsUpdated, t.restart());
        }
    return true;
}

void BM_NothingNew(benchmark::State &st)
{
    if (!setUp()) {
        st.SkipWithError("no team server");
        return;
    }
    for (auto _ : st) {
        const SyncReport r = SyncWithServer(team->laptop[0], team->uri);
        if (r.uploaded || r.downloaded)
            st.SkipWithError("something was new");
    }
}
BENCHMARK(BM_NothingNew)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneRecordUp(benchmark::State &st)
{
    if (!setUp()) {
        st.SkipWithError("no team server");
        return;
    }
    const ObjectJournal journal(ObjectJournal::pathFor(team->laptop[0]));
    int version = kVersions;
    for (auto _ : st) {
        st.PauseTiming();
        // What a programming adds: its record.
        JournalRecord r = JournalRecord::stamped(JournalKind::Programming);
        r.state = state(500, version++ % 50);
        r.section = *ToCp1251(r.state.name);
        r.parent = journal.newestId(r.section);
        // The programming stores the object, then journals it.
        StoreObjectVersion(team->laptop[0], r.section, r.state);
        journal.append(r);
        st.ResumeTiming();
        const SyncReport report = SyncWithServer(team->laptop[0], team->uri);
        if (report.uploaded != 1)
            st.SkipWithError("the record did not go up");
    }
    // The others take it, so that each laptop is whole again.
    for (int l = 1; l < kLaptops; ++l)
        SyncWithServer(team->laptop[l], team->uri);
}
BENCHMARK(BM_OneRecordUp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstSync(benchmark::State &st)
{
    if (!setUp()) {
        st.SkipWithError("no team server");
        return;
    }
    for (auto _ : st) {
        st.PauseTiming();
        const QString db = laptopDb(team->dir.path() + QStringLiteral("/new%1").arg(++team->fresh));
        st.ResumeTiming();
        const SyncReport r = SyncWithServer(db, team->uri);
        st.counters["records"] = r.downloaded;
        st.counters["objects"] = r.objectsUpdated;
        st.PauseTiming();
        QDir(QFileInfo(db).absolutePath()).removeRecursively();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WindowStall(benchmark::State &st)
{
    if (!setUp()) {
        st.SkipWithError("no team server");
        return;
    }
    for (auto _ : st) {
        st.PauseTiming();
        const QString db = laptopDb(team->dir.path() + QStringLiteral("/new%1").arg(++team->fresh));
        SyncState::update(db, [](SyncState &s) { s.server = team->uri; });
        st.ResumeTiming();
        BackgroundSync sync(db);
        QEventLoop loop;
        QObject::connect(&sync, &BackgroundSync::finished, &loop, &QEventLoop::quit);
        QElapsedTimer gap;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.nsecsElapsed()); gap.restart(); });
        sync.request();
        gap.start();
        tick.start();
        loop.exec();
        tick.stop();
        st.counters["stall_ms"] = double(longest) / 1e6;
        st.counters["records"] = sync.lastReport().downloaded;
        st.PauseTiming();
        QDir(QFileInfo(db).absolutePath()).removeRecursively();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_WindowStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The check of one downloaded record's values: its JSON read and every
// value checked, as each record that comes down is (an object with 16 keys).
void BM_CheckOneRecord(benchmark::State &st)
{
    const QByteArray payload = QJsonDocument(ObjectToJson(state(4321, 7))).toJson(QJsonDocument::Compact);
    for (auto _ : st) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
        JsonRefusal refusal;
        const std::optional<ObjectState> s = ObjectFromJson(doc.object(), QString(), &refusal);
        if (!s)
            st.SkipWithError("refused");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_CheckOneRecord)->Unit(benchmark::kMicrosecond);

void BM_MainWindowStall(benchmark::State &st)
{
    if (!setUp()) {
        st.SkipWithError("no team server");
        return;
    }
    for (auto _ : st) {
        st.PauseTiming();
        QTemporaryDir dir;
        const QString db = laptopDb(dir.path());
        testing::VirtualClock clock;
        testing::SimulatedPanel panel(clock);
        auto main = std::make_unique<MainWindow>(clock, [&panel] { return panel.makePort(); }, dir.path() + QLatin1Char('/'));
        // The window started and shown first (no server yet: its first
        // paint is not the sync's), then the server set and a sync asked.
        main->start();
        {
            QEventLoop settle;
            QTimer::singleShot(500, &settle, &QEventLoop::quit);
            settle.exec();
        }
        SyncState::update(db, [](SyncState &s) { s.server = team->uri; });
        st.ResumeTiming();
        QEventLoop loop;
        // After the window's own handler: the list is in the window then.
        QObject::connect(&main->teamSync(), &BackgroundSync::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QElapsedTimer gap;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.nsecsElapsed()); gap.restart(); });
        gap.start();
        tick.start();
        main->teamSync().request();
        loop.exec();
        longest = std::max(longest, gap.nsecsElapsed());   // the handler's own turn
        tick.stop();
        st.counters["stall_ms"] = double(longest) / 1e6;
        st.counters["listed"] = main->window().objName()->count();
        st.PauseTiming();
        main.reset();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_MainWindowStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The team is set up by the first benchmark that needs it.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete team;
    return 0;
}
