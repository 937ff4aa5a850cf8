/*
 * Parses one fault line into a FaultSpec in two stages. ParseFaultSpec reads the target before the
 * first colon: an optional drive number, the command name and an optional occurrence with a
 * trailing '+'. ParseEffect then fills the same Fault from the text after the colon. Each stage
 * stops at the first problem and leaves a one-line reason in error.
 */
#include "sim/fault_spec.h"

#include "sim/spec_text.h"

#include <vector>

namespace huzo::sim {

namespace {

// The effect is either the exact word "hang", which sets only hang, or comma-separated KEY=VALUE
// parts. In these, status, sense and len may each appear once, and status must appear. For
// example, "status=2,sense=5/24/0" gives status 2, sense key 0x05, ASC 0x24 and ASCQ 0x00.
bool ParseEffect(const std::string& text, Fault& fault, std::string& error) {
    if (text == "hang") {
        fault.hang = true;
        return true;
    }
    bool haveStatus = false, haveSense = false, haveLength = false;
    for (const std::string& part : SplitText(text, ',')) {
        const std::size_t equals = part.find('=');
        const std::string key = part.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : part.substr(equals + 1);
        long number = 0;
        // A part without '=' fails before its key is looked at.
        if (equals == std::string::npos) {
            error = "fault effect '" + text + "': expected hang or status=S[,sense=K/ASC/ASCQ][,len=L]";
            return false;
        }
        if (key == "status" && !haveStatus) {
            if (!ParseDecimal(value, 255, number)) {
                error = "fault status '" + value + "': a decimal number from 0 to 255";
                return false;
            }
            fault.status = static_cast<std::uint8_t>(number);
            haveStatus = true;
        } else if (key == "sense" && !haveSense) {
            // The sense value is three hexadecimal bytes split at '/', each at most 0xFF; two or
            // four bytes fail.
            const std::vector<std::string> bytes = SplitText(value, '/');
            long k, asc, ascq;
            if (bytes.size() != 3 || !ParseHex(bytes[0], 0xFF, k) || !ParseHex(bytes[1], 0xFF, asc) ||
                !ParseHex(bytes[2], 0xFF, ascq)) {
                error = "fault sense '" + value + "': K/ASC/ASCQ in hexadecimal";
                return false;
            }
            fault.hasSense = true;
            fault.senseKey = static_cast<std::uint8_t>(k);
            fault.asc = static_cast<std::uint8_t>(asc);
            fault.ascq = static_cast<std::uint8_t>(ascq);
            haveSense = true;
        } else if (key == "len" && !haveLength) {
            // len is a decimal byte count up to 0xFFFFFF.
            if (!ParseDecimal(value, 0xFFFFFF, number)) {
                error = "fault len '" + value + "': a decimal number";
                return false;
            }
            fault.length = static_cast<int>(number);
            haveLength = true;
        } else {
            // This is reached by a key other than the three, and also by a key already seen, so
            // "status=2,status=4" is refused rather than taking the last value.
            error = "fault effect '" + text + "': unknown or repeated '" + key + "'";
            return false;
        }
    }
    if (!haveStatus) {
        error = "fault effect '" + text + "': status=S is required";
        return false;
    }
    return true;
}

}  // namespace

bool ParseFaultSpec(const std::string& text, FaultSpec& spec, std::string& error) {
    // spec is reset first, so fields from an earlier call never survive. When their parts are
    // absent, drive stays 0 and the occurrence keeps Fault's default.
    spec = FaultSpec{};
    // Only the first colon splits target from effect.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        error = "fault '" + text + "': expected [D/]COMMAND[#N[+]]:EFFECT";
        return false;
    }
    std::string target = text.substr(0, colon);
    long number;
    const std::size_t slash = target.find('/');
    if (slash != std::string::npos) {
        // The drive number before '/' is decimal, from 0 to 19.
        if (!ParseDecimal(target.substr(0, slash), 19, number)) {
            error = "fault '" + text + "': drive number '" + target.substr(0, slash) + "'";
            return false;
        }
        spec.drive = static_cast<int>(number);
        target = target.substr(slash + 1);
    }
    const std::size_t hash = target.find('#');
    std::string command = target.substr(0, hash);
    if (hash != std::string::npos) {
        std::string occurrence = target.substr(hash + 1);
        // A trailing '+' sets andAfter and is removed before the number is read. With CMD a valid
        // name, "1/CMD#3+:status=2" gives drive 1, occurrence 3, andAfter true and status 2.
        if (!occurrence.empty() && occurrence.back() == '+') {
            spec.fault.andAfter = true;
            occurrence.pop_back();
        }
        // The occurrence counts from 1, so "#0" fails, and so does an empty "#" or "#+".
        if (!ParseDecimal(occurrence, 1000000000, number) || number < 1) {
            error = "fault '" + text + "': occurrence '#" + target.substr(hash + 1) + "' (from 1)";
            return false;
        }
        spec.fault.occurrence = static_cast<int>(number);
    }
    // The thirteen names, spelled exactly.
    Operation op;
    // The round trip through OperationName refuses any spelling that OperationFromName accepts but
    // that differs from the operation's own name; Unknown is refused even when named.
    if (!OperationFromName(command, op) || op == Operation::Unknown ||
        command != OperationName(op)) {
        error = "fault '" + text + "': unknown command '" + command + "'";
        return false;
    }
    spec.fault.op = op;
    return ParseEffect(text.substr(colon + 1), spec.fault, error);
}

}  // namespace huzo::sim
