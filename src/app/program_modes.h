// The modes of huzoflash that need no display: --list, --unattended and --record. They
// reach the system only through the platform given, so that tests run them over simulated
// drives; the programs (main_linux.cpp, main_win32.cpp) give the real one.
#pragma once

#include "app/log_file.h"
#include "app/program_options.h"
#include "drive/device_call.h"
#include "drive/tatapi.h"
#include "package/package.h"
#include "platform/platform_services.h"

#include <cstdio>

namespace huzo {

struct ModeEnvironment {
    PlatformServices& platform;
    DeviceCall deviceCall;
    PackageSlots slots;
    std::FILE* out;  // event lines (may be null)
};

// The name of the single-instance lock every copy of the program takes.
inline constexpr const char* InstanceLockName = "MyAPP";

// Runs the mode in options.mode (not Window) and returns its exit status. --log is opened
// here; a log that cannot be opened is bad usage.
int RunProgramMode(const ProgramOptions& options, ModeEnvironment& environment);

// The log's opening lines: the version, the package's identity and checksum.
void WriteLogHeader(LogFile& log, PackageSlots slots);
// "drive: IDENTIFICATION REVISION at DEVICE" for every drive the scan found (the window,
// where the person picks one).
void LogScannedDrives(LogFile& log, const TAtapi& atapi);

}  // namespace huzo
