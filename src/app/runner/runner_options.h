// The command line of huzoflash-sim: simulated drives (sim/drive_spec.h, sim/fault_spec.h), the package, the system family,
// injected faults, answers to message boxes, and what to press.
#pragma once

#include "sim/drive_spec.h"
#include "sim/fault_spec.h"
#include "ui/dialogs.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace huzo::runner {

// --auto-insert: the instance's AutoInsertNotification byte, no value, or no device key.
enum class AutoInsertSetup { Zero, One, NoValue, NoKey };

// One --select N (pick list item N) or --start (press Start), in command-line order: a
// selection applies to the Starts that follow it, so one run can flash several drives in
// turn.
struct RunnerStep {
    enum class Kind { Select, Start } kind = Kind::Start;
    int item = 0;  // Select: the list item, from 0
    bool operator==(const RunnerStep&) const = default;
};

struct RunnerOptions {
    std::vector<sim::DriveSpec> drives;
    std::optional<std::string> packageFile;
    bool ntFamily = true;
    AutoInsertSetup autoInsert = AutoInsertSetup::Zero;
    std::vector<sim::FaultSpec> faults;
    std::deque<ui::BoxAnswer> answers;
    std::vector<RunnerStep> steps;
    // --backup FILE: alone, a copy of the selected drive's firmware (read commands only, no
    // update); with --start, the copy the first Start makes after the gates, before the first
    // write (a copy that cannot be made refuses that Start).
    std::optional<std::string> backupFile;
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

}  // namespace huzo::runner
