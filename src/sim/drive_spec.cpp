/*
 * Parses the --drive text into a DriveSpec: either the word default, which leaves every key unset,
 * or comma-separated KEY=VAL items that each set one optional field. A key left out stays empty so
 * that ResolveDrive can fill it from the package, and a repeated key keeps its last value. Values
 * cannot contain commas. The first item without '=', the first unknown key or the first bad value
 * stops the parse with a one-line message quoting the whole text.
 */
#include "sim/drive_spec.h"

#include "sim/spec_text.h"

#include <vector>

namespace huzo::sim {

namespace {

bool ParseArea(const std::string& value, AreaSpec& area) {
    if (value == "none") {
        // none resets the area to its defaults with reporting off, so SetUpArea returns without
        // touching the drive.
        area = AreaSpec{};
        area.reported = false;
        return true;
    }
    const std::vector<std::string> parts = SplitText(value, ':');
    long bank, start, length;
    // Exactly three colon-separated hex fields. The limits given to ParseHex match the widths of
    // the casts below, and bank, start and length are read only once all three have parsed.
    if (parts.size() != 3 || !ParseHex(parts[0], 0xFF, bank) || !ParseHex(parts[1], 0xFFFF, start) ||
        !ParseHex(parts[2], 0xFFFF, length)) {
        return false;
    }
    area.reported = true;
    area.bank = static_cast<std::uint8_t>(bank);
    area.start = static_cast<std::uint16_t>(start);
    area.length = static_cast<std::uint16_t>(length);
    return true;
}

}  // namespace

bool ParseDriveSpec(const std::string& text, DriveSpec& spec, std::string& error) {
    // The spec is reset first, so no key of an earlier spec survives. On failure it keeps the
    // items before the bad one, and the bad value itself, since each branch assigns before ok is
    // checked.
    spec = DriveSpec{};
    if (text == "default") return true;
    for (const std::string& item : SplitText(text, ',')) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) {
            error = "drive '" + text + "': expected default or KEY=VAL,...";
            return false;
        }
        const std::string key = item.substr(0, equals);
        // The value is everything after the first '=', so it may itself contain '='.
        const std::string value = item.substr(equals + 1);
        long number = 0;
        bool ok = true;
        if (key == "vendor") {
            // The limits 8, 16 and 4 are the widths that FactsOf cuts a package identity into.
            ok = value.size() <= 8;
            spec.vendor = value;
        } else if (key == "product") {
            ok = value.size() <= 16;
            spec.product = value;
        } else if (key == "revision") {
            ok = value.size() <= 4;
            spec.revision = value;
        } else if (key == "code") {
            // Exactly two characters, because ResolveDrive reads code[0] and code[1].
            ok = value.size() == 2;
            spec.code = value;
        } else if (key == "class") {
            if (value == "dvdrom") spec.driveClass = DriveClass::DvdRom;
            else if (value == "combo") spec.driveClass = DriveClass::Combo;
            else if (value == "writer") spec.driveClass = DriveClass::Writer;
            else if (value == "cdrw") spec.driveClass = DriveClass::CdRw;
            else ok = false;
        } else if (key == "firmware") {
            if (value == "odd") spec.firmware = FirmwareMarker::Odd;
            else if (value == "design") spec.firmware = FirmwareMarker::Design;
            else if (value == "none") spec.firmware = FirmwareMarker::None;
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
        } else if (key == "events") {
            if (value == "yes") spec.eventStatus = true;
            else if (value == "no") spec.eventStatus = false;
            else ok = false;
        } else if (key == "leave") {
            if (value == "never") {
                // never is kept as -1; any other value is seconds turned into milliseconds, so
                // leave=5 gives 5000.
                spec.leaveReturnMs = -1;
            } else {
                ok = ParseDecimal(value, 100000, number);
                spec.leaveReturnMs = static_cast<std::int64_t>(number) * 1000;
            }
        } else if (key == "restart") {
            if (value == "takes-flash") spec.restartTakesFlash = true;
            else if (value == "fixed") spec.restartTakesFlash = false;
            else ok = false;
        } else if (key == "tray") {
            if (value == "open") spec.trayOpen = true;
            else if (value == "closed") spec.trayOpen = false;
            else ok = false;
        } else if (key == "profile") {
            ok = !value.empty();
            spec.profile = value;
        } else if (key == "state") {
            ok = !value.empty();
            spec.state = value;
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

}  // namespace huzo::sim
