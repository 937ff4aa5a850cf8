// huzoflash-sim's run: the program's start-up and Start handling over simulated drives,
// with every visible event written as one line.
#pragma once

#include "app/runner/runner_options.h"
#include "package/package.h"

#include <cstdio>

namespace huzo::runner {

// Runs the options against the given package slots and writes the event lines to out
// (flushed line by line). Returns the exit status (app/exit_status.h).
int RunSimulation(const RunnerOptions& options, PackageSlots slots, std::FILE* out);

}  // namespace huzo::runner
