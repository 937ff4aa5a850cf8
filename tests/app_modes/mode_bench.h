// huzoflash's modes without a display, run over simulated drives under the real SG_IO back
// end (the simulated platform's device call).
#pragma once

#include "app/modes/program_modes.h"
#include "sim/drive_defaults.h"
#include "sim/sim_platform.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace huzo::test {

class ModeBench {
public:
    ModeBench();
    ~ModeBench();
    // Adds a drive described as huzoflash-sim's --drive describes one.
    sim::SimulatedDrive& AddDrive(const std::string& spec);
    // Runs huzoflash with these arguments; the event lines it wrote go to lines.
    int Run(const std::vector<std::string>& arguments);
    // A new process of the program over the same drives and data folder (the simulated
    // platform keeps its single-instance lock as a process does).
    void NextRun();

    std::unique_ptr<sim::SimPlatform> platform;
    std::vector<std::unique_ptr<sim::SimulatedDrive>> drives;
    std::vector<std::string> lines;
    std::vector<std::string> errorLines;  // what went to standard error
    std::string error;
    PackageSlots slots;
    // The simulated system's data folder for the program (its "backups" made), removed
    // afterwards.
    std::string dataFolder;
};

std::string TempPath(const std::string& name);
std::string ReadText(const std::string& path);
std::vector<std::string> SplitLines(const std::string& text);
// Everything written to file from its start; closes it.
std::string TakeAll(std::FILE* file);
// The fields of a history line, split at its separators.
std::vector<std::string> HistoryFields(const std::string& line);

}  // namespace huzo::test
