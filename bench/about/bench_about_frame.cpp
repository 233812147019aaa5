// One 580 x 450 frame of the about screen's pattern, against a plain memset
// of the same buffer in the same run.
#include "about/AboutFrame.h"
#include "about/Plasma.h"
#include "about/TFastDIB.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstring>

using namespace lavron3;

namespace {

constexpr int kWidth = 580;
constexpr int kHeight = 450;

void BM_Memset(benchmark::State &state)
{
    TFastDIB dib;
    dib.Allocate(kWidth, kHeight, 24);
    const std::size_t size = std::size_t(dib.Stride()) * std::size_t(dib.RowCount());
    int value = 0;
    for (auto _ : state) {
        std::memset(dib.Pixels(), value++ & 0xFF, size);
        benchmark::DoNotOptimize(dib.Pixels());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}
BENCHMARK(BM_Memset)->Unit(benchmark::kMicrosecond);

void BM_PlasmaFill(benchmark::State &state)
{
    TFastDIB dib;
    dib.Allocate(kWidth, kHeight, 24);
    const PlasmaTables tables = BuildPlasmaTables();
    PlasmaPhases phases;
    for (auto _ : state) {
        phases.advance();
        FillPlasma(dib, tables, phases);
        benchmark::DoNotOptimize(dib.Pixels());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * dib.Stride() * dib.RowCount());
}
BENCHMARK(BM_PlasmaFill)->Unit(benchmark::kMicrosecond);

// The whole frame as the window gets it: pattern plus the six texts.
void BM_ComposeFrame(benchmark::State &state)
{
    TFastDIB dib;
    dib.Allocate(kWidth, kHeight, 24);
    dib.UseTransparentText(true);
    const PlasmaTables tables = BuildPlasmaTables();
    PlasmaPhases phases;
    for (auto _ : state) {
        phases.advance();
        ComposeAboutFrame(dib, tables, phases);
        benchmark::DoNotOptimize(dib.Pixels());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Fonts need a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
