// What every benchmark here runs on: a package of eight full banks, the simulated drive
// under a replaceable SG_IO call (answering at once, answering nothing, or at a drive's
// pace), and a whole program (TAtapi and TForm1) over a window of the caller's choice.
#pragma once

#include "app/window/form1.h"
#include "platform/posix/command_thread.h"
#include "package_builder.h"
#include "sim/sim_platform.h"
#include "sim/simulated_drive.h"
#include "ui/headless/headless_window.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace huzo::bench {

// Eight banks of 65,535 bytes (the largest size a bank's 16-bit size can give), stored
// scrambled, with the sample firmware's INQUIRY template for a MQT-0140A. The read-back of
// such a package is 8 x 256 = 2,048 commands of 256 bytes.
struct BenchPackage {
    pkg::Bytes slot1;
    pkg::Bytes slot2;
    std::vector<pkg::Bytes> plain;
    PackageSlots Slots() const { return PackageSlots{slot1.data(), slot2.data()}; }
};
const BenchPackage& FullBankPackage();

// How the SG_IO call under TAtapi answers.
enum class DeviceMode {
    Simulated,  // the simulated drive answers at once
    Trivial,    // nothing is asked: every command ends GOOD with all its data moved
    Paced       // the simulated drive answers, and the call lasts as long as DrivePaceUs
                // says; a call that ends late (the thread woke up late) is made up on the
                // following calls, so the drive's time over a run is the sum of its paces
};

// The pace of the drive in Paced mode: 1 ms per 256 bytes of data phase, at least 1 ms per
// command. A 256-byte flash read takes 1 ms, a 65,535-byte bank write 256 ms, a command
// without data 1 ms.
constexpr std::uint64_t PaceUsPer256Bytes = 1000;
constexpr std::uint64_t PaceMinimumUs = 1000;
std::uint64_t DrivePaceUs(std::uint32_t dataLength);

// The simulated platform, noting how long its sleeps really took (on the real clock a
// sleep ends a little after its time: the scheduler's wake-up delay).
class BenchPlatform : public sim::SimPlatform {
public:
    using sim::SimPlatform::SimPlatform;
    void SleepMs(std::uint32_t ms) override;
    // Real time spent in SleepMs so far.
    std::chrono::steady_clock::duration Slept() const { return slept_; }

    // Drive commands on the program's own command thread (as the window runs them) once
    // StartCommandThread is called; before that, here.
    bool StartCommandThread() { return commandThread_.Start(); }
    void RunKeepingWindowAlive(BlockingCall call, void* context) override;

    // Notes whether a kept-alive wait (the fixed waits, the polls' waits) is under way
    // (for the UI gap meter).
    void WaitKeepingWindowAlive(std::uint32_t ms) override;
    bool InFixedWait() const { return inFixedWait_; }
    // Counts the fixed waits begun so far (tells one wait from the next).
    int FixedWaitSerial() const { return fixedWaitSerial_; }

    // The ASPI back end at the drive's pace: the layer leaves every request pending, and a
    // request completes once DrivePaceUs of its data length has passed on the real clock
    // since the back end first waited for it, however many slices the back end waits in
    // (a wait that ends before that runs out as the system's would). Off: the layer
    // completes at once.
    void PaceAspi();
    WaitResult WaitForEvent(EventHandle event, std::uint32_t ms) override;
    std::uint64_t AspiPacedUs() const { return aspiPacedUs_; }
    long AspiPacedCommands() const { return aspiPacedCommands_; }

private:
    std::chrono::steady_clock::duration slept_{};
    bool inFixedWait_ = false;
    int fixedWaitSerial_ = 0;
    bool paceAspi_ = false;
    const void* pacedRequest_ = nullptr;  // the pending request being paced
    std::chrono::steady_clock::time_point pacedUntil_{};
    std::uint64_t aspiPacedUs_ = 0;
    long aspiPacedCommands_ = 0;
    CommandThread commandThread_;  // last: stopped before the rest goes
};

// The longest time between two message passes (or between the start or the end of the
// measure and the nearest pass) on the real clock, over all and within the fixed waits.
class UiGapMeter {
public:
    explicit UiGapMeter(BenchPlatform& platform);
    ~UiGapMeter();
    void Begin();
    void End();
    double LongestMs() const { return Ms(longest_); }
    double LongestInFixedWaitsMs() const { return Ms(longestInFixedWaits_); }
    long Passes() const { return passes_; }

private:
    using Clock = std::chrono::steady_clock;
    void Pass();
    static double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
    BenchPlatform& platform_;
    Clock::time_point last_{};
    int lastFixedWait_ = 0;  // serial of the fixed wait of the last pass, 0: none
    Clock::duration longest_{};
    Clock::duration longestInFixedWaits_{};
    long passes_ = 0;
};

// The SG_IO replacement: its context is the BenchDevice itself.
class BenchDevice {
public:
    explicit BenchDevice(sim::SimPlatform& platform) : platform_(platform) {}
    DeviceCall Call() { return DeviceCall{&BenchDevice::SgIo, this}; }

    DeviceMode mode = DeviceMode::Simulated;
    // Paced mode: the drive time owed so far (the sum of DrivePaceUs), the time the calls
    // really took, and the commands.
    std::uint64_t PacedUs() const { return pacedUs_; }
    std::chrono::steady_clock::duration PacedActual() const { return pacedActual_; }
    // How much later than asked the paced calls' sleeps ended, in all (made up on the
    // following calls where their pace allowed).
    std::chrono::steady_clock::duration WakeUpDelay() const { return wakeUpDelay_; }
    long PacedCommands() const { return pacedCommands_; }

private:
    static int SgIo(void* context, int fd, void* sgIoHdr, int* error);
    sim::SimPlatform& platform_;
    std::uint64_t pacedUs_ = 0;
    std::chrono::steady_clock::duration pacedActual_{};
    std::chrono::steady_clock::duration lateness_{};  // time taken beyond the pace, not yet made up
    std::chrono::steady_clock::duration wakeUpDelay_{};
    long pacedCommands_ = 0;
};

struct RigOptions {
    bool nt = true;                                  // false: the ASPI back end
    sim::DriveClass driveClass = sim::DriveClass::Writer;
    bool realTime = false;                           // real sleeps instead of the virtual clock
};

// One drive that fits FullBankPackage (its parameter area differs in the first byte, so
// the refresh writes it), the simulated platform, TAtapi and TForm1 over window, started
// up as the program starts (the warning answered OK). The window must outlive the rig.
class UpdateRig {
public:
    UpdateRig(ui::MainWindow& window, const RigOptions& options = RigOptions());
    ~UpdateRig();
    UpdateRig(const UpdateRig&) = delete;
    UpdateRig& operator=(const UpdateRig&) = delete;

    // Presses Start; the restart offer is answered Cancel.
    void PressStart();
    // The update ended with "Firmware Verify ok!!" (the restart offer follows only then).
    bool Verified() const;
    // Flash reads after the commit (the read-back).
    int ReadBackCommands() const;
    // All commands the drive received since start-up.
    int Commands() const { return static_cast<int>(drive.Trace().size()); }

    sim::SimulatedDrive drive;
    BenchPlatform platform;
    BenchDevice device;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<TAtapi> atapi;
    std::unique_ptr<TForm1> form;
};

}  // namespace huzo::bench
