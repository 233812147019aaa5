// lavron3-cli's database verbs on the 10,000-object database: keys, objects
// and show, each run as the program runs it (RunCli, output into memory),
// beside reading the file once with plain POSIX I/O, in the same run.
//
// A command-line process collates the object names afresh every time, so
// `objects` and `keys` alternate between two files that differ by one
// object: the list the library may keep from the call before never applies.

#include "bench/common/LargeDatabase.h"
#include "cli/Cli.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace lavron3;

namespace {

using namespace benchdb;

void setCounters(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * database().bytes);
}

int runCli(const QStringList &args, QString *out)
{
    out->clear();
    QString err;
    QTextStream o(out);
    QTextStream e(&err);
    cli::CliEnv env;
    env.out = &o;
    env.err = &e;
    const int code = cli::RunCli(args, env);
    o.flush();
    return code;
}

void BM_Baseline_Read(benchmark::State &state)
{
    const Database &db = database();
    for (auto _ : state)
        benchmark::DoNotOptimize(readAllPlain(db.path));
    setCounters(state);
}

void BM_Cli_Objects(benchmark::State &state)
{
    const Database &db = database();
    QString out;
    bool other = false;
    for (auto _ : state) {
        if (runCli({QStringLiteral("objects"), QStringLiteral("--db"), other ? db.otherPath : db.path}, &out) != 0)
            state.SkipWithError("objects failed");
        other = !other;
    }
    if (out.count(QLatin1Char('\n')) < kObjects)
        state.SkipWithError("not every object listed");
    setCounters(state);
}

void BM_Cli_Keys(benchmark::State &state)
{
    const Database &db = database();
    QString out;
    bool other = false;
    for (auto _ : state) {
        if (runCli({QStringLiteral("keys"), QStringLiteral("--db"), other ? db.otherPath : db.path}, &out) != 0)
            state.SkipWithError("keys failed");
        other = !other;
    }
    if (out.isEmpty())
        state.SkipWithError("no key listed");
    setCounters(state);
}

void BM_Cli_KeysFind(benchmark::State &state)
{
    const Database &db = database();
    QString out;
    bool other = false;
    for (auto _ : state) {
        runCli({QStringLiteral("keys"), QStringLiteral("--find"), QStringLiteral("00 00 00 00 00 00 00"),
                QStringLiteral("--db"), other ? db.otherPath : db.path}, &out);
        other = !other;
    }
    setCounters(state);
}

void BM_Cli_Show(benchmark::State &state)
{
    const Database &db = database();
    QString out;
    for (auto _ : state)
        if (runCli({QStringLiteral("show"), db.middleName, QStringLiteral("--db"), db.path}, &out) != 0)
            state.SkipWithError("show failed");
    setCounters(state);
}

} // namespace

BENCHMARK(BM_Baseline_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli_Objects)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli_Keys)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli_KeysFind)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli_Show)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
