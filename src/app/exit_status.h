// How the program ends, for deployment tools and scripts: the same numbers from huzoflash
// (--list, --unattended, --record), huzoflash.exe and huzoflash-sim.
#pragma once

namespace huzo {

enum ExitStatus : int {
    ExitVerified = 0,            // the update was verified; --list: a fitting drive was found;
                                 // --record: the profile was written; --help, --version
    ExitNoFittingDrive = 1,      // no drive the carried firmware fits (or none at --device)
    ExitBadUsage = 2,            // unknown option or bad argument
    ExitRefused = 3,             // refused before anything was written to the drive
    ExitFailedAfterWriting = 4,  // failed after writing began: do not power off, run again
    ExitAnotherCopy = 5,         // another copy of the program is running
    ExitPackageDamaged = 6,      // the firmware package (carried or given) is damaged
    ExitRestartRequired = 7,     // restart the computer, then run the update again
    ExitFirmwareFileUnusable = 8,  // the firmware file given cannot be read or holds no package
    ExitAlreadyRunning = 9,        // --unattended: the drive already runs the firmware; nothing written
    ExitWrittenNotVerified = 10,   // written, not verified: the drive did not come back
};

// The list above as text, one "  N  meaning" line each, for --help.
inline constexpr const char* ExitStatusHelp =
    "  0  verified (--list: a fitting drive found; --record: profile written)\n"
    "  1  no fitting drive\n"
    "  2  bad usage\n"
    "  3  refused before anything was written to the drive\n"
    "  4  failed after writing began: do not power off, run again\n"
    "  5  another copy is running\n"
    "  6  the firmware package is damaged\n"
    "  7  restart required before the update can run\n"
    "  8  the firmware file cannot be read or holds no package\n"
    "  9  the drive already runs the firmware: nothing was written (--reinstall writes it)\n"
    "  10 written, not verified: the drive did not come back\n";

}  // namespace huzo
