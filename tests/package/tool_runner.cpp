/*
 * Test helpers for running the huzo-pkg executable. ScratchDir gives each test a fresh directory,
 * named from the test, the process id and a counter, and deletes it on destruction. RunPkg builds
 * a shell command with every argument single-quoted, sends stdout and stderr to sibling files,
 * then reads and removes them. ReadBytes, WriteBytes and Lines move file contents and split
 * captured text.
 */
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace huzo::test {

namespace fs = std::filesystem;

namespace {

// Wraps arg in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& arg)
{
    std::string quoted = "'";
    for (const char c : arg) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ScratchDir::ScratchDir()
{
    // The counter keeps two scratch directories in one test apart; the process id keeps concurrent
    // test processes apart.
    static std::atomic<int> counter{0};
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    // Parameterized test names contain '/', which would otherwise create nested directories.
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = fs::path(testing::TempDir()) /
            ("huzo-pkg-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
    // Clears anything left by an earlier run that produced the same name.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir()
{
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::Names() const
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_))
        names.push_back(fs::relative(entry.path(), path_).string());
    // Directory iteration order is unspecified, so sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

ToolRun RunPkg(const ScratchDir& scratch, const std::vector<std::string>& args)
{
    // Captured output lives beside the scratch directory, so listings of it stay exact.
    const fs::path out = scratch.path().string() + ".stdout";
    const fs::path err = scratch.path().string() + ".stderr";
    std::string command = Quote(HUZO_PKG_PATH);
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    ToolRun run;
    // A tool killed by a signal is reported as -1 rather than an exit code.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Keeps a final line that has no newline; empty text gives no lines, and "a\n\nb" gives "a",
    // "", "b".
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

}  // namespace huzo::test
