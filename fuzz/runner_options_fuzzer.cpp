// huzoflash-sim's command line (ParseRunnerArguments) on any arguments: no crash, a refusal
// gives its reason, and options it accepts keep the simulator's rules (at most 20 drives,
// faults only for drives given, list items from 0, a package file named).
//
// Input: the arguments, separated by NUL bytes (at most 32 of them).
#include "app/runner/runner_options.h"
#include "fuzz_support.h"

#include <string>
#include <vector>

using namespace huzo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = fuzz::Arguments(data, size);
    runner::RunnerOptions options;
    std::string error;
    if (!runner::ParseRunnerArguments(arguments, options, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    if (options.help || options.version) return 0;
    FUZZ_CHECK(options.drives.size() <= 20);
    for (const sim::FaultSpec& fault : options.faults)
        FUZZ_CHECK(fault.drive >= 0 && static_cast<std::size_t>(fault.drive) < options.drives.size());
    for (const runner::RunnerStep& step : options.steps) FUZZ_CHECK(step.kind != runner::RunnerStep::Kind::Select || step.item >= 0);
    if (options.packageFile) FUZZ_CHECK(!options.packageFile->empty() && options.packageFile->rfind("--", 0) != 0);
    return 0;
}
