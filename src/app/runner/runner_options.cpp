#include "app/runner/runner_options.h"

#include <cstddef>

namespace huzo::runner {

namespace {

// As many as the drive table holds.
constexpr std::size_t MaxDrives = 20;

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

// A whole number in the given base, only digits, at most limit.
bool ParseNumber(const std::string& text, int base, long limit, long& value) {
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * base + digit;
        if (value > limit) return false;
    }
    return true;
}

bool ParseDecimal(const std::string& text, long limit, long& value) {
    return ParseNumber(text, 10, limit, value);
}

bool ParseHex(const std::string& text, long limit, long& value) {
    return ParseNumber(text, 16, limit, value);
}

bool ParseArea(const std::string& value, AreaSpec& area) {
    if (value == "none") {
        area = AreaSpec{};
        area.reported = false;
        return true;
    }
    const std::vector<std::string> parts = Split(value, ':');
    long bank, start, length;
    if (parts.size() != 3 || !ParseHex(parts[0], 7, bank) || !ParseHex(parts[1], 0xFFFF, start) ||
        !ParseHex(parts[2], 0xFFFF, length) || start + length > 0x10000) {
        return false;
    }
    area.reported = true;
    area.bank = static_cast<std::uint8_t>(bank);
    area.start = static_cast<std::uint16_t>(start);
    area.length = static_cast<std::uint16_t>(length);
    return true;
}

bool ParseEffect(const std::string& text, sim::Fault& fault, std::string& error) {
    if (text == "hang") {
        fault.hang = true;
        return true;
    }
    bool haveStatus = false, haveSense = false, haveLength = false;
    for (const std::string& part : Split(text, ',')) {
        const std::size_t equals = part.find('=');
        const std::string key = part.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : part.substr(equals + 1);
        long number = 0;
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
            const std::vector<std::string> bytes = Split(value, '/');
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
            if (!ParseDecimal(value, 0xFFFFFF, number)) {
                error = "fault len '" + value + "': a decimal number";
                return false;
            }
            fault.length = static_cast<int>(number);
            haveLength = true;
        } else {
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

bool ParseDriveSpec(const std::string& text, DriveSpec& spec, std::string& error) {
    spec = DriveSpec{};
    if (text == "default") return true;
    for (const std::string& item : Split(text, ',')) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) {
            error = "drive '" + text + "': expected default or KEY=VAL,...";
            return false;
        }
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        long number = 0;
        bool ok = true;
        if (key == "vendor") {
            ok = value.size() <= 8;
            spec.vendor = value;
        } else if (key == "product") {
            ok = value.size() <= 16;
            spec.product = value;
        } else if (key == "revision") {
            ok = value.size() <= 4;
            spec.revision = value;
        } else if (key == "code") {
            ok = value.size() == 2;
            spec.code = value;
        } else if (key == "class") {
            if (value == "dvdrom") spec.driveClass = sim::DriveClass::DvdRom;
            else if (value == "combo") spec.driveClass = sim::DriveClass::Combo;
            else if (value == "writer") spec.driveClass = sim::DriveClass::Writer;
            else if (value == "cdrw") spec.driveClass = sim::DriveClass::CdRw;
            else ok = false;
        } else if (key == "firmware") {
            if (value == "odd") spec.firmware = sim::FirmwareMarker::Odd;
            else if (value == "design") spec.firmware = sim::FirmwareMarker::Design;
            else if (value == "none") spec.firmware = sim::FirmwareMarker::None;
            else ok = false;
        } else if (key == "area") {
            AreaSpec area;
            ok = ParseArea(value, area);
            spec.area = area;
        } else if (key == "area-state") {
            if (value == "same") spec.areaState = AreaState::Same;
            else if (value == "differs") spec.areaState = AreaState::Differs;
            else if (value == "differs-last") spec.areaState = AreaState::DiffersLast;
            else ok = false;
        } else if (key == "busy") {
            ok = ParseDecimal(value, 1000000, number);
            spec.busy = static_cast<int>(number);
        } else if (key == "tray") {
            if (value == "open") spec.trayOpen = true;
            else if (value == "closed") spec.trayOpen = false;
            else ok = false;
        } else {
            error = "drive '" + text + "': unknown key '" + key + "'";
            return false;
        }
        if (!ok) {
            error = "drive '" + text + "': bad value for " + key + ": '" + value + "'";
            return false;
        }
    }
    return true;
}

bool ParseFaultSpec(const std::string& text, FaultSpec& spec, std::string& error) {
    spec = FaultSpec{};
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        error = "fault '" + text + "': expected [D/]COMMAND[#N[+]]:EFFECT";
        return false;
    }
    std::string target = text.substr(0, colon);
    long number;
    const std::size_t slash = target.find('/');
    if (slash != std::string::npos) {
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
        if (!occurrence.empty() && occurrence.back() == '+') {
            spec.fault.andAfter = true;
            occurrence.pop_back();
        }
        if (!ParseDecimal(occurrence, 1000000000, number) || number < 1) {
            error = "fault '" + text + "': occurrence '#" + target.substr(hash + 1) + "' (from 1)";
            return false;
        }
        spec.fault.occurrence = static_cast<int>(number);
    }
    // The thirteen names, spelled exactly.
    sim::Operation op;
    if (!sim::OperationFromName(command, op) || op == sim::Operation::Unknown ||
        command != sim::OperationName(op)) {
        error = "fault '" + text + "': unknown command '" + command + "'";
        return false;
    }
    spec.fault.op = op;
    return ParseEffect(text.substr(colon + 1), spec.fault, error);
}

bool ParseRunnerArguments(const std::vector<std::string>& arguments, RunnerOptions& options,
                          std::string& error) {
    options = RunnerOptions{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                error = option + ": a value is missing";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        std::string text;
        if (option == "--drive") {
            DriveSpec spec;
            if (!value(text) || !ParseDriveSpec(text, spec, error)) return false;
            if (options.drives.size() == MaxDrives) {
                error = "--drive: at most " + std::to_string(MaxDrives) + " drives";
                return false;
            }
            options.drives.push_back(spec);
        } else if (option == "--package") {
            if (!value(text)) return false;
            options.packageFile = text;
        } else if (option == "--family") {
            if (!value(text)) return false;
            if (text == "nt") options.ntFamily = true;
            else if (text == "9x") options.ntFamily = false;
            else {
                error = "--family: nt or 9x, not '" + text + "'";
                return false;
            }
        } else if (option == "--auto-insert") {
            if (!value(text)) return false;
            if (text == "0") options.autoInsert = AutoInsertSetup::Zero;
            else if (text == "1") options.autoInsert = AutoInsertSetup::One;
            else if (text == "none") options.autoInsert = AutoInsertSetup::NoValue;
            else if (text == "nokey") options.autoInsert = AutoInsertSetup::NoKey;
            else {
                error = "--auto-insert: 0, 1, none or nokey, not '" + text + "'";
                return false;
            }
        } else if (option == "--fault") {
            FaultSpec spec;
            if (!value(text) || !ParseFaultSpec(text, spec, error)) return false;
            options.faults.push_back(spec);
        } else if (option == "--answer") {
            if (!value(text)) return false;
            if (text == "ok") options.answers.push_back(ui::BoxAnswer::Ok);
            else if (text == "cancel") options.answers.push_back(ui::BoxAnswer::Cancel);
            else {
                error = "--answer: ok or cancel, not '" + text + "'";
                return false;
            }
        } else if (option == "--select") {
            long number = 0;
            if (!value(text)) return false;
            if (!ParseDecimal(text, 1000000, number)) {
                error = "--select: a list item number from 0, not '" + text + "'";
                return false;
            }
            options.select = static_cast<int>(number);
        } else if (option == "--start") {
            ++options.starts;
        } else if (option == "--trace") {
            options.trace = true;
        } else if (option == "--real-time") {
            options.realTime = true;
        } else if (option == "--help") {
            options.help = true;
            return true;
        } else if (option == "--version") {
            options.version = true;
            return true;
        } else {
            error = "unknown argument '" + option + "'";
            return false;
        }
    }
    for (const FaultSpec& fault : options.faults) {
        if (fault.drive >= static_cast<int>(options.drives.size())) {
            error = "--fault: there is no drive " + std::to_string(fault.drive);
            return false;
        }
    }
    return true;
}

}  // namespace huzo::runner
