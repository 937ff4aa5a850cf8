// The log a user can send (--log FILE): lines appended to the file, each after a UTC
// time stamp, written at once so that nothing is lost when the program is ended. The
// file is a regular file that no link leads to; a write that fails is reported once
// (through the reporter given) and never stops the program.
#pragma once

#include "platform/file_access.h"

#include <functional>
#include <string>
#include <string_view>

namespace huzo {

class LogFile {
public:
    using Reporter = std::function<void(const std::string& why)>;

    // Opens path for appending; false, with the reason (without the path), when it cannot.
    bool Open(const std::string& path, std::string& why);
    bool IsOpen() const { return file_.IsOpen(); }
    // Writes "YYYY-MM-DD HH:MM:SSZ text" (nothing when not open or after a failure).
    void Line(std::string_view text);
    // Told once, with the first failure, when the log can no longer be written.
    void SetFailureReporter(Reporter reporter) { reporter_ = std::move(reporter); }
    bool Failed() const { return file_.Failed(); }

private:
    AppendFile file_;
    Reporter reporter_;
    bool reported_ = false;
};

// "huzoflash: the log FILE can no longer be written (WHY); the update goes on", escaped
// (PrintableLine): it goes to standard error or a box.
std::string LogFailureText(const std::string& path, const std::string& why);

}  // namespace huzo
