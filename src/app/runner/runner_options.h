// The command line of huzoflash-sim: simulated drives, the package, the system family,
// injected faults, answers to message boxes, and what to press.
#pragma once

#include "sim/simulated_drive.h"
#include "ui/dialogs.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace huzo::runner {

enum class AreaState { Same, Differs, DiffersLast };

struct AreaSpec {
    bool reported = true;  // false: "none", a reply without the signature
    std::uint8_t bank = 3;
    std::uint16_t start = 0x100;
    std::uint16_t length = 0x40;
};

// One --drive: every key left out takes the value that fits the package in use.
struct DriveSpec {
    std::optional<std::string> vendor, product, revision;
    std::optional<std::string> code;  // two characters
    std::optional<sim::DriveClass> driveClass;
    std::optional<sim::FirmwareMarker> firmware;
    std::optional<AreaSpec> area;
    std::optional<AreaState> areaState;
    std::optional<int> busy;
    std::optional<bool> trayOpen;
};

struct FaultSpec {
    int drive = 0;
    sim::Fault fault;
};

// --auto-insert: the instance's AutoInsertNotification byte, no value, or no device key.
enum class AutoInsertSetup { Zero, One, NoValue, NoKey };

struct RunnerOptions {
    std::vector<DriveSpec> drives;
    std::optional<std::string> packageFile;
    bool ntFamily = true;
    AutoInsertSetup autoInsert = AutoInsertSetup::Zero;
    std::vector<FaultSpec> faults;
    std::deque<ui::BoxAnswer> answers;
    std::optional<int> select;
    int starts = 0;
    bool trace = false;
    bool realTime = false;
    // --help or --version: print that and run nothing (the rest of the line is not read).
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. On a bad argument returns false with a
// one-line reason in error.
bool ParseRunnerArguments(const std::vector<std::string>& arguments, RunnerOptions& options,
                          std::string& error);

// The parts, for tests.
bool ParseDriveSpec(const std::string& text, DriveSpec& spec, std::string& error);
bool ParseFaultSpec(const std::string& text, FaultSpec& spec, std::string& error);

}  // namespace huzo::runner
