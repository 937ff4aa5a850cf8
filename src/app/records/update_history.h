// The history of updates, which is also the journal of the updates under way: a line when
// an update begins to write (appended whole and flushed to the disk, file and folder,
// before its first write reaches the drive) and a line when a Start ends, appended to
// "history.txt" in the user's data folder, and read back for --history and for what an
// update that did not finish left behind (update_journal.h).
#pragma once

#include "platform/platform_services.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace huzo {

inline constexpr const char* HistoryFileName = "history.txt";
// A history larger than this is not printed (about 60,000 updates' lines).
inline constexpr std::size_t HistoryMaxBytes = 16u << 20;

// The OUTCOME of a line written before an update's first write, and the STATUS it carries.
inline constexpr const char* BeganOutcome = "began";
inline constexpr const char* BeganStatus = "-";
// What --history says in place of "began" for an update that never wrote its outcome.
inline constexpr const char* DidNotFinishOutcome = "did not finish";
// The REVISION of a drive whose flash holds an update that did not end verified (and the
// copy taken from it then is named with it).
inline constexpr const char* IncompleteRevision = "incomplete";

struct HistoryEntry {
    std::uint32_t seconds = 0;   // wall clock, seconds since 1970
    std::string device;          // where the drive was found
    std::string identification;  // the drive's identification and the revision of its flash
    std::string revision;        // before the update (see TForm1::BeforeFirstWrite)
    std::string firmware;        // the identity of the firmware written
    std::string backup;          // the copy made before the update; empty: none
    int status = 0;              // the exit status the update ended with
    // A line written before the update's first write (status then means nothing).
    bool began = false;
    // On the outcome line of an update that began: when its began line was written. This
    // pairs the two, so that the outcome of a later Start of the same drive (say, refused
    // by a gate) is never taken for the outcome of one that was cut off.
    std::optional<std::uint32_t> beganSeconds;
};

// "verified", "refused", "failed after writing", "restart required", "written, not verified"
// for the update's status.
const char* HistoryOutcome(int status);

// The line of an entry, without a line break:
//   "YYYY-MM-DD HH:MM:SSZ | DEVICE | IDENTIFICATION | REVISION | FIRMWARE | BACKUP | OUTCOME | STATUS"
// and, on the outcome line of an update that began, a ninth field "began YYYY-MM-DD HH:MM:SSZ".
// A began line has OUTCOME "began" and STATUS "-". The fields from outside are escaped
// (HistoryField), which leaves no '|' in them; BACKUP is "none" when no copy was made.
// Lines of eight fields are what earlier versions wrote: they read back as outcomes.
std::string HistoryLine(const HistoryEntry& entry);
// A drive's or file's text as a field of the line: escaped, trailing spaces dropped. Text
// read back from the history is compared with live text through this.
std::string HistoryField(std::string_view text);
// "YYYY-MM-DD HH:MM:SSZ" as the lines write it.
std::string HistoryTimeText(std::uint32_t seconds);

// Reads one line back (without its line break); false when it is not a line of this form.
// The texts stay as the line holds them (escaped); backup is empty for "none".
bool ParseHistoryLine(std::string_view line, HistoryEntry& entry);

// Appends the entry's line to the history in platform's data folder; a began line is
// flushed to the disk, the file and its folder, before this returns. False with why (which
// names the file when it is known) when it cannot be written.
bool AppendHistory(PlatformServices& platform, const HistoryEntry& entry, std::string& why);

// Reads the history: true with its text (empty when there is none yet); false with why.
bool ReadHistory(PlatformServices& platform, std::string& text, std::string& why);

}  // namespace huzo
