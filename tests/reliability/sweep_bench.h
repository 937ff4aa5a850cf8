// One update on one simulated drive, guarded: the whole program's logic (TAtapi, TForm1,
// the headless window) on a virtual clock, with a budget of commands and of virtual time
// that turns a loop or a hang into a reported runaway instead of a stuck test.
#pragma once

#include "app/window/form1.h"
#include "package_builder.h"
#include "sample_firmware.h"
#include "sim/sim_platform.h"
#include "sim/simulated_drive.h"
#include "ui/headless/headless_window.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace huzo::reliability {

// The drive classes; a DVD writer whose carried firmware holds the design marker (it makes
// the marker gate ask for the marker and changes where the ASPI back end takes its sense
// from); and a CD rewriter of the late W series (vendor code 'W','M'), whose auto-insert
// setting the ASPI back end switches off around the flash (it is off already, so Start
// goes on to flash, and must be back on after any flash, failed or not).
enum class Config { DvdRom, Combo, Writer, CdRw, DesignWriter, LateCdRw };
const char* ConfigName(Config config);

// Thrown from inside a run when it goes beyond its budget.
struct RunawayUpdate {
    std::string reason;
};

// The package slots a configuration uses, built once and shared by every run.
struct PackageFixture {
    pkg::SampleOptions sample;
    pkg::Bytes slot1;
    pkg::Bytes slot2;
    std::vector<pkg::Bytes> plain;  // each bank's plain content (BankSize bytes)
};
const PackageFixture& Package(Config config);

// The simulated platform with a budget: every command, sleep and message-processing pass
// checks it once armed.
class GuardedPlatform : public sim::SimPlatform {
public:
    explicit GuardedPlatform(bool nt);
    ~GuardedPlatform() override;

    void SleepMs(std::uint32_t ms) override;
    void* GetProcAddress(LibraryHandle library, const char* name) override;

    // The device call that counts each command before the simulated SG_IO runs it.
    DeviceCall GuardedDeviceCall();

    void Arm(std::uint64_t maxVirtualMs, long maxCommands);
    void CountCommand();
    long Commands() const { return commands_; }
    // Virtual time that passed outside sleeps: transport time-outs and ASPI waits that ran
    // out.
    std::uint64_t HungMs() { return ElapsedMs() - SleptMs(); }

private:
    void Check();

    bool armed_ = false;
    std::uint64_t armedAt_ = 0;
    std::uint64_t maxMs_ = 0;
    long maxCommands_ = 0;
    long commands_ = 0;
};

// A log line and how many commands the drive had received when it was written.
struct LogMark {
    std::string line;
    std::size_t traceSize;
};

class SweepBench {
public:
    SweepBench(bool nt, Config config);
    ~SweepBench();

    // Start-up as the program runs it; the warning is answered OK. Records how often the
    // drive saw each operation by then (fault occurrences count from its first command).
    void StartUp();
    // Presses Start with the restart offer answered Cancel, inside the budget (virtual
    // milliseconds and commands); RunawayUpdate leaves it when the update goes beyond.
    // A clean update takes about a minute of virtual time and two thousand commands; a
    // drive that never comes back costs the program about two and a half minutes.
    void PressStart(std::uint64_t maxVirtualMs = 20 * 60 * 1000, long maxCommands = 20000);

    std::vector<std::string> UpdateLog() const;
    bool ControlsIdle() const { return window.listEnabled && window.startEnabled && window.exitEnabled; }
    bool RestartOffered() const;

    // The drive's flash compared with the three states a run may leave.
    bool FlashPristine() const;       // exactly as before Start
    bool FlashAreaRefreshed() const;  // as before but for the rewritten parameter area
    bool FlashProgrammed() const;     // every bank holds the package's content

    // The drive's device key below Enum\SCSI and the auto-insert setting of its one
    // instance (-1 when the value is not there).
    static constexpr const char* InstancePath = "Enum\\SCSI\\HUZO____MQT-0140A_______1\\0000";
    int AutoInsertSetting();

    const bool nt;
    const Config config;
    const PackageFixture& package;

    // Declared in this order so that each outlives what uses it.
    std::unique_ptr<sim::SimulatedDrive> drive;
    GuardedPlatform platform;
    ui::HeadlessWindow window;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<TAtapi> atapi;
    std::unique_ptr<TForm1> form;

    std::array<int, 14> startOccurrences{};
    std::vector<LogMark> marks;
    std::size_t noticeEnd = 0;
    std::array<std::vector<std::uint8_t>, 8> initialFlash;
};

// Where the parameter area lies on every sweep drive, and what a refresh writes there:
// whole 128-byte chunks from the area's start.
constexpr std::uint8_t AreaBank = 3;
constexpr std::uint16_t AreaStart = 0x100;
constexpr std::uint16_t AreaLength = 0x40;
constexpr std::uint16_t AreaWriteSpan = 0x80;

}  // namespace huzo::reliability
