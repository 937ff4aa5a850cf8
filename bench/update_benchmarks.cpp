// A whole update (Start pressed on a drive that fits: classification, gates, parameter
// area, 8 bank writes, commit, completion wait, 2,048 read-back commands) with the
// headless window: host CPU time on the virtual clock, and wall time on the real clock
// with the drive answering at its pace.
#include "bench_results.h"
#include "bench_rig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace huzo::bench {
namespace {

void CheckRun(benchmark::State& state, const UpdateRig& rig) {
    if (!rig.Verified()) state.SkipWithError("the update did not end with \"Firmware Verify ok!!\"");
    else if (rig.ReadBackCommands() != 2048) state.SkipWithError("the read-back was not 2,048 commands");
}

// Virtual clock: every designed wait passes at once, so the time measured is the
// program's own work and the simulated drive's.
void UpdateOnVirtualClock(benchmark::State& state, bool nt) {
    RigOptions options;
    options.nt = nt;
    double designedMs = 0;
    int commands = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            ui::HeadlessWindow window;
            auto rig = std::make_unique<UpdateRig>(window, options);
            state.ResumeTiming();
            rig->PressStart();
            state.PauseTiming();
            CheckRun(state, *rig);
            designedMs = static_cast<double>(rig->platform.SleptMs());
            commands = rig->Commands();
        }
        state.ResumeTiming();
    }
    state.counters["commands"] = commands;
    state.counters["designed_waits_s"] = designedMs / 1000.0;
}

BENCHMARK_CAPTURE(UpdateOnVirtualClock, NtWriter, true)
    ->Name("Update/VirtualClock/SgIo_Writer")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UpdateOnVirtualClock, AspiWriter, false)
    ->Name("Update/VirtualClock/Aspi_Writer")
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Real clock: the designed waits really pass and every command lasts DrivePaceUs. The
// NT family's waits are the shortest (3 s after the commit on every class); the writer's
// busy spell after the commit adds two 1-second polls. The floor is what the update cannot
// go below: the sum of the sleeps it asked for plus the drive's time.
void UpdateOnRealClock(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    RigOptions options;
    options.nt = true;
    options.realTime = true;
    for (auto _ : state) {
        state.PauseTiming();
        ui::HeadlessWindow window;
        auto rig = std::make_unique<UpdateRig>(window, options);
        rig->device.mode = DeviceMode::Paced;
        // Commands on the command thread, as the program's window runs them.
        if (!rig->platform.StartCommandThread()) state.SkipWithError("no command thread");
        UiGapMeter gaps(rig->platform);
        state.ResumeTiming();
        const auto start = Clock::now();
        gaps.Begin();
        rig->PressStart();
        gaps.End();
        const double wallS = std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        CheckRun(state, *rig);
        state.counters["ui_gap_ms"] = gaps.LongestMs();
        state.counters["ui_gap_fixed_waits_ms"] = gaps.LongestInFixedWaitsMs();
        state.counters["passes"] = static_cast<double>(gaps.Passes());
        Figures().uiGapMs[0] = gaps.LongestMs();
        Figures().uiGapInFixedWaitsMs[0] = gaps.LongestInFixedWaitsMs();
        const double waitsS = static_cast<double>(rig->platform.SleptMs()) / 1000.0;
        const double driveS = static_cast<double>(rig->device.PacedUs()) / 1e6;
        const double ratio = wallS / (waitsS + driveS);
        // Where the time beyond the floor went: the wake-up delays of the sleeps and of the
        // paced drive, and what is left, the program's own work.
        const double sleptS = std::chrono::duration<double>(rig->platform.Slept()).count();
        const double driveActualS = std::chrono::duration<double>(rig->device.PacedActual()).count();
        state.counters["late_waits_s"] = sleptS - waitsS;
        state.counters["late_drive_s"] = driveActualS - driveS;
        state.counters["wake_delays_s"] = std::chrono::duration<double>(rig->device.WakeUpDelay()).count();
        state.counters["host_s"] = wallS - sleptS - driveActualS;
        state.counters["wall_s"] = wallS;
        state.counters["designed_waits_s"] = waitsS;
        state.counters["drive_s"] = driveS;
        state.counters["commands"] = static_cast<double>(rig->device.PacedCommands());
        state.counters["wall/floor"] = ratio;
        Figures().updateWallOverFloor = ratio;
        rig.reset();
        state.ResumeTiming();
    }
}

// The ASPI back end on the real clock, for the time between message passes only: the
// writer (2 x 25 s after the commit, about 62 s in all), the drive answering each command
// after its pace.
void UiGapOnAspi(benchmark::State& state) {
    RigOptions options;
    options.nt = false;
    options.realTime = true;
    for (auto _ : state) {
        state.PauseTiming();
        ui::HeadlessWindow window;
        auto rig = std::make_unique<UpdateRig>(window, options);
        rig->platform.PaceAspi();
        UiGapMeter gaps(rig->platform);
        state.ResumeTiming();
        gaps.Begin();
        rig->PressStart();
        gaps.End();
        state.PauseTiming();
        CheckRun(state, *rig);
        if (!rig->Verified()) {
            std::fprintf(stderr, "ASPI update ended with: %s\n",
                         window.log.empty() ? "(no log)" : window.log.back().c_str());
            break;
        }
        state.counters["ui_gap_ms"] = gaps.LongestMs();
        state.counters["ui_gap_fixed_waits_ms"] = gaps.LongestInFixedWaitsMs();
        state.counters["passes"] = static_cast<double>(gaps.Passes());
        state.counters["drive_s"] = static_cast<double>(rig->platform.AspiPacedUs()) / 1e6;
        state.counters["paced_commands"] = static_cast<double>(rig->platform.AspiPacedCommands());
        state.counters["commands"] = static_cast<double>(rig->Commands());
        Figures().uiGapMs[1] = gaps.LongestMs();
        Figures().uiGapInFixedWaitsMs[1] = gaps.LongestInFixedWaitsMs();
        rig.reset();
        state.ResumeTiming();
    }
}

}  // namespace huzo::bench
