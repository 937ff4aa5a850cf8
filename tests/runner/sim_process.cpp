/*
 * Runs a program with posix_spawn, points its stdout and stderr at two temporary files, waits for
 * it, then reads both files back line by line into a SimResult and deletes them. File names
 * combine the test's process id with a per-process call counter, so neither repeated calls nor
 * test processes running side by side share a file. RunSim only fixes the program to the simulator
 * path given at build time. FindLine searches captured lines, and SparseFile makes one large
 * sparse file per test process.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Passed to posix_spawn so the child sees the test's own environment.
extern char** environ;

namespace huzo::test {

namespace {

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}

}  // namespace

SimResult RunSim(const std::vector<std::string>& arguments) { return RunProgram(HUZOFLASH_SIM_PATH, arguments); }

SimResult RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    static int runs = 0;
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string stem = "huzoflash-sim-test-" + std::to_string(::getpid()) + "-" + std::to_string(runs++);
    const std::filesystem::path out = dir / (stem + ".out");
    const std::filesystem::path err = dir / (stem + ".err");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens these with O_TRUNC and mode 0600, so descriptors 1 and 2 start empty
    // whatever an earlier run left.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv holds pointers into argv_strings, which is not changed again and outlives the spawn.
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    SimResult result;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // exitCode stays -1 if the spawn failed, waitpid failed, or the child ended by a signal.
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.lines = ReadLines(out);
    result.errorLines = ReadLines(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

// A from at or past the end of lines returns -1 without looking.
int FindLine(const std::vector<std::string>& lines, const std::string& text, int from) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (lines[static_cast<std::size_t>(i)] == text) return i;
    }
    return -1;
}

// A sparse file of 2 GB (no disk space used), made once for the run.
const std::string& SparseFile() {
    // The lambda runs once, on the first call, through static initialization.
    static const std::string path = [] {
        const std::string name =
            (std::filesystem::temp_directory_path() / ("huzo-sparse-" + std::to_string(::getpid()))).string();
        std::FILE* file = std::fopen(name.c_str(), "w");
        if (file != nullptr) {
            std::fclose(file);
            // 2 << 30 is 2147483648 bytes; if fopen failed the path is still returned but no file
            // exists.
            std::filesystem::resize_file(name, std::uintmax_t{2} << 30);
        }
        return name;
    }();
    // Registered once the path exists, so that it runs before the path is destroyed.
    static const bool removedAtExit = std::atexit([] { std::remove(SparseFile().c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

}  // namespace huzo::test
