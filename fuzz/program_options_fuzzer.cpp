// huzoflash's command line (ParseProgramArguments) on any arguments: no crash, the status
// is one of run (-1), done (0: help or version, its text given) or bad usage (2, with a
// reason), and options it accepts keep the program's rules.
//
// Input: the arguments, separated by NUL bytes (at most 32 of them).
#include "app/modes/program_options.h"
#include "fuzz_support.h"

#include <string>
#include <vector>

using namespace huzo;

namespace {

// A value given for a file or device: none, or a name that is no option.
bool PlainOrNone(const std::string& value) { return value.empty() || value[0] != '-'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = fuzz::Arguments(data, size);
    ProgramOptions options;
    std::string out, error;
    const int status = ParseProgramArguments(arguments, options, out, error);
    FUZZ_CHECK(status == -1 || status == 0 || status == 2);
    if (status == 0) FUZZ_CHECK(!out.empty());
    if (status == 2) FUZZ_CHECK(!error.empty());
    if (status != -1) return 0;
    FUZZ_CHECK(!options.trace || !options.logFile.empty());
    FUZZ_CHECK(PlainOrNone(options.logFile) && PlainOrNone(options.recordFile) && PlainOrNone(options.backupFile) &&
               PlainOrNone(options.device));
    FUZZ_CHECK(!options.restart || options.mode == ProgramMode::Unattended);
    FUZZ_CHECK(!options.noBackup || options.mode == ProgramMode::Unattended);
    FUZZ_CHECK(!options.reinstall || options.mode == ProgramMode::Unattended);
    FUZZ_CHECK(!options.json || options.mode == ProgramMode::List || options.mode == ProgramMode::Unattended ||
               options.mode == ProgramMode::History);
    FUZZ_CHECK(options.device.empty() || options.mode == ProgramMode::Unattended ||
               options.mode == ProgramMode::Record || options.mode == ProgramMode::Backup);
    FUZZ_CHECK(options.mode != ProgramMode::Record || !options.recordFile.empty());
    FUZZ_CHECK(options.mode != ProgramMode::List || (options.recordFile.empty() && options.device.empty()));
    return 0;
}
