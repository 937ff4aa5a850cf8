#include "app/runner/runner.h"

#include "app/exit_status.h"
#include "app/modes/headless_session.h"
#include "app/records/record_gate.h"
#include "app/window/registry_key_path.h"
#include "package/bank_scrambler.h"
#include "package/firmware_identity.h"
#include "platform/printable_text.h"
#include "sim/drive_defaults.h"
#include "sim/drive_state.h"
#include "sim/sg_io_adapter.h"
#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace huzo::runner {

namespace {

std::string BlankFilled(const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

std::string FourHex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string Seconds(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03u", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned>(ms % 1000));
    std::string seconds = text;
    while (seconds.back() == '0') seconds.pop_back();
    if (seconds.back() == '.') seconds.pop_back();
    return seconds;
}

class Run;
Run* activeRun = nullptr;  // for the ASPI entry point, which takes no context

// The simulated platform, with the restart request shown as a line.
class RunnerPlatform : public sim::SimPlatform {
public:
    RunnerPlatform(const sim::SimPlatformOptions& options, Run& run) : SimPlatform(options), run_(run) {}
    void RequestRestart() override;

private:
    Run& run_;
};

class Run {
public:
    Run(const RunnerOptions& options, PackageSlots slots, std::FILE* out)
        : options_(options), slots_(slots), out_(out),
          platform_(PlatformOptions(options), *this),
          sink_([this](const std::string& line) { Emit(line); }),
          dialogs_(sink_) {
        activeRun = this;
        // The device back end on Linux reports the system call's errno: access denied
        // gets the system's own text for it.
        platform_.SetErrorText(EACCES, std::strerror(EACCES));
    }
    ~Run() { activeRun = nullptr; }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int Execute();
    void Emit(const std::string& line);
    void FlushTrace();

private:
    static sim::SimPlatformOptions PlatformOptions(const RunnerOptions& options) {
        sim::SimPlatformOptions platform;
        platform.ntFamily = options.ntFamily;
        platform.realTime = options.realTime;
        return platform;
    }
    static int TracedSgIo(void* context, int fd, void* header, int* error) {
        Run& run = *static_cast<Run*>(context);
        const int result = sim::SimSgIo(&run.platform_, fd, header, error);
        run.FlushTrace();
        return result;
    }
    static std::uint32_t TracedAspiCommand(void* srb) {
        const std::uint32_t result = sim::SimSendASPI32Command(srb);
        if (activeRun) activeRun->FlushTrace();
        return result;
    }
    std::string InstanceKey(int drive) const;
    std::string SetUpDrives();
    void SetUpRegistry();
    void PrintClosingLines(const TForm1& form, int status);

    const RunnerOptions& options_;
    PackageSlots slots_;
    std::FILE* out_;
    // The drives outlive the platform that reaches them.
    std::vector<std::unique_ptr<sim::SimulatedDrive>> drives_;
    RunnerPlatform platform_;
    ui::EventSink sink_;
    ui::ScriptedDialogs dialogs_;
    CommandWatch watch_;
    std::vector<std::size_t> traced_;
};

void RunnerPlatform::RequestRestart() {
    SimPlatform::RequestRestart();
    run_.Emit("restart: requested");
}

void Run::Emit(const std::string& line) {
    FlushTrace();
    std::fputs(PrintableLine(line).c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

// Every command the drives received since the last call, as "cmd:" lines. Commands reach
// one drive at a time and this runs after each, so drive order is time order.
void Run::FlushTrace() {
    if (!options_.trace) return;
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        const std::vector<sim::TraceEntry>& trace = drives_[i]->Trace();
        while (traced_[i] < trace.size()) {
            const std::string line = "cmd: " + sim::TraceLine(trace[traced_[i]++]);
            std::fputs(line.c_str(), out_);
            std::fputc('\n', out_);
        }
    }
    std::fflush(out_);
}

std::string Run::SetUpDrives() {
    const sim::PackageFacts facts = sim::FactsOf(slots_);
    for (const sim::DriveSpec& spec : options_.drives) {
        std::string error;
        std::unique_ptr<sim::SimulatedDrive> drive = sim::MakeDrive(spec, facts, slots_, error);
        if (!drive) return error;
        if (spec.state && !sim::LoadDriveState(*drive, *spec.state, error)) return error;
        drives_.push_back(std::move(drive));
        traced_.push_back(0);
        platform_.AddDrive(*drives_.back());
    }
    for (const sim::FaultSpec& fault : options_.faults) {
        drives_[static_cast<std::size_t>(fault.drive)]->AddFault(fault.fault);
    }
    return {};
}

// Drive k's instance key: below its device key (named as the switch names it, from the
// INQUIRY texts the drive reports), instance "000k", so that drives sharing a device key
// keep instances of their own.
std::string Run::InstanceKey(int drive) const {
    const sim::DriveConfig& config = drives_[static_cast<std::size_t>(drive)]->Config();
    const std::string identification = BlankFilled(config.vendor, 8) + BlankFilled(config.product, 16);
    const std::string revision = BlankFilled(config.revision, 4);
    char path[DeviceKeyPathSize];
    BuildDeviceKeyPath(identification.c_str(), revision.c_str(), path, sizeof path);
    char instance[16];
    std::snprintf(instance, sizeof instance, "%04d", drive);
    return std::string(path) + "\\" + instance;
}

void Run::SetUpRegistry() {
    if (options_.ntFamily || options_.autoInsert == AutoInsertSetup::NoKey) return;
    sim::MemoryRegistry& registry = platform_.RegistryStore();
    for (int i = 0; i < static_cast<int>(drives_.size()); ++i) {
        const std::string key = InstanceKey(i);
        registry.SetString(key, "RevisionLevel",
                           BlankFilled(drives_[static_cast<std::size_t>(i)]->Config().revision, 4));
        if (options_.autoInsert == AutoInsertSetup::Zero) registry.SetBinary(key, "AutoInsertNotification", {0});
        if (options_.autoInsert == AutoInsertSetup::One) registry.SetBinary(key, "AutoInsertNotification", {1});
    }
}

void Run::PrintClosingLines(const TForm1& form, int status) {
    FlushTrace();
    // The sum the verification computes, over what each drive's flash holds.
    const ActiveHeader& header = form.package.header;
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        std::uint16_t sum = 0;
        const auto& flash = drives_[i]->Flash();
        for (int bank = 0; bank < header.BankCount && bank < 8; ++bank) {
            for (std::uint32_t k = 0; k < header.BankSize[bank]; ++k) {
                sum = static_cast<std::uint16_t>(sum + flash[static_cast<std::size_t>(bank)][k]);
            }
        }
        Emit("drive " + std::to_string(i) + ": flash-sum " + FourHex(sum));
    }
    if (!options_.ntFamily) {
        const sim::MemoryRegistry& registry = platform_.RegistryStore();
        for (int i = 0; i < static_cast<int>(drives_.size()); ++i) {
            const std::string instance = InstanceKey(i);
            if (!registry.KeyExists(instance.substr(0, instance.rfind('\\')))) continue;
            sim::RegistryValue value;
            std::string shown = "none";
            if (registry.GetValue(instance, "AutoInsertNotification", value) && !value.data.empty()) {
                shown = std::to_string(value.data[0]);
            }
            Emit("registry: AutoInsertNotification=" + shown);
        }
    }
    Emit("elapsed: " + Seconds(platform_.ElapsedMs()));
    Emit("exit: " + std::to_string(status));
}

int Run::Execute() {
    const std::string error = SetUpDrives();
    if (!error.empty()) {
        std::fprintf(stderr, "huzoflash-sim: %s\n", PrintableLine(error).c_str());
        return ExitBadUsage;
    }
    SetUpRegistry();
    dialogs_.answers = options_.answers;

    DeviceCall deviceCall;
    deviceCall.sgIo = &Run::TracedSgIo;
    deviceCall.context = this;
    // Drive access starts first, as in the program; the runner takes no single-instance
    // lock, so that runs can go side by side.
    // A copy without a Start goes through the recorder's gate: only reading commands leave.
    bool starts = false;
    for (const RunnerStep& step : options_.steps) starts = starts || step.kind == RunnerStep::Kind::Start;
    const bool copyAlone = options_.backupFile.has_value() && !starts;
    RecordGate readsOnly(watch_);
    TAtapi atapi(platform_, dialogs_, deviceCall, copyAlone ? static_cast<CommandObserver*>(&readsOnly) : &watch_);
    FlushTrace();
    if (atapi.SendASPI32Command != nullptr) atapi.SendASPI32Command = &Run::TracedAspiCommand;

    HeadlessSession session(atapi, platform_, dialogs_, sink_, slots_, watch_);
    if (options_.backupFile && starts) {
        // The first Start saves the copy where the window would, and refuses without one.
        TForm1::CopyRule& rule = session.Form().copyRule;
        rule.make = true;
        rule.file = *options_.backupFile;
        rule.askOnFailure = false;
        rule.firstStartOnly = true;
    }
    // The window is shown: it becomes active and paints (and closes here when start-up
    // said so). Without a Start, a run whose window stayed open ends with status 0.
    int status = session.StartUp();
    if (status == HeadlessSession::StillOpen) {
        status = ExitVerified;
        // Selections and Starts in command-line order: a selection applies to the Starts
        // that follow it. Each Start tells how it ended; the last one counts.
        for (const RunnerStep& step : options_.steps) {
            if (session.Window().closed) break;
            if (step.kind == RunnerStep::Kind::Start) {
                status = session.Start();
            } else if (step.item >= session.Window().DeviceListCount()) {
                // Starting on whichever drive happens to be selected instead would update a
                // drive nobody named.
                std::fprintf(stderr, "huzoflash-sim: --select %d: the list has %d items\n", step.item,
                             session.Window().DeviceListCount());
                status = ExitBadUsage;
                break;
            } else {
                session.Select(step.item);
            }
        }
        if (copyAlone && status == ExitVerified) status = session.Backup(*options_.backupFile);
        session.Exit();
    }
    // The drives' flash for the next run, where a state file was named.
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        const std::optional<std::string>& state = options_.drives[i].state;
        std::string failure;
        if (state && !sim::SaveDriveState(*drives_[i], *state, failure)) {
            std::fprintf(stderr, "huzoflash-sim: %s\n", PrintableLine(failure).c_str());
            status = ExitBadUsage;
        }
    }
    PrintClosingLines(session.Form(), status);
    return status;
}

}  // namespace

int RunSimulation(const RunnerOptions& options, PackageSlots slots, std::FILE* out) {
    Run run(options, slots, out);
    return run.Execute();
}

}  // namespace huzo::runner
