// The copy of a drive's firmware as a file: its name, where it goes, and writing it whole.
#pragma once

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
std::string CopyFileName(const DeviceEntry& drive, std::uint32_t seconds);

// Reads the copy of the current drive's firmware (the update's read-back, read commands
// only) and writes it whole to file, or, when file is empty, to a new file named by
// CopyFileName in the data folder's "backups". path: where it went; why: what failed. A
// failed read or write leaves no new file and an old file at that path as it was.
bool SaveFirmwareCopy(UpdateContext& context, const DeviceEntry& drive, const std::string& file,
                      std::string& path, std::string& why);

}  // namespace huzo
