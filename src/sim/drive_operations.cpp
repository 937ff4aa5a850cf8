// Naming and recognising the drive's commands, and the plain-text trace line.
#include "sim/simulated_drive.h"

#include <cctype>
#include <cstdio>

namespace huzo::sim {

namespace {

// One row per operation: its name for traces and command lines, and the direction byte that
// TraceLine prints as none (0), in (8) or out (16).
struct OperationInfo {
    Operation op;
    const char* name;
    std::uint8_t direction;
};

// The single table behind OperationName, OperationFromName and DirectionOf; an operation missing
// from it is named Unknown and has direction 0.
constexpr OperationInfo Operations[] = {
    {Operation::TestUnitReady, "TestUnitReady", 0},
    {Operation::Inquiry, "Inquiry", 8},
    {Operation::RequestSense, "RequestSense", 8},
    {Operation::StopPlayScan, "StopPlayScan", 0},
    {Operation::StopUnit, "StopUnit", 0},
    {Operation::ModeSenseCaps, "ModeSenseCaps", 8},
    {Operation::GetEventStatus, "GetEventStatus", 8},
    {Operation::WriteFlash, "WriteFlash", 16},
    {Operation::ReadFlash32, "ReadFlash32", 8},
    {Operation::ReadFlash38, "ReadFlash38", 8},
    {Operation::ReadAreaInfo, "ReadAreaInfo", 8},
    {Operation::WriteArea, "WriteArea", 16},
    {Operation::ReadImage, "ReadImage", 8},
    {Operation::Unknown, "Unknown", 0},
};

// Compares whole strings: against the table's ReadFlash38, readflash3 fails inside the loop when b
// runs out, and readflash380 fails at the final length check.
bool SameIgnoringCase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0'; ++i) {
        if (i >= b.size()) return false;
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == b.size();
}

}  // namespace

const char* OperationName(Operation op) {
    for (const OperationInfo& info : Operations)
        if (info.op == op) return info.name;
    return "Unknown";
}

// Case does not matter, so a runner's command line may say "readflash38".
bool OperationFromName(const std::string& name, Operation& op) {
    // Unknown is a row too, so a command line may name it.
    for (const OperationInfo& info : Operations) {
        if (SameIgnoringCase(info.name, name)) {
            op = info.op;
            return true;
        }
    }
    return false;
}

std::uint8_t SimulatedDrive::DirectionOf(Operation op) {
    for (const OperationInfo& info : Operations)
        if (info.op == op) return info.direction;
    return 0;
}

// cdb[0] is the operation code. The standard codes for TEST UNIT READY, REQUEST SENSE, INQUIRY,
// START STOP UNIT, GET EVENT STATUS NOTIFICATION and STOP PLAY/SCAN map directly; only MODE
// SENSE(10) goes on to the byte checks below.
Operation ClassifyCommand(const std::uint8_t cdb[12]) {
    switch (cdb[0]) {
    case 0x00: return Operation::TestUnitReady;
    case 0x03: return Operation::RequestSense;
    case 0x12: return Operation::Inquiry;
    case 0x1B: return Operation::StopUnit;
    case 0x4A: return Operation::GetEventStatus;
    case 0x4E: return Operation::StopPlayScan;
    case 0x5A: break;
    default: return Operation::Unknown;
    }
    // MODE SENSE(10): the capabilities page, whatever the page-control bits ask for.
    if ((cdb[2] & 0x3F) == 0x2A) return Operation::ModeSenseCaps;
    // Vendor commands ride on the same operation code, marked by "HU" in bytes 3-4.
    if (cdb[3] != 0x48 || cdb[4] != 0x55) return Operation::Unknown;
    // Unlike the capabilities test, the vendor page is compared with its page-control bits
    // included, so 0x72 in byte 2 is not taken as page 0x32.
    const std::uint8_t page = cdb[2];
    const std::uint8_t sub = cdb[5];
    if (page == 0x32 && sub == 0x10) return Operation::ReadFlash32;
    if (page == 0x33 && sub == 0x10) return Operation::ReadImage;
    if (page == 0x38) {
        switch (sub) {
        case 0xA0: return Operation::WriteFlash;
        case 0x11: return Operation::ReadFlash38;
        case 0xA2: return Operation::WriteArea;
        case 0xA3: return Operation::ReadAreaInfo;
        default: break;
        }
    }
    return Operation::Unknown;
}

// The twelve CDB bytes become 24 hex digits. Each snprintf writes two digits and a terminator,
// which the next call overwrites; the last terminator fills hex[24].
std::string TraceLine(const TraceEntry& entry) {
    char hex[25];
    for (int i = 0; i < 12; ++i) std::snprintf(hex + 2 * i, 3, "%02x", entry.cdb[i]);
    char direction[8];
    switch (entry.direction) {
    case 0: std::snprintf(direction, sizeof direction, "none"); break;
    case 8: std::snprintf(direction, sizeof direction, "in"); break;
    case 16: std::snprintf(direction, sizeof direction, "out"); break;
    // Any other direction is printed as its decimal value.
    default: std::snprintf(direction, sizeof direction, "%u", entry.direction); break;
    }
    char line[64];
    // A line is hex, direction and length, e.g. 120000002400000000000000 in 36 for an INQUIRY CDB
    // asking for 36 bytes in.
    std::snprintf(line, sizeof line, "%s %s %lu", hex, direction,
                  static_cast<unsigned long>(entry.length));
    return line;
}

}  // namespace huzo::sim
