// Runs the built huzo-pkg in a scratch directory of its own and captures what it says.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace huzo::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A fresh directory under the test's temporary directory, removed by the destructor.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Every path in the directory tree, relative to it, sorted.
    std::vector<std::string> Names() const;

private:
    std::filesystem::path path_;
};

// Runs huzo-pkg with args (each quoted), stdout and stderr into files of scratch.
ToolRun RunPkg(const ScratchDir& scratch, const std::vector<std::string>& args);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Lines of text (without their newline); a text not ending in a newline counts its last line.
std::vector<std::string> Lines(const std::string& text);

}  // namespace huzo::test
