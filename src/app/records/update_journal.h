// What the history of updates says about each drive: an update that began and never wrote
// its outcome (cut by a power cut, a kill or a crash), whether the drive's flash holds an
// update that did not end verified, and the drive's last copy taken while it held a whole
// firmware. Read by every program that looks at drives; the texts that report an
// unfinished update are here, in one place.
//
// How the lines are read (in order; one update at a time runs per data folder, as every
// program that writes the history holds the single-instance lock):
// - a began line opens an update; an outcome line that names the open update's began time
//   (and its drive) closes it with that outcome;
// - an open update that is followed by another began line, or by an outcome line that
//   does not name it, or by the end of the history, did not finish;
// - per drive: "verified" leaves a whole firmware and closes the drive's unfinished update;
//   "failed after writing", another end and "did not finish" leave a flash that holds an
//   update that did not end verified; "refused" and "restart required" wrote nothing and
//   change nothing. Lines of earlier versions (no began line) count by their outcome.
//
// A drive is known by its device path and its identification together (INQUIRY's vendor
// and product, without the revision, which the update changes): the command set has no
// serial number, so the path tells two drives of one model apart, and the identification
// keeps a different drive that later appears at the same path (another boot, another
// order of discovery) from being taken for it. Two drives of one model that swap paths
// between runs are taken for each other.
#pragma once

#include "app/records/update_history.h"

#include <string>
#include <string_view>
#include <vector>

namespace huzo {

struct DriveRecord {
    std::string device;          // as the history holds them (escaped)
    std::string identification;
    // The drive's last update that wrote did not end verified: a copy of its flash now
    // holds no firmware that was ever whole.
    bool incomplete = false;
    // The latest update of the drive that did not finish and has had no verified update
    // since (its began line).
    bool unfinished = false;
    HistoryEntry unfinishedUpdate;
    // The last copy taken while the drive held a whole firmware (escaped); empty: none.
    std::string lastCompleteCopy;
    // The firmware its last verified update wrote (escaped); empty: none recorded. A drive
    // goes on reporting its old revision until it restarts, so this, not its report, says
    // what its flash holds after such an update.
    std::string lastVerifiedFirmware;
};

struct JournalState {
    std::vector<DriveRecord> drives;  // in the order first seen
    // The history as --history prints it: one line per update, a began line closed by its
    // outcome left out, one that did not finish with "did not finish" in place of "began",
    // every other line as it is.
    std::vector<std::string> printedLines;
};

JournalState ReadJournalText(std::string_view text);
// The history in platform's data folder; an absent one is empty. False with why.
bool ReadJournal(PlatformServices& platform, JournalState& state, std::string& why);
// The record of the drive at device with this identification (live texts), or null.
const DriveRecord* FindDriveRecord(const JournalState& state, std::string_view device,
                                   std::string_view identification);

// "unfinished: DEVICE | IDENTIFICATION | TIME | FIRMWARE": --list's line before the drive
// lines, and (after "huzoflash: ") --unattended's line on standard error.
std::string UnfinishedLine(const DriveRecord& drive);
// The window's box at start (captioned "WARNING"), naming every drive with an unfinished
// update: when it began, the firmware it was writing, the copy taken before it, and what to
// do. Empty when there is none.
std::string UnfinishedBoxText(const JournalState& state);
inline constexpr const char* UnfinishedBoxStart = "An update did not finish";

}  // namespace huzo
