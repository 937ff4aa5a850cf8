/*
 * Turns the program's text event lines into one-line JSON objects built with nlohmann::json.
 * Drive, unfinished, already and exit objects are built from the structured values behind the
 * text. History lines are parsed back from their printed form, and any other line is split into a
 * kind and its text. Every object goes through Dump, so a byte that is not valid UTF-8 is replaced
 * instead of making dump throw.
 */
#include "app/modes/json_lines.h"

#include "app/records/update_history.h"
#include "platform/printable_text.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace huzo {

namespace {

using nlohmann::json;

// The values are escaped already; an invalid byte that would still reach here is replaced
// rather than thrown on.
std::string Dump(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

// The fields of a history line (separated by " | "; escaping leaves no '|' in a field).
std::vector<std::string> HistoryFields(std::string_view line) {
    // For example, "a | b | c" yields "a", "b", "c". A line without " | " yields one field holding
    // the whole line.
    std::vector<std::string> fields;
    for (;;) {
        const std::size_t bar = line.find(" | ");
        fields.emplace_back(line.substr(0, bar));
        // The piece after the last separator has already been added when npos is found.
        if (bar == std::string_view::npos) return fields;
        line.remove_prefix(bar + 3);
    }
}

}  // namespace

std::string JsonDriveLine(const DeviceEntry& entry, const DriveFit& fit) {
    // "code" starts as null, so a drive whose code was never asked shows null rather than false.
    json object = {{"event", "drive"},
                   {"device", PrintableText(entry.DevicePath)},
                   {"identification", PrintableText(entry.Identification)},
                   {"revision", PrintableText(entry.Revision)},
                   {"identity", fit.identity},
                   {"code", nullptr},
                   {"fits", fit.Fits()}};
    if (fit.codeChecked) object["code"] = fit.code;
    return Dump(object);
}

std::string JsonUnfinishedLine(const DriveRecord& drive) {
    return Dump({{"event", "unfinished"},
                 {"device", PrintableLine(drive.device)},
                 {"identification", PrintableLine(drive.identification)},
                 {"time", HistoryTimeText(drive.unfinishedUpdate.seconds)},
                 {"firmware", PrintableLine(drive.unfinishedUpdate.firmware)}});
}

std::string JsonAlreadyLine(std::string_view device, std::string_view identity) {
    return Dump({{"event", "already"}, {"device", PrintableText(device)}, {"identity", PrintableText(identity)}});
}

std::string JsonHistoryLine(std::string_view printed) {
    const std::string line = PrintableLine(printed);
    // An update that did not finish is printed with that outcome in place of its began line's.
    const std::string didNotFinish = std::string(" | ") + DidNotFinishOutcome + " | " + BeganStatus;
    std::string parsed = line;
    // ParseHistoryLine is fed the began outcome in place of the did-not-finish one. The JSON
    // outcome, however, comes from the unchanged line, so it still reads as not finished.
    const bool unfinished = parsed.ends_with(didNotFinish);
    if (unfinished)
        parsed.replace(parsed.size() - didNotFinish.size(), didNotFinish.size(),
                       std::string(" | ") + BeganOutcome + " | " + BeganStatus);
    HistoryEntry entry;
    // A line the parser rejects, such as one added by hand, is kept whole as a text event.
    if (!ParseHistoryLine(parsed, entry)) return Dump({{"event", "text"}, {"text", line}});
    // Fields come from the original line, so the seventh field is the outcome exactly as printed.
    const std::vector<std::string> fields = HistoryFields(line);
    json object = {{"event", "update"},
                   {"time", HistoryTimeText(entry.seconds)},
                   {"device", entry.device},
                   {"identification", entry.identification},
                   {"revision", entry.revision},
                   {"firmware", entry.firmware},
                   {"backup", nullptr},
                   {"outcome", fields.at(6)},
                   {"status", nullptr}};
    if (!entry.backup.empty()) object["backup"] = entry.backup;
    // A began entry carries no final status, so "status" stays null for it.
    if (!entry.began) object["status"] = entry.status;
    // "began" appears only when the entry holds a began time.
    if (entry.beganSeconds) object["began"] = HistoryTimeText(*entry.beganSeconds);
    return Dump(object);
}

std::string JsonExitLine(int status) { return Dump({{"event", "exit"}, {"status", status}}); }

std::string JsonEventLine(std::string_view text) {
    const std::string line = PrintableLine(text);
    // The kind is the text before the first ": ", and it must be non-empty and made only of a to
    // z. find_first_not_of lands on the colon exactly when every earlier character is such a
    // letter. "error: a: b" gives kind "error" and text "a: b". "Drive: x" or ": x" becomes a text
    // event.
    const std::size_t colon = line.find(": ");
    const bool kind = colon != std::string::npos && colon > 0 &&
                      line.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == colon;
    if (!kind) return Dump({{"event", "text"}, {"text", line}});
    return Dump({{"event", line.substr(0, colon)}, {"text", line.substr(colon + 2)}});
}

}  // namespace huzo
