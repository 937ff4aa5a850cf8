/*
 * Writes time-stamped, escaped lines through an AppendFile and hands the first write failure to
 * the reporter.
 */
#include "app/records/log_file.h"

#include "platform/printable_text.h"

#include <ctime>

namespace huzo {

bool LogFile::Open(const std::string& path, std::string& why) {
    // A reopened log may report a failure again.
    reported_ = false;
    return file_.Open(path, why);
}

void LogFile::Line(std::string_view text) {
    if (!file_.IsOpen() || file_.Failed()) return;
    const std::time_t now = std::time(nullptr);
    // This text stays in place when gmtime gives no result.
    char stamp[32] = "0000-00-00 00:00:00Z";
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%SZ", utc);
    std::string line(stamp);
    line += ' ';
    line += PrintableLine(text);
    line += '\n';
    // Once the file has failed, later calls stop at the first check, so the reporter hears of a
    // failure only once.
    if (!file_.Write(line) && !reported_) {
        reported_ = true;
        if (reporter_) reporter_(file_.FirstFailure());
    }
}

std::string LogFailureText(const std::string& path, const std::string& why) {
    return PrintableLine("huzoflash: the log " + path + " can no longer be written (" + why + "); the update goes on");
}

}  // namespace huzo
