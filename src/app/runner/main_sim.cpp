// huzoflash-sim: the program's logic over simulated drives, driven from its command line.
#include "app/firmware_file.h"
#include "app/runner/runner.h"
#include "app/runner/runner_options.h"
#include "package/package.h"
#include "platform/file_access.h"
#include "platform/printable_text.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Printed as is by --help, on standard output, with exit status 0.
constexpr char Help[] =
    "usage: huzoflash-sim [OPTION]...\n"
    "Runs HUZOFlash's program logic headless on simulated drives and prints what the window\n"
    "would show, one event per line, then each drive's flash sum, the elapsed time and exit: N.\n"
    "\n"
    "  --drive SPEC          add a simulated drive (repeatable): default, or KEY=VAL,... with\n"
    "                        vendor, product, revision, code, class, firmware, area,\n"
    "                        area-state, busy, tray, events, leave (N seconds or never:\n"
    "                        off the bus after the commit), restart (fixed or\n"
    "                        takes-flash: reports the flashed firmware's identity),\n"
    "                        profile (a drive profile file), state (a file keeping its\n"
    "                        flash between runs)\n"
    "  --package FILE        use the packages in FILE (a package, or a program image carrying\n"
    "                        them) instead of the carried ones\n"
    "  --family nt|9x        the system family (default nt)\n"
    "  --auto-insert 0|1|none|nokey\n"
    "                        the auto-insert setting the older family's registry holds\n"
    "  --fault [D/]COMMAND[#N[+]]:EFFECT\n"
    "                        make drive D answer COMMAND's Nth call (+: and later ones) with\n"
    "                        EFFECT: hang, or status=S[,sense=K/ASC/ASCQ][,len=L]\n"
    "  --answer ok|cancel    the next message box's answer (repeatable, in order)\n"
    "  --select N            select list item N for each --start after it\n"
    "  --start               press Start (repeatable)\n"
    "  --backup FILE         without --start: save a copy of the selected drive's firmware\n"
    "                        to FILE (read commands only); with --start: the copy the first\n"
    "                        Start makes before it writes (a failed copy refuses that Start)\n"
    "  --trace               print every drive command as cmd: lines\n"
    "  --real-time           wait on the real clock instead of the virtual one\n"
    "  --help                print this text and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Exit status: how the last Start ended (0 verified, 3 refused before writing, 4 failed\n"
    "after writing began, 7 restart required), 0 without a Start; --backup alone: 0 copied,\n"
    "3 not (no file); 1 no fitting drive, 6 the package is damaged, 8 the --package file\n"
    "cannot be read or holds no package (one error: line). A bad argument is one line on standard error and exit status 2.\n"
    "See huzoflash-sim(1) for the drive keys, the fault syntax and the exit statuses.\n";

// The reason passes through PrintableLine, so text taken from the command line cannot break the
// single error line on standard error.
int BadArgument(const std::string& reason) {
    std::fprintf(stderr, "huzoflash-sim: %s\n", huzo::PrintableLine(reason).c_str());
    return 2;
}

}  // namespace

// argv[0] is dropped, so only the options are parsed. Parsing comes first, so a bad argument gives
// status 2 even beside --help, and --help wins over --version when both are given.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    huzo::runner::RunnerOptions options;
    std::string error;
    if (!huzo::runner::ParseRunnerArguments(arguments, options, error)) return BadArgument(error);
    if (options.help) {
        std::fputs(Help, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("huzoflash-sim %s\n", HUZOFLASH_VERSION);
        return 0;
    }

    // The carried slots, or those of the file given, read as the programs read it.
    huzo::PackageSlots slots;
    huzo::FirmwareFile firmware;
    std::string problem;
    // When no --package was given, an empty file name is passed. A nonzero status is the exit
    // status of a package that cannot be read or is damaged.
    const int status = huzo::FirmwareOfOptions(options.packageFile.value_or(std::string()), huzo::EmbeddedPackageSlots(),
                                               firmware, slots, problem);
    if (status != 0) {
        // Unlike a bad argument, this failure goes to standard output as an error: line and an
        // exit: line, in the same form as a run's closing line.
        std::printf("error: %s\nexit: %d\n", huzo::PrintableLine(problem).c_str(), status);
        return status;
    }
    // The simulation writes its event lines to standard output, and its status becomes the
    // program's exit status.
    return huzo::runner::RunSimulation(options, slots, stdout);
}
