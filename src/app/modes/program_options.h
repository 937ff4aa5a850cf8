// huzoflash's command line (the same for huzoflash.exe):
//   huzoflash [--list | --unattended [--device DEV] [--restart] [--backup FILE | --no-backup]
//                                    [--reinstall]
//             | --record FILE [--device DEV] | --backup FILE [--device DEV] | --history]
//             [--json (with --list, --unattended, --history)]
//             [--package FILE | FILE] [--log FILE] [--trace] [--help] [--version]
// Without a mode the window opens.
#pragma once

#include <string>
#include <vector>

namespace huzo {

enum class ProgramMode { Window, List, Unattended, Record, Backup, History };

struct ProgramOptions {
    ProgramMode mode = ProgramMode::Window;
    std::string device;      // --device: the drive's device ("/dev/sr0", "\\\\.\\D:", "0:1:0")
    bool restart = false;    // --restart: accept the restart offer
    std::string recordFile;  // --record FILE
    std::string backupFile;  // --backup FILE: the copy of the drive's firmware (alone, or before --unattended's update)
    bool noBackup = false;   // --no-backup: --unattended updates without a copy
    bool reinstall = false;  // --reinstall: --unattended updates a drive that already runs the firmware
    bool json = false;       // --json: --list, --unattended and --history write JSON lines
    std::string logFile;     // --log FILE
    bool trace = false;      // --trace: every command in the log
    std::string packageFile; // --package FILE or a lone FILE: the firmware to use
};

// "huzoflash 1.12".
std::string ProgramVersionText();

// Parses the arguments after the program name. Returns -1 when the program is to run with
// options; otherwise the exit status it ends with at once (--help and --version: 0, their
// text in out; bad usage: 2, the reason in error).
int ParseProgramArguments(const std::vector<std::string>& arguments, ProgramOptions& options,
                          std::string& out, std::string& error);

}  // namespace huzo
