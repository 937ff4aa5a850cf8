// Simulated drives from --drive specs: a key left out takes the value that makes the drive
// fit the package in use. Shared by huzoflash-sim and the simulated WNASPI32.DLL.
#pragma once

#include "sim/drive_spec.h"
#include "package/package.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace huzo::sim {

// What the first package of the slots says about the drive it fits.
struct PackageFacts {
    bool present = false;
    std::string vendor, product, revision;
    std::string code;
    bool designMarker = false;
};
PackageFacts FactsOf(PackageSlots slots);

// The drive a spec describes: a writer reporting the package's identity and code, the
// marker the package's image carries, the parameter area at bank 3, 0x100, 0x40, busy for
// 3 polls after the commit, tray closed, and no disc in it (a ready drive answers TEST UNIT
// READY with "medium not present", as the updater's notice asks; with a disc in, an
// older-family update of a combo drive would never see it ready, because the ASPI sense
// area keeps the last busy sense).
DriveConfig ResolveDrive(const DriveSpec& spec, const PackageFacts& facts);

// Sets the drive's parameter area up from the package's plain bank: the same bytes, or all
// but the first or the last (area-state, default differs).
void SetUpArea(SimulatedDrive& drive, const DriveSpec& spec, PackageSlots slots);

// The whole drive a spec describes, its profile (when it names one) read and loaded.
// Null with a one-line reason in error when the profile cannot be read.
std::unique_ptr<SimulatedDrive> MakeDrive(const DriveSpec& spec, const PackageFacts& facts,
                                          PackageSlots slots, std::string& error);

}  // namespace huzo::sim
