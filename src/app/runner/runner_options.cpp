/*
 * Turns the argument list into RunnerOptions in one left-to-right pass. Each recognized option
 * sets a field, appends to a list (drives, faults, answers, steps), or ends the pass early for
 * --help and --version. Options that take a value share one lambda, which consumes the next
 * argument and rejects one that is missing, empty or starts with "--". Drive and fault texts go to
 * sim's spec parsers, which fill in error themselves. Fault drive numbers are checked only after
 * the loop, so a --fault may come before the --drive it names.
 */
#include "app/runner/runner_options.h"

#include "sim/spec_text.h"

#include <cstddef>

namespace huzo::runner {

namespace {

// As many as the drive table holds.
constexpr std::size_t MaxDrives = 20;

}  // namespace

bool ParseRunnerArguments(const std::vector<std::string>& arguments, RunnerOptions& options,
                          std::string& error) {
    // Starts from defaults so nothing from an earlier call survives; fields are filled as options
    // are read, so a false return leaves options partly filled.
    options = RunnerOptions{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // The lambda advances i past the value it takes, and the loop's ++i then moves on; for
        // "--package a.bin --trace", a.bin is read and --trace is looked at next.
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                error = option + ": a value is missing";
                return false;
            }
            out = arguments[++i];
            // An option where the value belongs means the value was left out.
            if (out.empty() || out.rfind("--", 0) == 0) {
                error = option + ": a value is missing" + (out.empty() ? std::string(" (an empty one was given)")
                                                                        : " before '" + out + "'");
                return false;
            }
            return true;
        };
        std::string text;
        if (option == "--drive") {
            sim::DriveSpec spec;
            // The spec text is parsed before the count is checked, so a 21st drive with bad text
            // reports the parse error rather than the limit.
            if (!value(text) || !ParseDriveSpec(text, spec, error)) return false;
            // Checked before push_back, so 20 drives are accepted and the 21st fails.
            if (options.drives.size() == MaxDrives) {
                error = "--drive: at most " + std::to_string(MaxDrives) + " drives";
                return false;
            }
            options.drives.push_back(spec);
        } else if (option == "--package") {
            if (!value(text)) return false;
            options.packageFile = text;
        } else if (option == "--family") {
            if (!value(text)) return false;
            if (text == "nt") options.ntFamily = true;
            else if (text == "9x") options.ntFamily = false;
            else {
                error = "--family: nt or 9x, not '" + text + "'";
                return false;
            }
        } else if (option == "--auto-insert") {
            if (!value(text)) return false;
            if (text == "0") options.autoInsert = AutoInsertSetup::Zero;
            else if (text == "1") options.autoInsert = AutoInsertSetup::One;
            else if (text == "none") options.autoInsert = AutoInsertSetup::NoValue;
            else if (text == "nokey") options.autoInsert = AutoInsertSetup::NoKey;
            else {
                error = "--auto-insert: 0, 1, none or nokey, not '" + text + "'";
                return false;
            }
        } else if (option == "--fault") {
            sim::FaultSpec spec;
            if (!value(text) || !ParseFaultSpec(text, spec, error)) return false;
            options.faults.push_back(spec);
        } else if (option == "--answer") {
            if (!value(text)) return false;
            if (text == "ok") options.answers.push_back(ui::BoxAnswer::Ok);
            else if (text == "cancel") options.answers.push_back(ui::BoxAnswer::Cancel);
            else {
                error = "--answer: ok or cancel, not '" + text + "'";
                return false;
            }
        } else if (option == "--select") {
            long number = 0;
            if (!value(text)) return false;
            if (!sim::ParseDecimal(text, 1000000, number)) {
                error = "--select: a list item number from 0, not '" + text + "'";
                return false;
            }
            options.steps.push_back({RunnerStep::Kind::Select, static_cast<int>(number)});
        } else if (option == "--start") {
            options.steps.push_back({RunnerStep::Kind::Start, 0});
        } else if (option == "--backup") {
            if (!value(text)) return false;
            options.backupFile = text;
        } else if (option == "--trace") {
            options.trace = true;
        } else if (option == "--real-time") {
            options.realTime = true;
        } else if (option == "--help") {
            options.help = true;
            // Returns at once: later arguments, even unknown ones, are not looked at, and the
            // fault check after the loop does not run.
            return true;
        } else if (option == "--version") {
            options.version = true;
            return true;
        } else {
            error = "unknown argument '" + option + "'";
            return false;
        }
    }
    for (const sim::FaultSpec& fault : options.faults) {
        // Compared with the final drive count, whatever the order on the line; with two --drive
        // options, faults on drives 0 and 1 pass and drive 2 fails.
        if (fault.drive >= static_cast<int>(options.drives.size())) {
            error = "--fault: there is no drive " + std::to_string(fault.drive);
            return false;
        }
    }
    return true;
}

}  // namespace huzo::runner
