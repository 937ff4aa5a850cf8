// huzoflash-bench: what an update costs the host beside the drive's time and the designed
// waits. Google Benchmark's flags apply (--benchmark_filter=..., --benchmark_format=json,
// ...); --no-real-clock leaves out the real-clock update (about 18 s). The Qt window always
// runs on the offscreen platform. The closing lines give the two ratios of this run and,
// per back end, the longest time the window went without a message pass over an update;
// then the same two figures for the copy of a drive's firmware.
#include "bench_results.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace huzo::bench {

FinalFigures& Figures() {
    static FinalFigures figures;
    return figures;
}

void RegisterQtBenchmarks();
void UpdateOnRealClock(benchmark::State& state);
void UiGapOnAspi(benchmark::State& state);
void CopyOnRealClock(benchmark::State& state);

}  // namespace huzo::bench

namespace {

void PrintFigure(const char* text, double value, int decimals) {
    if (value < 0) std::cout << text << ": not measured\n";
    else std::printf("%s: %.*f\n", text, decimals, value);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Never a window on a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    bool realClock = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-real-clock") == 0) realClock = false;
        else argv[kept++] = argv[i];
    }
    argc = kept;

    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    huzo::bench::RegisterQtBenchmarks();
    if (realClock) {
        benchmark::RegisterBenchmark("Update/RealClock/SgIo_Writer_Paced", huzo::bench::UpdateOnRealClock)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("Copy/RealClock/SgIo_Writer_Paced", huzo::bench::CopyOnRealClock)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("Update/RealClock/Aspi_Writer_Paced_UiGap", huzo::bench::UiGapOnAspi)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout.flush();

    const huzo::bench::FinalFigures& figures = huzo::bench::Figures();
    PrintFigure("update wall/floor ratio", figures.updateWallOverFloor, 4);
    PrintFigure("marker scan/literal loop ratio", figures.markerScanOverLiteral, 3);
    // The window's liveliness over a whole update, per back end.
    const char* backEnds[2] = {"SG_IO", "ASPI"};
    for (int b = 0; b < 2; ++b) {
        if (figures.uiGapMs[b] < 0) {
            std::printf("longest UI gap over an update: not measured (%s back end)\n", backEnds[b]);
            continue;
        }
        std::printf("longest UI gap over an update: %.0f ms (%s back end; within the kept-alive waits: %.1f ms)\n",
                    figures.uiGapMs[b], backEnds[b], figures.uiGapInFixedWaitsMs[b]);
    }
    // The copy of the drive's firmware before an update, on the SG_IO back end.
    PrintFigure("copy wall/drive ratio", figures.copyWallOverDrive, 4);
    if (figures.copyUiGapMs < 0) std::printf("longest UI gap over a copy: not measured\n");
    else std::printf("longest UI gap over a copy: %.0f ms (SG_IO back end)\n", figures.copyUiGapMs);
    return 0;
}
