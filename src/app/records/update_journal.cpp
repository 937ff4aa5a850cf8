/*
 * Replays the history line by line through JournalReader to build each drive's record: whether its
 * flash holds an unverified update, its unfinished update, its last whole copy and its last
 * verified firmware. It also builds the lines that --history prints. At most one began line is
 * open at a time. The next began line, an outcome that does not name it, or Finish closes it as
 * unfinished and rewrites its printed line. The report texts are built only from the resulting
 * JournalState.
 */
#include "app/records/update_journal.h"

#include "app/exit_status.h"
#include "platform/printable_text.h"

#include <optional>

namespace huzo {

namespace {

constexpr std::string_view BeganEnding = " | began | -";

class JournalReader {
public:
    // A line that does not parse is printed unchanged and changes no drive's record.
    void Line(std::string_view line) {
        HistoryEntry entry;
        if (!ParseHistoryLine(line, entry)) {
            state_.printedLines.emplace_back(line);
            return;
        }
        if (entry.began) {
            // The copy is judged here, before this update's outcome can mark the drive incomplete,
            // because the copy was taken before the update wrote.
            EndOpenUpdate();
            NoteCopy(entry);
            open_ = entry;
            // The index of its printed line, so that EndOpenUpdate can rewrite it or a matching
            // outcome can erase it.
            openLine_ = state_.printedLines.size();
            state_.printedLines.emplace_back(line);
            return;
        }
        if (open_ && entry.beganSeconds && *entry.beganSeconds == open_->seconds && entry.device == open_->device &&
            entry.identification == open_->identification) {
            // Its own outcome: the began line says nothing the outcome line does not.
            state_.printedLines.erase(state_.printedLines.begin() + static_cast<long>(openLine_));
            open_.reset();
        } else {
            EndOpenUpdate();
            // An outcome that names a began line not open now has its copy counted there.
            if (!entry.beganSeconds) NoteCopy(entry);
        }
        // Every parsed outcome line, matched or not, updates its drive's flags and is printed.
        Outcome(Record(entry), entry);
        state_.printedLines.emplace_back(line);
    }

    JournalState Finish() {
        EndOpenUpdate();
        return std::move(state_);
    }

private:
    // Linear search on device and identification, appending a new record on first sight. The
    // returned reference is valid only until the next record is appended.
    DriveRecord& Record(const HistoryEntry& entry) {
        for (DriveRecord& drive : state_.drives)
            if (drive.device == entry.device && drive.identification == entry.identification) return drive;
        DriveRecord drive;
        drive.device = entry.device;
        drive.identification = entry.identification;
        state_.drives.push_back(std::move(drive));
        return state_.drives.back();
    }

    // A copy is whole when the drive held a whole firmware as far as the history tells,
    // and its writer did not name it incomplete.
    void NoteCopy(const HistoryEntry& entry) {
        DriveRecord& drive = Record(entry);
        if (!entry.backup.empty() && !drive.incomplete && entry.revision != IncompleteRevision)
            drive.lastCompleteCopy = entry.backup;
    }

    // Any status not listed, unknown ones included, marks the flash as holding an update that did
    // not end verified.
    static void Outcome(DriveRecord& drive, const HistoryEntry& entry) {
        switch (entry.status) {
        case ExitVerified:
            drive.incomplete = false;
            drive.unfinished = false;
            drive.lastVerifiedFirmware = entry.firmware;
            break;
        case ExitRefused:
        case ExitRestartRequired: break;
        default: drive.incomplete = true; break;
        }
    }

    // The printed line of an open update always ends with " | began | -". ParseHistoryLine marks a
    // line as began only when its last two fields are exactly those, so the tail can be replaced
    // by position.
    void EndOpenUpdate() {
        if (!open_) return;
        DriveRecord& drive = Record(*open_);
        drive.incomplete = true;
        drive.unfinished = true;
        drive.unfinishedUpdate = *open_;
        std::string& line = state_.printedLines[openLine_];
        line.replace(line.size() - BeganEnding.size(), BeganEnding.size(),
                     std::string(" | ") + DidNotFinishOutcome + " | " + BeganStatus);
        open_.reset();
    }

    JournalState state_;
    std::optional<HistoryEntry> open_;
    std::size_t openLine_ = 0;
};

}  // namespace

// Splits at '\n' and drops one '\r' from each line, so CRLF files read the same. A last line
// without a break is still read, and a final break adds no empty line.
JournalState ReadJournalText(std::string_view text) {
    JournalReader reader;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        reader.Line(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return reader.Finish();
}

bool ReadJournal(PlatformServices& platform, JournalState& state, std::string& why) {
    std::string text;
    if (!ReadHistory(platform, text, why)) return false;
    state = ReadJournalText(text);
    return true;
}

const DriveRecord* FindDriveRecord(const JournalState& state, std::string_view device,
                                   std::string_view identification) {
    // The live texts go through HistoryField, so they compare equal to the trimmed, escaped texts
    // stored from the history.
    const std::string deviceField = HistoryField(device), identificationField = HistoryField(identification);
    for (const DriveRecord& drive : state.drives)
        if (drive.device == deviceField && drive.identification == identificationField) return &drive;
    return nullptr;
}

std::string UnfinishedLine(const DriveRecord& drive) {
    const HistoryEntry& update = drive.unfinishedUpdate;
    // The fields are the history's own (escaped); PrintableLine keeps them as they are.
    return PrintableLine("unfinished: " + drive.device + " | " + drive.identification + " | " +
                         HistoryTimeText(update.seconds) + " | " + update.firmware);
}

std::string UnfinishedBoxText(const JournalState& state) {
    // The fields come from a file anyone who can write it may have changed: each is escaped
    // on its own (PrintableLine keeps what the history escaped as it is), and the box keeps
    // its own line breaks.
    const auto field = [](const std::string& text) { return PrintableLine(text); };
    std::string text;
    for (const DriveRecord& drive : state.drives) {
        if (!drive.unfinished) continue;
        const HistoryEntry& update = drive.unfinishedUpdate;
        // Each drive's block begins with a blank line, which separates it from the heading and
        // from the block before it.
        text += "\n\n" + field(drive.device) + "  " + field(drive.identification) + "\nbegan " +
                HistoryTimeText(update.seconds) + ", writing " + field(update.firmware) + "\n";
        // There are three cases: no copy was taken; the copy is the drive's last whole one; or the
        // copy was taken while the drive already held an unverified update.
        if (update.backup.empty()) text += "No copy was taken before it.";
        else if (update.backup == drive.lastCompleteCopy) text += "The copy taken before it: " + field(update.backup);
        else
            text += "The copy taken before it (" + field(update.backup) +
                    ") holds an earlier update that did not end verified.";
        // The last complete copy is named only when it differs from the copy already reported
        // above.
        if (drive.lastCompleteCopy.empty()) text += "\nNo complete copy of the drive's firmware was saved.";
        else if (drive.lastCompleteCopy != update.backup)
            text += "\nThe drive's last complete copy: " + field(drive.lastCompleteCopy);
    }
    if (text.empty()) return text;
    return std::string(UnfinishedBoxStart) + ": the drive's flash holds part of a firmware." + text +
           "\n\nUpdate the drive again at once, from the same firmware file, and do not restart or "
           "power off the computer before that. The last complete copy is the way back only if you "
           "abandon the update.";
}

}  // namespace huzo
