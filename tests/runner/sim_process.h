// Runs the built huzoflash-sim with arguments and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace huzo::test {

struct SimResult {
    int exitCode = -1;
    std::vector<std::string> lines;       // stdout, one entry per line
    std::vector<std::string> errorLines;  // stderr
};

SimResult RunSim(const std::vector<std::string>& arguments);
// The same for another build of it.
SimResult RunProgram(const std::string& program, const std::vector<std::string>& arguments);

// A sparse file of 2 GB (no disk space used), made once for the run and removed at exit.
const std::string& SparseFile();

// Index of the first line equal to text at or after from, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& text, int from = 0);

}  // namespace huzo::test
