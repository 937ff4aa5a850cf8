/*
 * Appends UTC-stamped lines to a file opened for appending, flushing each at once; Line does
 * nothing until Open succeeds.
 */
#include "app/log_file.h"

#include <ctime>

namespace huzo {

LogFile::~LogFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool LogFile::Open(const std::string& path) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
}

void LogFile::Line(std::string_view text) {
    if (file_ == nullptr) return;
    const std::time_t now = std::time(nullptr);
    // Kept as the stamp when gmtime fails.
    char stamp[32] = "0000-00-00 00:00:00Z";
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%SZ", utc);
    // The precision bound prints the view without needing a terminating null.
    std::fprintf(file_, "%s %.*s\n", stamp, static_cast<int>(text.size()), text.data());
    std::fflush(file_);
}

}  // namespace huzo
