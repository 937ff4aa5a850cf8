/*
 * Writes and reads the history file, one line per update event, each line eight or nine fields
 * joined by " | ". HistoryLine builds a line from an entry and ParseHistoryLine takes one apart.
 * The parser accepts only the exact form that was written, because it renders the time back
 * through HistoryTimeText and compares. AppendHistory and ReadHistory both find the file through
 * HistoryPath in the platform's user data folder. An append writes the whole line in one call, and
 * a read takes the file whole, bounded by HistoryMaxBytes.
 */
#include "app/records/update_history.h"

#include "app/exit_status.h"
#include "app/records/firmware_copy_file.h"
#include "platform/file_access.h"
#include "platform/printable_text.h"

#include <vector>

namespace huzo {

namespace {

constexpr std::string_view Separator = " | ";
constexpr std::string_view BeganPrefix = "began ";

bool HistoryPath(PlatformServices& platform, std::string& path, std::string& why) {
    std::string folder;
    if (!platform.UserDataFolder("", folder, why)) return false;
    path = folder + HistoryFileName;
    return true;
}

// Digits at text[at, at + count) as a number; -1 when any is not a digit.
long Digits(std::string_view text, std::size_t at, std::size_t count) {
    long value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (the inverse of the
// conversion UtcTimeText uses).
long DaysFromCivil(long year, long month, long day) {
    // Years start in March here, so a leap day falls last in its year, and an era is a 400-year
    // cycle of 146097 days. Tracing 1970-01-01: year becomes 1969, era is 4, yoe is 369, doy is
    // 306 and doe is 135080, so 4 × 146097 + 135080 − 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yoe = year - era * 400;
    const long doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "YYYY-MM-DD HH:MM:SSZ" to seconds since 1970; false for any other text, and for a time
// that the text would not give back (a 31st of February).
bool ParseTime(std::string_view text, std::uint32_t& seconds) {
    // Separators sit at fixed positions in exactly 20 characters. A non-digit between them makes
    // Digits return -1, which then fails the range checks below.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return false;
    const long year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const long hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return false;
    // The sum is computed in long long so that a large year cannot wrap before the check, and
    // anything outside 0..0xFFFFFFFF is refused because seconds is 32-bit.
    const long long value =
        static_cast<long long>(DaysFromCivil(year, month, day)) * 86400 + hour * 3600 + minute * 60 + second;
    if (value < 0 || value > 0xFFFFFFFFLL) return false;
    seconds = static_cast<std::uint32_t>(value);
    // The round trip rejects what the range check lets through. "1970-02-31 00:00:00Z" counts as
    // March 3, renders as "1970-03-03 00:00:00Z" and fails the comparison.
    return HistoryTimeText(seconds) == text;
}

// Always returns at least one field. "a | b" gives {"a", "b"}, an empty line gives {""}, and a
// trailing " | " gives a final empty field.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t bar = line.find(Separator);
        fields.push_back(line.substr(0, bar));
        if (bar == std::string_view::npos) return fields;
        line.remove_prefix(bar + Separator.size());
    }
}

}  // namespace

// Any other status reads as "ended", and the line still carries the number itself beside it.
const char* HistoryOutcome(int status) {
    switch (status) {
    case ExitVerified: return "verified";
    case ExitRefused: return "refused";
    case ExitFailedAfterWriting: return "failed after writing";
    case ExitRestartRequired: return "restart required";
    case ExitWrittenNotVerified: return "written, not verified";
    default: return "ended";
    }
}

std::string HistoryField(std::string_view text) {
    // Empty or all-space text gives npos and becomes an empty field; "DRIVE   " becomes "DRIVE"
    // before escaping.
    const std::size_t end = text.find_last_not_of(' ');
    return PrintableText(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string HistoryTimeText(std::uint32_t seconds) { return UtcTimeText(seconds) + "Z"; }

std::string HistoryLine(const HistoryEntry& entry) {
    const std::string separator(Separator);
    std::string line = HistoryTimeText(entry.seconds) + separator + HistoryField(entry.device) + separator +
                       HistoryField(entry.identification) + separator + HistoryField(entry.revision) + separator +
                       HistoryField(entry.firmware) + separator +
                       (entry.backup.empty() ? std::string("none") : PrintableText(entry.backup)) + separator;
    // A began line carries no status or began time, so it always has exactly the eight fields that
    // ParseHistoryLine requires of it.
    if (entry.began) return line + BeganOutcome + separator + BeganStatus;
    line += std::string(HistoryOutcome(entry.status)) + separator + std::to_string(entry.status);
    if (entry.beganSeconds) line += separator + std::string(BeganPrefix) + HistoryTimeText(*entry.beganSeconds);
    return line;
}

bool ParseHistoryLine(std::string_view line, HistoryEntry& entry) {
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() != 8 && fields.size() != 9) return false;
    // The line is parsed into a local, so entry is left untouched when a line is rejected
    // part-way.
    HistoryEntry parsed;
    if (!ParseTime(fields[0], parsed.seconds)) return false;
    parsed.device = fields[1];
    parsed.identification = fields[2];
    parsed.revision = fields[3];
    parsed.firmware = fields[4];
    if (fields[5] != "none") parsed.backup = fields[5];
    if (fields[6] == BeganOutcome) {
        if (fields[7] != BeganStatus || fields.size() != 8) return false;
        parsed.began = true;
    } else {
        // At most three digits, so the value cannot overflow. The emptiness check is needed
        // because Digits over zero characters returns 0.
        const long status = fields[7].size() <= 3 ? Digits(fields[7], 0, fields[7].size()) : -1;
        if (status < 0 || fields[7].empty()) return false;
        parsed.status = static_cast<int>(status);
        if (fields.size() == 9) {
            std::uint32_t began = 0;
            if (fields[8].substr(0, BeganPrefix.size()) != BeganPrefix ||
                !ParseTime(fields[8].substr(BeganPrefix.size()), began))
                return false;
            parsed.beganSeconds = began;
        }
    }
    entry = std::move(parsed);
    return true;
}

bool AppendHistory(PlatformServices& platform, const HistoryEntry& entry, std::string& why) {
    std::string path;
    if (!HistoryPath(platform, path, why)) return false;
    AppendFile file;
    std::string failure;
    // One write of the whole line: a line is never left half in the file by this program
    // (a power cut may still leave a torn last line, which reads back as no line of ours).
    if (!file.Open(path, failure) || !file.Write(HistoryLine(entry) + "\n") || (entry.began && !file.Sync())) {
        // A failure from Open is reported in failure, while a failed Write or Sync is read back
        // through FirstFailure.
        why = path + ": " + (failure.empty() ? file.FirstFailure() : failure);
        return false;
    }
    file.Close();
    // Close can fail as well, so success is reported only when Failed shows no error after it.
    if (file.Failed()) {
        why = path + ": " + file.FirstFailure();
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
    // When the read fails because the file is not there, the result is an empty history; any other
    // failure is reported with the path.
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
