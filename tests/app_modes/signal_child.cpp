// A child process for the signal tests: huzoflash --unattended's own flow (RunProgramMode,
// then the held signal acted on, as main_linux.cpp does) over a simulated drive, with the
// real POSIX signal hold under the simulated platform. It stops before one chosen command,
// says so on the notify descriptor and waits on the go descriptor, so that the test sends
// its signal (or closes the output) at exactly that point. Before acting on a held signal it
// writes what the drive and the platform were left with to standard error.
//
// With a data folder, the update is the unattended mode's whole one: a copy before the first
// write and the history in that folder (the journal's tests kill it there).
//
// usage: huzo_signal_child area|bank3|commit|wait NOTIFY_FD GO_FD [LOG|- [DATA_FOLDER]]
#include "app/modes/program_modes.h"
#include "app/modes/program_options.h"
#include "platform/posix/signal_hold.h"
#include "sim/drive_defaults.h"
#include "sim/drive_spec.h"
#include "sim/sim_platform.h"

#include <scsi/sg.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The simulated platform with the real signal hold in place of its no-op.
class SignalHoldingPlatform : public huzo::sim::SimPlatform {
public:
    void HoldProcessEnd() override {
        ++holds;
        hold.Take();
    }
    void ReleaseProcessEnd() override {
        if (hold.Holding()) ++releases;
        hold.Release();
    }
    const char* HeldEndRequest(int index) override { return huzo::SignalHold::HeldName(index); }
    void ActOnHeldEndRequest() override { huzo::SignalHold::ActOn(); }

    huzo::SignalHold hold;
    int holds = 0;
    int releases = 0;
};

struct StopPoint {
    std::string where;
    huzo::sim::SimulatedDrive* drive = nullptr;
    huzo::DeviceCall next;
    int notifyFd = -1;
    int goFd = -1;
    bool stopped = false;
    int pollsAfterCommit = 0;
};

bool Reached(StopPoint& point, huzo::sim::Operation op) {
    using huzo::sim::Operation;
    const huzo::sim::SimulatedDrive& drive = *point.drive;
    if (point.where == "area") return op == Operation::WriteArea;
    // Banks 0, 1 and 2 are written: the next bank write is bank 3's.
    if (point.where == "bank3") return op == Operation::WriteFlash && drive.CommitCount() == 0 && drive.BankWriteCount() == 3;
    if (point.where == "commit") return drive.CommitCount() == 1;
    if (point.where == "wait") {
        // The second readiness poll after the commit, while the drive is still busy.
        if (drive.CommitCount() == 1 && op == Operation::TestUnitReady) return ++point.pollsAfterCommit == 2;
    }
    return false;
}

int StoppingSgIo(void* context, int fd, void* header, int* error) {
    auto& point = *static_cast<StopPoint*>(context);
    const auto* request = static_cast<const sg_io_hdr*>(header);
    std::uint8_t cdb[12] = {};
    std::memcpy(cdb, request->cmdp, request->cmd_len < 12 ? request->cmd_len : 12);
    if (!point.stopped && Reached(point, huzo::sim::ClassifyCommand(cdb))) {
        point.stopped = true;
        char byte = 's';
        if (::write(point.notifyFd, &byte, 1) != 1) std::_Exit(90);
        if (::read(point.goFd, &byte, 1) != 1) std::_Exit(91);
    }
    return point.next.sgIo(point.next.context, fd, header, error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) return 2;
    // No core file from SIGQUIT.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    auto platform = std::make_unique<SignalHoldingPlatform>();
    const huzo::PackageSlots slots = huzo::EmbeddedPackageSlots();
    huzo::sim::DriveSpec spec;
    std::string failure;
    if (!huzo::sim::ParseDriveSpec("area-state=differs", spec, failure)) return 2;
    auto drive = huzo::sim::MakeDrive(spec, huzo::sim::FactsOf(slots), slots, failure);
    if (!drive) return 2;
    platform->AddDrive(*drive);
    platform->SetDriveHold(0, huzo::PlatformServices::DriveHoldResult::Held);
    platform->SetPollingPausable(true);

    StopPoint point{argv[1], drive.get(), platform->DeviceCallHook(), std::atoi(argv[2]), std::atoi(argv[3])};
    huzo::ProgramOptions options;
    std::string out, error;
    // The history is written before the first write: without a folder of the test's, one of
    // the child's own, removed before it ends.
    // The drive reports the firmware's own revision: the update is asked for all the same.
    std::vector<std::string> arguments{"--unattended", "--no-backup", "--reinstall"};
    if (argc >= 5 && std::string(argv[4]) != "-") arguments.insert(arguments.end(), {"--log", argv[4]});
    std::string ownFolder;
    if (argc >= 6) {
        platform->SetDataFolder(argv[5]);
        arguments.erase(arguments.begin() + 1);  // the whole update: a copy first
    } else {
        char pattern[] = "/tmp/huzo-signal-child-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return 2;
        ownFolder = pattern;
        platform->SetDataFolder(ownFolder + "/");
    }
    if (huzo::ParseProgramArguments(arguments, options, out, error) >= 0) return 2;
    huzo::ModeEnvironment environment{*platform, {StoppingSgIo, &point}, slots, stdout};
    const int status = huzo::RunProgramMode(options, environment);

    std::fprintf(stderr, "stopped %d commits %d flash-reads-after-commit %d holds %d releases %d held %d "
                         "drive-held %d polling-paused %d shutdown-blocked %d\n",
                 point.stopped ? 1 : 0, drive->CommitCount(), drive->Occurrences(huzo::sim::Operation::ReadFlash32) +
                     drive->Occurrences(huzo::sim::Operation::ReadFlash38),
                 platform->holds, platform->releases, platform->hold.Holding() ? 1 : 0,
                 platform->DriveHeld() ? 1 : 0, platform->PollingPaused() ? 1 : 0,
                 platform->ShutdownBlocked() ? 1 : 0);
    std::fflush(stderr);
    if (!ownFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(ownFolder, ignored);
    }
    platform->ActOnHeldEndRequest();
    return status;
}
