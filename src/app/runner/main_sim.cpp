// huzoflash-sim: the program's logic over simulated drives, driven from its command line.
#include "app/runner/runner.h"
#include "app/runner/runner_options.h"
#include "package/package.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int BadArgument(const std::string& reason) {
    std::fprintf(stderr, "huzoflash-sim: %s\n", reason.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    huzo::runner::RunnerOptions options;
    std::string error;
    if (!huzo::runner::ParseRunnerArguments(arguments, options, error)) return BadArgument(error);

    huzo::PackageSlots slots = huzo::EmbeddedPackageSlots();
    // The test tool's own package in slot 1 (the program never reads a package file).
    std::vector<std::uint8_t> slot1;
    if (options.packageFile) {
        std::ifstream file(*options.packageFile, std::ios::binary);
        if (!file) return BadArgument("--package: cannot read '" + *options.packageFile + "'");
        slot1.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (slot1.size() != huzo::PackageSlotSize) {
            return BadArgument("--package: '" + *options.packageFile + "' is " +
                               std::to_string(slot1.size()) + " bytes, a package is " +
                               std::to_string(huzo::PackageSlotSize));
        }
        slots.slot1 = slot1.data();
    }
    return huzo::runner::RunSimulation(options, slots, stdout);
}
