// The modes of huzoflash that need no display: --list, --unattended and --record. They
// reach the system only through the platform given, so that tests run them over simulated
// drives; the programs (main_linux.cpp, main_win32.cpp) give the real one.
#pragma once

#include "app/records/log_file.h"
#include "app/modes/program_options.h"
#include "drive/device_call.h"
#include "drive/tatapi.h"
#include "package/package.h"
#include "platform/platform_services.h"

#include <cstdio>
#include <string>

namespace huzo {

struct ModeEnvironment {
    PlatformServices& platform;
    DeviceCall deviceCall;
    PackageSlots slots;
    std::FILE* out;          // event lines (may be null)
    std::FILE* err = stderr;  // what goes wrong outside the events: the log (may be null)
    // The firmware file given could not be used: what is wrong with it ("FILE: why") and the
    // status the mode ends with, before anything reaches a drive.
    std::string firmwareProblem = {};
    int firmwareStatus = 0;
};

// The name of the single-instance lock every copy of the program takes.
inline constexpr const char* InstanceLockName = "MyAPP";

// Runs the mode in options.mode (not Window) and returns its exit status. --log is opened
// here; a log that cannot be opened is bad usage. Requests to end the program held back
// during an update are reported after the status, and left for the caller to act on
// (platform.ActOnHeldEndRequest) once it has nothing more to do.
int RunProgramMode(const ProgramOptions& options, ModeEnvironment& environment);

// Opens --log FILE (nothing when path is empty). A log that cannot be opened is said on err
// ("huzoflash: cannot open the log FILE: WHY") and gives false; one that stops being
// writable later is said there once, and the program goes on.
bool OpenProgramLog(LogFile& log, const std::string& path, std::FILE* err);

// The log's opening lines: the version, the package's identity and checksum.
void WriteLogHeader(LogFile& log, PackageSlots slots);
// Reports on standard error and in the log each request to end the program that was held
// back during the update, one line each (nothing when none was): the program acts on them
// next.
void ReportHeldEndRequest(PlatformServices& platform, LogFile& log);

// "drive: IDENTIFICATION REVISION at DEVICE" for every drive the scan found (the window,
// where the person picks one).
void LogScannedDrives(LogFile& log, const TAtapi& atapi);

}  // namespace huzo
