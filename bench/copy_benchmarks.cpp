// The copy of a drive's firmware (the window's copy before an update, huzoflash --backup):
// the read of every bank in 256-byte pieces and the package file written whole, on the
// real clock with the drive answering at its pace and the commands on the command thread,
// as the window runs it. Wall time against the drive's time for the reads, and the longest
// time the window went without a message pass.
#include "bench_results.h"
#include "bench_rig.h"
#include "package/package.h"
#include "platform/file_access.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace huzo::bench {

void CopyOnRealClock(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    RigOptions options;
    options.nt = true;
    options.realTime = true;
    const std::string file =
        (std::filesystem::temp_directory_path() / ("huzoflash-bench-copy-" + std::to_string(::getpid()) + ".pkg"))
            .string();
    for (auto _ : state) {
        state.PauseTiming();
        ui::HeadlessWindow window;
        auto rig = std::make_unique<UpdateRig>(window, options);
        rig->device.mode = DeviceMode::Paced;
        if (!rig->platform.StartCommandThread()) state.SkipWithError("no command thread");
        UiGapMeter gaps(rig->platform);
        const int commandsBefore = rig->Commands();
        state.ResumeTiming();
        const auto start = Clock::now();
        gaps.Begin();
        const bool copied = rig->form->CopyFirmwareOnly(file);
        gaps.End();
        const double wallS = std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        if (!copied) state.SkipWithError(("no copy: " + rig->form->copyFailure).c_str());
        const double driveS = static_cast<double>(rig->device.PacedUs()) / 1e6;
        const double ratio = wallS / driveS;
        state.counters["wall_s"] = wallS;
        state.counters["drive_s"] = driveS;
        state.counters["wall/drive"] = ratio;
        // Where the time beyond the drive's went: the paced calls ending late (the machine's
        // wake-up delays), and the rest, the program's own work and the file's write
        // (file_s below tells the write's share).
        const double driveActualS = std::chrono::duration<double>(rig->device.PacedActual()).count();
        state.counters["late_drive_s"] = driveActualS - driveS;
        state.counters["host_s"] = wallS - driveActualS;
        state.counters["commands"] = static_cast<double>(rig->Commands() - commandsBefore);
        // The file's share of host_s: the same write (a package's size, flushed to the
        // disk, renamed into place) alone, at once after the copy, to the same folder.
        const std::vector<std::uint8_t> bytes(PackageSlotSize, 0x5a);
        std::string why;
        const auto fileStart = Clock::now();
        if (!WriteFileWhole(file + ".alone", bytes.data(), bytes.size(), why)) state.SkipWithError(why.c_str());
        state.counters["file_s"] = std::chrono::duration<double>(Clock::now() - fileStart).count();
        std::remove((file + ".alone").c_str());
        state.counters["ui_gap_ms"] = gaps.LongestMs();
        state.counters["passes"] = static_cast<double>(gaps.Passes());
        Figures().copyWallOverDrive = ratio;
        Figures().copyUiGapMs = gaps.LongestMs();
        rig.reset();
        std::remove(file.c_str());
        state.ResumeTiming();
    }
}

}  // namespace huzo::bench
