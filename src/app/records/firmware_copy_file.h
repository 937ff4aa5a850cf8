// The copy of a drive's firmware as a file: its name, where it goes, and writing it whole.
#pragma once

#include "app/records/update_history.h"
#include "drive/tatapi.h"
#include "update/update_context.h"

#include <cstdint>
#include <string>

namespace huzo {

// "YYYY-MM-DD HH:MM:SS" (UTC) of seconds since 1970.
std::string UtcTimeText(std::uint32_t seconds);

// The file name of a copy: the drive's identification and revision and the time (UTC),
// "VENDOR_PRODUCT_REV_YYYYMMDD-HHMMSS.pkg". The drive's texts are outside input: only
// letters, digits, '.' and '-' are kept, every other run of characters becomes one '_'.
std::string CopyFileName(const char* identification, const char* revision, std::uint32_t seconds);
std::string CopyFileName(const DeviceEntry& drive, std::uint32_t seconds);

// The current drive as it answers INQUIRY now (not as the scan at start-up found it: an
// update since may have changed what it holds). False when it did not answer; the texts
// are then empty.
struct DriveNow {
    char Identification[25] = {};  // reply bytes 8-31, up to a zero byte
    char Revision[5] = {};         // reply bytes 32-35, up to a zero byte
};
bool InquireDriveNow(TAtapi& atapi, DriveNow& now);

// The revision a copy is named by and recorded with: "incomplete" when the history says
// the drive's flash holds an update that did not end verified; otherwise the revision of
// the firmware identity in the copy's own bank 0 (as huzo-pkg check reads it), which is
// what the flash holds even when the drive still reports the revision it started with; a
// bank 0 whose identity names another drive model is "incomplete" too; without an
// identity in bank 0, the revision the drive reports.
std::string CopyRevision(const std::uint8_t* slot, const DriveNow& now, bool knownIncomplete);

// A copy to make: where (empty: a new file in the data folder's "backups" named by
// CopyFileName), of which drive, and whether the history says its flash is incomplete.
struct CopyRequest {
    std::string file;
    DriveNow drive;
    bool knownIncomplete = false;
};
// The copy made: where it went and the revision it was named by.
struct CopyMade {
    std::string path;
    std::string revision;
    bool Incomplete() const;
};

// Reads the copy of the current drive's firmware (the update's read-back, read commands
// only) and writes it whole. why: what failed. A failed read or write leaves no new file
// and an old file at that path as it was.
bool SaveFirmwareCopy(UpdateContext& context, const CopyRequest& request, CopyMade& made, std::string& why);

}  // namespace huzo
