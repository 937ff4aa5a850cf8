/*
 * Drive profiles are written as and read back from a line-based text record of packet commands.
 * ProfileText emits an optional "device" line and then, for each entry, a "command" line (24 hex
 * digits, direction, decimal length), a "status" line with sense, and as many "data" lines as the
 * stored reply needs. ParseDriveProfile accepts that same shape back, checking that every command
 * has exactly one status line and that each good read carries all its bytes. ReadDriveProfile
 * loads a file with a size bound and passes its text to the parser.
 */
#include "drive/drive_profile.h"

#include "platform/file_access.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace huzo {

namespace {

// For example, a 40-byte reply is written as one data line of 32 bytes followed by one of 8.
constexpr std::size_t BytesPerDataLine = 32;
// No reply is longer than one flash bank.
constexpr std::size_t MaxDataBytes = 0x10000;

// Any value other than DirIn or DirOut is written as "none", so it reads back as DirNone.
const char* DirectionName(std::uint8_t direction) {
    switch (direction) {
    case DirIn: return "in";
    case DirOut: return "out";
    default: return "none";
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text must be exactly two hex digits, in either case: "a3" gives 163, while "7" or "a"
// followed by a space are refused.
bool HexByte(const std::string& text, std::uint8_t& value) {
    if (text.size() != 2 || HexDigit(text[0]) < 0 || HexDigit(text[1]) < 0) return false;
    value = static_cast<std::uint8_t>(HexDigit(text[0]) * 16 + HexDigit(text[1]));
    return true;
}

// The loop stops as soon as the running value passes limit. The value before each multiply is
// therefore at most limit and cannot overflow. For example, "65537" against 65536 fails on its
// last digit.
bool Decimal(const std::string& text, unsigned long limit, unsigned long& value) {
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > limit) return false;
    }
    return true;
}

}  // namespace

// A reply with no stored bytes writes no data line at all. Hex is written in lowercase, which
// HexByte also accepts on the way back.
void AppendProfileEntry(std::string& text, const ProfileEntry& entry) {
    char line[64];
    text += "command ";
    for (std::uint8_t byte : entry.block.bytes) {
        std::snprintf(line, sizeof line, "%02x", byte);
        text += line;
    }
    std::snprintf(line, sizeof line, " %s %lu\n", DirectionName(entry.direction),
                  static_cast<unsigned long>(entry.length));
    text += line;
    std::snprintf(line, sizeof line, "status %u sense %02x/%02x/%02x\n", entry.status, entry.sense.key,
                  entry.sense.asc, entry.sense.ascq);
    text += line;
    for (std::size_t i = 0; i < entry.data.size(); i += BytesPerDataLine) {
        text += "data";
        for (std::size_t k = i; k < entry.data.size() && k < i + BytesPerDataLine; ++k) {
            std::snprintf(line, sizeof line, " %02x", entry.data[k]);
            text += line;
        }
        text += '\n';
    }
}

std::string ProfileText(const DriveProfile& profile) {
    std::string text;
    // An empty device name writes no line, and the parser treats the line as optional.
    if (!profile.device.empty()) text += "device " + profile.device + "\n";
    for (const ProfileEntry& entry : profile.entries) AppendProfileEntry(text, entry);
    return text;
}

bool ParseDriveProfile(const std::string& text, DriveProfile& profile, std::string& error) {
    // On a failed parse, profile keeps whatever entries were read before the failing line.
    profile = DriveProfile{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // statusSeen starts true so the first command is accepted without a status line before it.
    bool statusSeen = true;
    auto fail = [&](const std::string& reason) {
        error = "line " + std::to_string(number) + ": " + reason;
        return false;
    };
    // A good read that came back with fewer bytes than it asked for is a damaged profile:
    // the replay would answer it with bytes nobody read from the drive.
    auto lastReadWhole = [&profile] {
        if (profile.entries.empty()) return true;
        const ProfileEntry& last = profile.entries.back();
        // Only an in-command with status 1 is held to this check. Entries with any other status
        // may carry fewer bytes, or none.
        return last.direction != DirIn || last.status != 1 || last.data.size() == last.length;
    };
    while (std::getline(lines, line)) {
        ++number;
        // Line ends written as CR LF, or with stray CRs, end the line just the same.
        while (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines and "#" lines are skipped but still counted, so error line numbers match the
        // file.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "device") {
            if (!profile.entries.empty()) return fail("device after the first command");
            // The name is the rest of the line without leading blanks, so it may contain spaces. A
            // second device line before any command replaces the first.
            std::getline(words >> std::ws, profile.device);
        } else if (word == "command") {
            if (!statusSeen) return fail("command without a status line before it");
            if (!lastReadWhole()) return fail("the good read before it lacks data");
            std::string cdb, direction, length;
            // A missing field leaves its string empty, which then fails the size, direction or
            // length check below.
            words >> cdb >> direction >> length;
            ProfileEntry entry;
            if (cdb.size() != 24) return fail("a command block is 24 hex digits");
            for (int i = 0; i < 12; ++i)
                if (!HexByte(cdb.substr(static_cast<std::size_t>(2 * i), 2), entry.block.bytes[i]))
                    return fail("a command block is 24 hex digits");
            if (direction == "in") entry.direction = DirIn;
            else if (direction == "out") entry.direction = DirOut;
            else if (direction == "none") entry.direction = DirNone;
            else return fail("direction none, in or out");
            unsigned long value = 0;
            if (!Decimal(length, MaxDataBytes, value)) return fail("a length in decimal, at most 65536");
            entry.length = static_cast<std::uint32_t>(value);
            profile.entries.push_back(entry);
            statusSeen = false;
        } else if (word == "status") {
            // A second status line for the same command is refused, because statusSeen is already
            // true.
            if (profile.entries.empty() || statusSeen) return fail("status without its command");
            std::string status, senseWord, sense;
            words >> status >> senseWord >> sense;
            unsigned long value = 0;
            ProfileEntry& entry = profile.entries.back();
            if (!Decimal(status, 255, value)) return fail("a status from 0 to 255");
            entry.status = static_cast<std::uint8_t>(value);
            // The sense field must read like "05/24/00": eight characters with slashes at
            // positions 2 and 5.
            if (senseWord != "sense" || sense.size() != 8 || sense[2] != '/' || sense[5] != '/' ||
                !HexByte(sense.substr(0, 2), entry.sense.key) || !HexByte(sense.substr(3, 2), entry.sense.asc) ||
                !HexByte(sense.substr(6, 2), entry.sense.ascq))
                return fail("sense KK/AA/QQ in hex");
            statusSeen = true;
        } else if (word == "data") {
            // A reply may be spread over several data lines. Each line's bytes are appended until
            // the total reaches the command's length, so a length-0 command accepts no data bytes.
            if (profile.entries.empty() || !statusSeen) return fail("data without its command and status");
            ProfileEntry& entry = profile.entries.back();
            std::string byte;
            while (words >> byte) {
                std::uint8_t value = 0;
                if (!HexByte(byte, value)) return fail("data bytes are two hex digits each");
                if (entry.data.size() >= entry.length) return fail("more data than the command's length");
                entry.data.push_back(value);
            }
        } else {
            return fail("unknown item '" + word + "'");
        }
        std::string rest;
        // The device and data branches have already consumed the whole line. Every other item must
        // end after its fields, so a trailing word is refused.
        if (word != "device" && word != "data" && (words >> rest)) return fail("more than expected on the line");
    }
    // The end of the text is checked as if another command followed.
    if (!statusSeen) return fail("the last command has no status line");
    if (!lastReadWhole()) return fail("the last good read lacks data");
    return true;
}

bool ReadDriveProfile(const std::string& path, DriveProfile& profile, std::string& error) {
    std::vector<std::uint8_t> content;
    std::string why;
    if (!ReadFileBounded(path, MaxProfileBytes, content, why)) {
        error = "cannot read the profile " + path + ": " + why;
        return false;
    }
    if (!ParseDriveProfile(std::string(content.begin(), content.end()), profile, error)) {
        error = path + ", " + error;
        return false;
    }
    return true;
}

}  // namespace huzo
