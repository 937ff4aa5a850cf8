// The simulated WNASPI32.DLL: the simulated ASPI layer over simulated drives, built as the
// library the program loads on the older Windows family, for tests under Wine.
//
// It takes everything from the environment, read when it is first called:
//   HUZOFLASH_SIM_DRIVES      the drives, in huzoflash-sim's --drive syntax, ';' between
//                             drives ("default;class=dvdrom,busy=1"); drive k sits at
//                             adapter 0, target k, lun 0
//   HUZOFLASH_SIM_PACKAGE     a package file whose identity and vendor code the drives
//                             take for the keys they leave out (a Windows path)
//   HUZOFLASH_SIM_FAULTS      optional faults in --fault syntax, ';' between them
//   HUZOFLASH_SIM_COMPLETION  "deferred" (default): execute requests complete on a thread
//                             of the layer and set their event; "immediate": before
//                             SendASPI32Command returns
//   HUZOFLASH_SIM_TRACE       optional file that receives every command, one line each
// A setting it cannot use is reported on standard error, and the layer then reports no
// host adapter.
#include "platform/printable_text.h"
#include "platform/win32/windows_api.h"
#include "sim/sim_aspi_layer.h"
#include "sim/win32/sim_drive_set.h"
#include "sim/win32/threaded_aspi_layer.h"

#include <cstdio>
#include <string>

namespace {

using namespace huzo::sim;

// From the process environment itself (what the shell gave Wine, or what a test set with
// SetEnvironmentVariable), not from a C runtime's copy of it.
std::string Environment(const char* name) {
    char value[4096];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value) return "";
    return std::string(value, length);
}

struct SimulatedLayer {
    bool usable = false;
    SimDriveSet drives;
    SimAspiLayer layer;
    ThreadedAspiLayer* threaded = nullptr;
    std::FILE* trace = nullptr;
    std::vector<std::size_t> traced;

    // Writes the commands the drives ran since the last call (one drive at a time runs a
    // command, and this runs between requests, so drive order is time order).
    void FlushTrace() {
        if (trace == nullptr) return;
        for (std::size_t i = 0; i < drives.Drives().size(); ++i) {
            const auto& entries = drives.Drives()[i]->Trace();
            for (; traced[i] < entries.size(); ++traced[i])
                std::fprintf(trace, "%u %s\n", static_cast<unsigned>(i), TraceLine(entries[traced[i]]).c_str());
        }
        std::fflush(trace);
    }
};

SimulatedLayer* Create() {
    // The layer lives until the process ends: it owns a thread, which must not be stopped
    // from inside the unloading of the library, so the library stays loaded.
    HMODULE self = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCSTR>(&Create), &self);
    auto* sim = new SimulatedLayer;
    std::string error;
    if (!sim->drives.Build(Environment("HUZOFLASH_SIM_DRIVES"), Environment("HUZOFLASH_SIM_FAULTS"),
                           Environment("HUZOFLASH_SIM_PACKAGE"), error)) {
        std::fprintf(stderr, "wnaspi32 (simulated): %s\n", huzo::PrintableLine(error).c_str());
        return sim;
    }
    int target = 0;
    for (auto& drive : sim->drives.Drives())
        sim->layer.AddDrive(*drive, 0, static_cast<std::uint8_t>(target++), 0);
    sim->traced.assign(sim->drives.Drives().size(), 0);
    const std::string completion = Environment("HUZOFLASH_SIM_COMPLETION");
    if (!completion.empty() && completion != "deferred" && completion != "immediate") {
        std::fprintf(stderr, "wnaspi32 (simulated): HUZOFLASH_SIM_COMPLETION is deferred or immediate\n");
        return sim;
    }
    const std::string tracePath = Environment("HUZOFLASH_SIM_TRACE");
    if (!tracePath.empty()) sim->trace = std::fopen(tracePath.c_str(), "w");
    sim->threaded = new ThreadedAspiLayer(sim->layer, completion != "immediate");
    sim->usable = true;
    return sim;
}

SimulatedLayer& Layer() {
    static SimulatedLayer* sim = Create();
    return *sim;
}

}  // namespace

extern "C" DWORD __cdecl GetASPI32SupportInfo(void) {
    SimulatedLayer& sim = Layer();
    if (!sim.usable) return static_cast<DWORD>(SS_NO_ADAPTERS) << 8;
    return sim.threaded->GetSupportInfo();
}

extern "C" DWORD __cdecl SendASPI32Command(void* srb) {
    SimulatedLayer& sim = Layer();
    if (!sim.usable) {
        if (srb != nullptr) static_cast<unsigned char*>(srb)[1] = SS_NO_ADAPTERS;
        return SS_NO_ADAPTERS;
    }
    sim.threaded->WithLayer([&](SimAspiLayer&) { sim.FlushTrace(); });
    return sim.threaded->SendCommand(srb);
}
