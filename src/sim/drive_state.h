// A simulated drive's flash kept in a file between runs of huzoflash-sim (--drive
// state=FILE): read at the start when the file exists, written whole at the end, so that
// a copy, an update and a restore can run as separate runs against the same drive.
#pragma once

#include "sim/simulated_drive.h"

#include <cstddef>
#include <string>

namespace huzo::sim {

// The file: the eight banks one after the other, 64 KB each.
inline constexpr std::size_t DriveStateBytes = 8u * 65536u;

// Loads the flash from path (a drive that takes up its flash's identity takes the loaded
// one's); an absent file leaves the drive as it is. False with a
// one-line reason when the file cannot be read or is not of the state's size.
bool LoadDriveState(SimulatedDrive& drive, const std::string& path, std::string& error);
// Writes the flash to path whole (a temporary file renamed into place).
bool SaveDriveState(const SimulatedDrive& drive, const std::string& path, std::string& error);

}  // namespace huzo::sim
