// The log a user can send (--log FILE): lines appended to the file, each after a UTC
// time stamp, flushed at once so that nothing is lost when the program is ended.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace huzo {

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens path for appending; false when it cannot be opened.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // Writes "YYYY-MM-DD HH:MM:SSZ text" (nothing when not open).
    void Line(std::string_view text);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace huzo
