// The history of updates: one line per Start, appended to "history.txt" in the user's data
// folder, and read back for --history.
#pragma once

#include "platform/platform_services.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace huzo {

inline constexpr const char* HistoryFileName = "history.txt";
// A history larger than this is not printed (about 60,000 updates' lines).
inline constexpr std::size_t HistoryMaxBytes = 16u << 20;

struct HistoryEntry {
    std::uint32_t seconds = 0;   // wall clock, seconds since 1970
    std::string device;          // where the drive was found
    std::string identification;  // the drive's identification and revision before the update
    std::string revision;
    std::string firmware;        // the identity of the firmware written
    std::string backup;          // the copy made before the update; empty: none
    int status = 0;              // the exit status the update ended with
};

// "verified", "refused", "failed after writing", "restart required", "written, not verified"
// for the update's status.
const char* HistoryOutcome(int status);

// "YYYY-MM-DD HH:MM:SSZ | DEVICE | IDENTIFICATION | REVISION | FIRMWARE | BACKUP | OUTCOME | STATUS"
// without a line break. The fields from outside are escaped (PrintableText), which leaves
// no '|' in them; trailing spaces of the drive's texts are dropped; BACKUP is "none" when
// no copy was made.
std::string HistoryLine(const HistoryEntry& entry);

// Appends the entry's line to the history in platform's data folder. False with why (which
// names the file when it is known) when it cannot be written.
bool AppendHistory(PlatformServices& platform, const HistoryEntry& entry, std::string& why);

// Reads the history: true with its text (empty when there is none yet); false with why.
bool ReadHistory(PlatformServices& platform, std::string& text, std::string& why);

}  // namespace huzo
