/*
 * Turns the argument list into ProgramOptions with CLI11. Options and flags are declared with
 * their help text, and pairs that never go together are declared as exclusions or needs. After the
 * parse runs, the rules CLI11 cannot express are checked one by one before the mode is chosen.
 * Help and version text come back in out, and every usage error comes back in error with
 * ExitBadUsage. A return of -1 tells the caller to go on with the options filled in.
 */
#include "app/modes/program_options.h"

#include "app/exit_status.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

namespace huzo {

namespace {

constexpr const char* Description =
    "HUZOFlash: updates the firmware of the maker's optical drives with the package it "
    "carries, or with the one in FILE (a package, or a program carrying one). Without a mode "
    "it opens its window.";

// The footer is the usage notes followed by ExitStatusHelp, so --help shows the exit statuses
// after the option list.
std::string Footer() {
    return std::string(
               "Modes --list, --unattended, --record and --backup need no display and ask nothing.\n"
               "--unattended saves a copy of the drive's firmware before it writes (--backup FILE,\n"
               "by default the data folder's backups) and refuses when it cannot; --no-backup skips it.\n"
               "Every update (the window and --unattended) adds a line to the history of updates in\n"
               "the data folder (history.txt): time, device, the drive's identification and revision\n"
               "before, the firmware written, the copy, the outcome and the exit status, separated by\n"
               "'|'; --history prints it.\n"
               "--unattended counts the start-up warning as accepted and declines the restart\n"
               "offer (accepts it with --restart); a drive that already runs the firmware is left\n"
               "as it is (status 9) unless --reinstall is given; --device picks the drive (default: the first\n"
               "that fits). Event lines go to standard output (Linux); --log FILE appends them\n"
               "with time stamps, the version, the package and the drive (every mode, the window\n"
               "too); --trace adds every command sent. --json writes the lines of --list,\n"
               "--unattended and --history as JSON objects, one per line.\n\n"
               "Exit status:\n") +
           ExitStatusHelp;
}

// A FILE or DEV value: not empty, and not an option that took the place of a left-out
// value ("--log --trace"). A file whose name begins with '-' is named as ./-name.
const CLI::Validator& PlainValue() {
    // Built once on first use and shared by every option that checks with it. The function returns
    // an empty string to accept a value and a message otherwise, which CLI11 turns into a parse
    // error.
    static const CLI::Validator validator(
        [](std::string& value) -> std::string {
            if (value.empty()) return "the value is empty";
            // For example, --log -notes.txt is refused with a hint to write ./-notes.txt, which
            // passes.
            if (value[0] == '-') return "the value is missing ('" + value + "' is an option; a file of that name is ./" + value + ")";
            return {};
        },
        "");
    return validator;
}

}  // namespace

std::string ProgramVersionText() { return std::string("huzoflash ") + HUZOFLASH_VERSION; }

int ParseProgramArguments(const std::vector<std::string>& arguments, ProgramOptions& options,
                          std::string& out, std::string& error) {
    // Reset first so that nothing from the caller or an earlier call survives a parse that sets
    // fewer fields.
    options = ProgramOptions{};
    CLI::App app(Description, "huzoflash");
    app.footer(Footer());
    bool list = false, unattended = false, version = false;
    auto* listOption = app.add_flag("--list", list, "list the drives found and whether the firmware fits each");
    auto* unattendedOption =
        app.add_flag("--unattended", unattended, "update the drive without a window and without questions");
    auto* recordOption = app.add_option("--record", options.recordFile,
                                        "record what a fitting drive answers to reading commands into FILE")
                             ->type_name("FILE")
                             ->check(PlainValue());
    auto* deviceOption =
        app.add_option("--device", options.device, "the drive to update or record (as --list shows it)")
            ->type_name("DEV")
            ->check(PlainValue());
    auto* backupOption =
        app.add_option("--backup", options.backupFile,
                       "save a copy of the drive's firmware to FILE (read commands only); with --unattended, "
                       "the copy made before the update (default: the data folder)")
            ->type_name("FILE")
            ->check(PlainValue());
    auto* noBackupOption =
        app.add_flag("--no-backup", options.noBackup, "--unattended: update without a copy of the drive's firmware");
    auto* restartOption = app.add_flag("--restart", options.restart, "accept the restart offer (--unattended)");
    // --reinstall and --trace state their need to CLI11, so breaking it is a parse error;
    // --restart, --no-backup and --device are checked after the parse with their own messages.
    app.add_flag("--reinstall", options.reinstall,
                 "--unattended: update a drive that already runs the firmware")
        ->needs(unattendedOption);
    auto* jsonOption = app.add_flag("--json", options.json,
                                    "--list, --unattended, --history: one JSON object per line");
    auto* logOption = app.add_option("--log", options.logFile, "append a log a user can send to FILE")
                          ->type_name("FILE")
                          ->check(PlainValue());
    app.add_flag("--trace", options.trace, "with --log: every command sent to a drive")->needs(logOption);
    std::string lonePackage;
    auto* packageOption = app.add_option("--package", options.packageFile,
                                         "use the firmware in FILE: a package, or a program carrying one")
                              ->type_name("FILE")
                              ->check(PlainValue());
    // A file manager opens a file with the program: the file alone, as the only argument.
    auto* loneOption = app.add_option("file", lonePackage, "the same as --package FILE")->type_name("FILE");
    // A package named both ways is a parse error rather than one of the two winning.
    packageOption->excludes(loneOption);
    bool history = false;
    app.add_flag("--history", history, "print the history of updates (one line per update) and exit");
    app.add_flag("--version", version, "print the version and exit");
    // Only pairs that can never go together are declared here; combinations that depend on which
    // other mode is present are checked after the parse.
    listOption->excludes(unattendedOption)->excludes(recordOption);
    unattendedOption->excludes(recordOption);
    listOption->excludes(deviceOption)->excludes(restartOption);
    recordOption->excludes(restartOption);
    backupOption->excludes(listOption)->excludes(recordOption)->excludes(noBackupOption);

    // CLI11's parse of a vector takes the arguments from its back, so the list is reversed to be
    // read in the order given.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out = app.help();
        return ExitVerified;
    } catch (const CLI::ParseError& failure) {
        error = failure.what();
        return ExitBadUsage;
    }
    if (version) {
        out = ProgramVersionText() + "\n";
        return ExitVerified;
    }
    // --history stands alone or with --json: the argument count must be one plus each --json
    // given. "--history --json" has 2 arguments against 1 + 1 and passes; "--history --list" has 2
    // against 1 + 0 and is refused.
    if (history && arguments.size() != 1 + jsonOption->count()) {
        error = "--history takes no other option";
        return ExitBadUsage;
    }
    // --device only means something for the modes that act on one drive; --backup counts by its
    // presence, whether alone or with --unattended.
    if (!options.device.empty() && !unattended && options.recordFile.empty() && backupOption->count() == 0) {
        error = "--device needs --unattended, --record or --backup";
        return ExitBadUsage;
    }
    if (options.restart && !unattended) {
        error = "--restart needs --unattended";
        return ExitBadUsage;
    }
    if (options.noBackup && !unattended) {
        error = "--no-backup needs --unattended";
        return ExitBadUsage;
    }
    if (backupOption->count() > 0 && options.backupFile.empty()) {
        error = "--backup needs a file name";
        return ExitBadUsage;
    }
    if (options.json && !list && !unattended && !history) {
        error = "--json needs --list, --unattended or --history";
        return ExitBadUsage;
    }
    // A lone FILE becomes packageFile; the two cannot both be given, so nothing is overwritten.
    if (!lonePackage.empty()) options.packageFile = lonePackage;
    // The positional file has no PlainValue check, so an empty argument reaches this check instead
    // of being refused by CLI11.
    if (loneOption->count() > 0 && lonePackage.empty()) {
        error = "FILE: an empty name";
        return ExitBadUsage;
    }
    if (packageOption->count() > 0 && options.packageFile.empty()) {
        error = "--package: an empty name";
        return ExitBadUsage;
    }
    // History is tested first because it allows no other mode. With --unattended --backup FILE the
    // mode is Unattended and FILE receives the copy made before the update, while --backup alone
    // gives Backup.
    if (history) options.mode = ProgramMode::History;
    else if (list) options.mode = ProgramMode::List;
    else if (unattended) options.mode = ProgramMode::Unattended;
    else if (recordOption->count() > 0) options.mode = ProgramMode::Record;
    else if (backupOption->count() > 0) options.mode = ProgramMode::Backup;
    // No exit status yet: the caller runs options.mode, which stays Window when no mode flag was
    // given.
    return -1;
}

}  // namespace huzo
