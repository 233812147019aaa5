// The object database on a large file: 10,000 objects, about 550,000 lines.
// Each operation runs beside a baseline that only moves the same file's bytes
// with plain POSIX file I/O, in the same run, so the ratio is what counts.

#include "bench/common/LargeDatabase.h"
#include "ui/FormDatabase.h"

#include <benchmark/benchmark.h>

using namespace lavron3;

namespace {

using namespace benchdb;

void setCounters(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * database().bytes);
}

// ---- LoadObjectList ------------------------------------------------------------

void BM_Baseline_Read(benchmark::State &state)
{
    const Database &db = database();
    for (auto _ : state)
        benchmark::DoNotOptimize(readAllPlain(db.path));
    setCounters(state);
}

void BM_LoadObjectList(benchmark::State &state)
{
    const Database &db = database();
    FormState f;
    for (auto _ : state) {
        f.settings.setObjectList({});
        LoadObjectList(f, db.path);
    }
    if (f.settings.objectList().size() != kObjects)
        state.SkipWithError("wrong number of objects listed");
    setCounters(state);
}

// Every call lists a file other than the one before, as after the save of a
// new object: the names are collated afresh.
void BM_LoadObjectList_Changed(benchmark::State &state)
{
    const Database &db = database();
    FormState f;
    bool other = false;
    for (auto _ : state) {
        LoadObjectList(f, other ? db.otherPath : db.path);
        other = !other;
    }
    setCounters(state);
}

// ---- SaveObject ------------------------------------------------------------------

// Reads the file and writes its bytes back, as the save does (new file).
void BM_Baseline_ReadWrite(benchmark::State &state)
{
    const Database &db = database();
    for (auto _ : state)
        writeAllPlain(db.copyPath, readAllPlain(db.path), false);
    setCounters(state);
}

// The same with the fsync that a safe replacement of the file needs.
void BM_Baseline_ReadWriteSync(benchmark::State &state)
{
    const Database &db = database();
    for (auto _ : state)
        writeAllPlain(db.copyPath, readAllPlain(db.path), true);
    setCounters(state);
}

void BM_SaveObject(benchmark::State &state)
{
    const Database &db = database();
    FormState f;
    f.settings.selectStartEvents();
    f.settings.setObjName(db.middleName);
    int n = 0;
    for (auto _ : state) {
        f.settings.setValue(Spin::SirenTime, 100 + (n++ % 2));  // the file really changes
        SaveObject(f, db.path);
    }
    if (f.settings.objectList().size() != kObjects)
        state.SkipWithError("the save added an object");
    setCounters(state);
}

// ---- RestoreClick ------------------------------------------------------------------

void BM_RestoreClick(benchmark::State &state)
{
    const Database &db = database();
    FormState f;
    f.settings.selectStartEvents();
    f.settings.setObjName(db.middleName);
    for (auto _ : state)
        RestoreClick(f, db.path);
    setCounters(state);
}

} // namespace

BENCHMARK(BM_Baseline_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadObjectList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadObjectList_Changed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_ReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_ReadWriteSync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveObject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestoreClick)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
