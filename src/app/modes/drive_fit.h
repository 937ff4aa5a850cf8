// Whether the carried firmware fits a drive of the table, decided as start-up decides it:
// the drive's identification and revision against a package's identity, then (only for a
// drive whose identity fits) one INQUIRY for its vendor code.
#pragma once

#include "drive/tatapi.h"
#include "package/package.h"
#include "platform/printable_text.h"

#include <string>

namespace huzo {

struct DriveFit {
    bool identity = false;    // some package's identity names this drive
    bool codeChecked = false;
    bool code = false;        // and the drive reports that package's vendor code
    bool Fits() const { return identity && code; }
};

// Selects the drive to ask for its vendor code.
DriveFit FitOf(TAtapi& atapi, int drive, PackageSlots slots);

// Whether the drive already runs a package's firmware: its identification and revision
// (as the scan read them) are that package's whole 28-character identity, and the drive
// reports that package's vendor code. Selects the drive to ask for its code. identity is
// the package's identity then (empty otherwise).
bool RunsFirmware(TAtapi& atapi, int drive, PackageSlots slots, std::string& identity);

// "DEVICE | IDENTIFICATION | REVISION | identity yes|no | code yes|no|- | fits|no" after
// "drive: ".
std::string DriveLine(const DeviceEntry& entry, const DriveFit& fit);

}  // namespace huzo
