// Simulated drives made from text: drive descriptions in the syntax of huzoflash-sim's
// --drive ("default", or KEY=VAL,...), several separated by ';', and faults in the syntax
// of its --fault, also separated by ';'. Keys left out take the values that fit the package, read from a
// package file. This is how the simulated WNASPI32.DLL learns its drives, since the
// program that loads it takes no arguments.
#pragma once

#include "sim/simulated_drive.h"

#include <memory>
#include <string>
#include <vector>

namespace huzo::sim {

class SimDriveSet {
public:
    // drives: the drive descriptions; faults: may be empty; packageFile: the package the
    // drives are to fit (may be empty when every drive names vendor, product, revision
    // and code itself). False with a one-line reason in error.
    bool Build(const std::string& drives, const std::string& faults, const std::string& packageFile,
               std::string& error);

    std::vector<std::unique_ptr<SimulatedDrive>>& Drives() { return drives_; }

private:
    std::vector<std::unique_ptr<SimulatedDrive>> drives_;
};

// Splits text at each separator ("" gives no parts).
std::vector<std::string> SplitSpecs(const std::string& text, char separator);

}  // namespace huzo::sim
