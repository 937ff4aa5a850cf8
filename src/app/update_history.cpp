/*
 * Formats, appends and reads back the update history kept in the platform's user data folder.
 * HistoryPath resolves the file for both AppendHistory and ReadHistory. AppendHistory writes one
 * HistoryLine per call, and ReadHistory returns the whole file up to HistoryMaxBytes.
 */
#include "app/update_history.h"

#include "app/exit_status.h"
#include "app/firmware_copy_file.h"
#include "platform/file_access.h"
#include "platform/printable_text.h"

namespace huzo {

namespace {

// A field of only spaces becomes empty, because find_last_not_of gives npos; "ABC   " becomes
// "ABC".
std::string Field(const std::string& text) {
    const std::size_t end = text.find_last_not_of(' ');
    return PrintableText(std::string_view(text).substr(0, end == std::string::npos ? 0 : end + 1));
}

bool HistoryPath(PlatformServices& platform, std::string& path, std::string& why) {
    std::string folder;
    if (!platform.UserDataFolder("", folder, why)) return false;
    // The file name is appended to the folder text directly; no separator is added here.
    path = folder + HistoryFileName;
    return true;
}

}  // namespace

const char* HistoryOutcome(int status) {
    switch (status) {
    case ExitVerified: return "verified";
    case ExitRefused: return "refused";
    case ExitFailedAfterWriting: return "failed after writing";
    case ExitRestartRequired: return "restart required";
    case ExitWrittenNotVerified: return "written, not verified";
    // Any status not listed becomes "ended"; HistoryLine still appends the number.
    default: return "ended";
    }
}

std::string HistoryLine(const HistoryEntry& entry) {
    constexpr const char* Separator = " | ";
    return UtcTimeText(entry.seconds) + "Z" + Separator + Field(entry.device) + Separator +
           Field(entry.identification) + Separator + Field(entry.revision) + Separator + Field(entry.firmware) +
           Separator + (entry.backup.empty() ? std::string("none") : PrintableText(entry.backup)) + Separator +
           HistoryOutcome(entry.status) + Separator + std::to_string(entry.status);
}

bool AppendHistory(PlatformServices& platform, const HistoryEntry& entry, std::string& why) {
    std::string path;
    if (!HistoryPath(platform, path, why)) return false;
    AppendFile file;
    std::string failure;
    if (!file.Open(path, failure) || !file.Write(HistoryLine(entry) + "\n")) {
        // The Open failure is reported when there is one; otherwise the write failed and
        // FirstFailure gives the reason.
        why = path + ": " + (failure.empty() ? file.FirstFailure() : failure);
        return false;
    }
    return true;
}

bool ReadHistory(PlatformServices& platform, std::string& text, std::string& why) {
    text.clear();
    std::string path;
    if (!HistoryPath(platform, path, why)) return false;
    std::vector<std::uint8_t> content;
    std::string failure;
    // Only a missing file counts as an empty history; an unreadable file, or one over
    // HistoryMaxBytes, returns false.
    if (!ReadFileBounded(path, HistoryMaxBytes, content, failure)) {
        // No history yet: nothing to print.
        if (PathAbsent(path)) return true;
        why = path + ": " + failure;
        return false;
    }
    text.assign(content.begin(), content.end());
    return true;
}

}  // namespace huzo
