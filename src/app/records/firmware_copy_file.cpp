/*
 * Names, reads and writes the copy of a drive's firmware. SaveFirmwareCopy reads the flash into
 * one package-sized slot and asks CopyRevision which revision the copy is named by. When no file
 * is given, it builds the path from CopyFileName, then writes the slot whole. InquireDriveNow
 * supplies the drive's current texts that both rely on.
 */
#include "app/records/firmware_copy_file.h"

#include "package/firmware_identity.h"
#include "platform/file_access.h"
#include "update/firmware_copy.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace huzo {

namespace {

struct CivilTime {
    long year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a date of the proleptic Gregorian calendar.
CivilTime CivilFromSeconds(std::uint32_t seconds) {
    const long days = static_cast<long>(seconds / 86400);
    const std::uint32_t inDay = seconds % 86400;
    const long z = days + 719468;
    const long era = z / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0: mp 0 becomes month 3, mp 10 and 11 become months 1 and 2,
    // and those two are counted in the following year.
    const long mp = (5 * doy + 2) / 153;
    const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Example: seconds 90061 is one whole day plus 3661 seconds, so the date moves one day on and
    // the time is 01:01:01.
    return CivilTime{year, month, day, inDay / 3600, inDay / 60 % 60, inDay % 60};
}

bool SafeNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Appends text, keeping only safe characters; any other run becomes one '_'.
void AppendSafe(std::string& name, const char* text) {
    // gap starts true only when name already holds text, so the revision joins the identification
    // through one '_' and a leading unsafe run adds nothing. A trailing run adds nothing either,
    // since '_' is written only before a kept character: "AB  CD " then "1.0" gives "AB_CD_1.0".
    bool gap = !name.empty();
    for (const char* c = text; *c != '\0'; ++c) {
        if (!SafeNameCharacter(*c)) {
            gap = !name.empty();
            continue;
        }
        if (gap) name += '_';
        gap = false;
        name += *c;
    }
}

}  // namespace

std::string UtcTimeText(std::uint32_t seconds) {
    const CivilTime t = CivilFromSeconds(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%04ld-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string CopyFileName(const DeviceEntry& drive, std::uint32_t seconds) {
    return CopyFileName(drive.Identification, drive.Revision, seconds);
}

std::string CopyFileName(const char* identification, const char* revision, std::uint32_t seconds) {
    std::string name;
    AppendSafe(name, identification);
    AppendSafe(name, revision);
    // A name of dots alone could name a folder.
    if (name.find_first_not_of('.') == std::string::npos) name = "drive";
    const CivilTime t = CivilFromSeconds(seconds);
    char time[32];
    std::snprintf(time, sizeof time, "_%04ld%02u%02u-%02u%02u%02u.pkg", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return name + time;
}

bool InquireDriveNow(TAtapi& atapi, DriveNow& now) {
    now = DriveNow{};
    // Cleared first: a refused INQUIRY reads as empty texts, not as another drive's.
    std::uint8_t reply[256] = {};
    // An INQUIRY that reports success but got no answer counts as a failure too, and the texts
    // stay empty.
    if (atapi.Inquiry(reply) != 1 || atapi.LastCommandUnanswered()) return false;
    // At most 24 and 4 bytes are copied, stopping at a zero byte; the last array byte stays zero
    // from the reset, so both texts end with a terminator.
    for (std::size_t i = 0; i < 24 && reply[8 + i] != 0; ++i) now.Identification[i] = static_cast<char>(reply[8 + i]);
    for (std::size_t i = 0; i < 4 && reply[32 + i] != 0; ++i) now.Revision[i] = static_cast<char>(reply[32 + i]);
    return true;
}

std::string CopyRevision(const std::uint8_t* slot, const DriveNow& now, bool knownIncomplete) {
    if (knownIncomplete) return IncompleteRevision;
    // The copy's bank 0 read as a package in a slot of its own.
    PackageState copy;
    copy.slots.slot1 = slot;
    // A bank 0 with no recognisable package gives no identity to go by, so the drive's own
    // revision names the copy.
    if (CountPackages(copy.slots) == 0) return now.Revision;
    LoadActiveHeader(copy, 1);
    bool designMarker = false;
    DeriveIdentity(copy, designMarker);
    const std::string identity = copy.identity.Text;
    if (identity.empty()) return now.Revision;
    // The identity's first 24 characters name the model, and a mismatch means the bank holds
    // another model's firmware. An empty identification from the drive cannot be compared and is
    // not held against the copy.
    if (std::strncmp(identity.c_str(), now.Identification, 24) != 0 && now.Identification[0] != '\0')
        return IncompleteRevision;
    // Characters 24 to 27 of the identity are its revision; an identity of exactly 24 characters
    // gives an empty revision.
    return identity.size() > 24 ? identity.substr(24, 4) : std::string();
}

bool CopyMade::Incomplete() const { return revision == IncompleteRevision; }

bool SaveFirmwareCopy(UpdateContext& context, const CopyRequest& request, CopyMade& made, std::string& why) {
    // Cleared first so that a failed copy never leaves an earlier path or revision in made.
    made = CopyMade{};
    // Half a megabyte: once per copy, not per command.
    const auto slot = std::make_unique<std::uint8_t[]>(PackageSlotSize);
    if (!ReadFirmwareCopy(context, slot.get())) {
        why = "a flash read failed";
        return false;
    }
    // The name uses the revision read from the copy, not the one the drive reports.
    const std::string revision = CopyRevision(slot.get(), request.drive, request.knownIncomplete);
    std::string target = request.file;
    if (target.empty()) {
        std::string folder;
        if (!context.platform.UserDataFolder("backups", folder, why)) return false;
        target = folder + CopyFileName(request.drive.Identification, revision.c_str(),
                                       context.platform.WallClockSeconds());
    }
    if (!WriteFileWhole(target, slot.get(), PackageSlotSize, why)) return false;
    made.path = target;
    made.revision = revision;
    return true;
}

}  // namespace huzo
