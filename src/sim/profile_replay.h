// A simulated drive made from a drive profile (a recording of a real drive): it reports
// what the recorded drive reported and holds what its flash and image held.
#pragma once

#include "drive/drive_profile.h"
#include "sim/simulated_drive.h"

namespace huzo::sim {

// The recorded INQUIRY gives the identity, vendor code and INQUIRY length, the recorded
// capabilities page the class, the recorded descriptor the parameter area. What the
// profile does not hold stays as it is in config.
void ConfigFromProfile(const DriveProfile& profile, DriveConfig& config);

// The drive answers the recorded reads it replays (RecordedAnswer) with the recorded
// bytes; the recorded flash reads and image read become its flash and image, so that
// writes, the commit and the read-back after them behave as on any simulated drive.
void LoadProfile(SimulatedDrive& drive, const DriveProfile& profile);

}  // namespace huzo::sim
