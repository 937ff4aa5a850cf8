// Host cost of one command through ExecuteCommand on each back end that runs here, and
// the heap allocations it makes.
#include "allocation_counter.h"
#include "bench_rig.h"

#include <benchmark/benchmark.h>

namespace huzo::bench {
namespace {

struct CommandShape {
    CommandBlock block;
    std::uint32_t length;
    std::uint8_t direction;
};

// ReadFlash38 of bank 0 at address 0 (256 bytes in) and WriteFlash mode 5 of bank 0 with
// 0xFFFE bytes (out), as the command set builds them.
const CommandShape Read256{{{0x5A, 0x00, 0x38, 0x48, 0x55, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
                           256, DirIn};
const CommandShape Write65534{{{0x5A, 0x00, 0x38, 0x48, 0x55, 0xA0, 0x05, 0x00, 0xFF, 0xFE, 0x00, 0x00}},
                              0xFFFE, DirOut};

enum class Path { SgIoSimulatedDrive, SgIoTrivialCall, AspiImmediate, AspiDeferred };

void RunCommands(benchmark::State& state, Path path, const CommandShape& shape) {
    RigOptions options;
    options.nt = path == Path::SgIoSimulatedDrive || path == Path::SgIoTrivialCall;
    ui::HeadlessWindow window;
    UpdateRig rig(window, options);
    if (path == Path::SgIoTrivialCall) rig.device.mode = DeviceMode::Trivial;
    if (path == Path::AspiDeferred) rig.platform.SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
    static std::uint8_t buffer[65536];
    TAtapi& atapi = *rig.atapi;

    // One command outside the count, so that nothing done once (a first trace entry, a
    // first wait record) is charged to the loop.
    atapi.ExecuteCommand(shape.block, buffer, shape.length, shape.direction);
    rig.drive.ClearTrace();

    const std::uint64_t allocationsBefore = Allocations();
    const int eventsBefore = rig.platform.EventsCreated();
    long commands = 0;
    long failed = 0;
    for (auto _ : state) {
        // The drive's trace keeps its room when cleared: no allocation, bounded memory.
        if ((++commands & 1023) == 0) rig.drive.ClearTrace();
        if (atapi.ExecuteCommand(shape.block, buffer, shape.length, shape.direction) != 1) ++failed;
    }
    const double n = static_cast<double>(commands);
    state.counters["allocs/cmd"] = static_cast<double>(Allocations() - allocationsBefore) / n;
    state.counters["events/cmd"] = (rig.platform.EventsCreated() - eventsBefore) / n;
    state.counters["open_events"] = rig.platform.EventsOpen();
    if (failed != 0) state.SkipWithError("a command did not end with status 1");
}

void Register(const char* name, Path path) {
    const std::string base = std::string("Command/") + name;
    benchmark::RegisterBenchmark((base + "/Read256").c_str(),
                                 [path](benchmark::State& s) { RunCommands(s, path, Read256); });
    benchmark::RegisterBenchmark((base + "/Write65534").c_str(),
                                 [path](benchmark::State& s) { RunCommands(s, path, Write65534); });
}

[[maybe_unused]] const int registered = [] {
    Register("SgIo_SimulatedDrive", Path::SgIoSimulatedDrive);
    Register("SgIo_TrivialCall", Path::SgIoTrivialCall);
    Register("Aspi_SimulatedLayer", Path::AspiImmediate);
    Register("Aspi_SimulatedLayer_Deferred", Path::AspiDeferred);
    return 0;
}();

}  // namespace
}  // namespace huzo::bench
