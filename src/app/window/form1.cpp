// The main window's start-up matching and event handlers.
#include "app/window/form1.h"

#include "app/exit_status.h"
#include "app/records/firmware_copy_file.h"
#include "app/records/update_history.h"
#include "app/records/update_journal.h"
#include "app/window/rights_notice.h"
#include "drive/vendor_code.h"
#include "package/firmware_identity.h"
#include "package/package_sum.h"
#include "platform/printable_text.h"
#include "update/drive_checks.h"
#include "update/update_protection.h"
#include "update/update_sequence.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace huzo {

namespace {

constexpr const char* NoticeLines[6] = {
    "Important Notice: ",
    "1. Before flashing, ensure that there is no media in the drive.",
    "2. Do not restart or shut down your system until it prompts you",
    "    to do so.",
    "    Turning off your system in the midst of flashing will damage",
    "    your drive.",
};

// "%s %s" of the drive's Identification and Revision.
std::string DriveItemText(const DeviceEntry& entry) {
    char text[sizeof entry.Identification + sizeof entry.Revision + 2];
    std::snprintf(text, sizeof text, "%s %s", entry.Identification, entry.Revision);
    return text;
}

// The product name for the title: identity characters from position 8 up to the first
// space, at most up to position 23.
std::string ProductName(const char* identity) {
    std::string product;
    const std::size_t length = std::strlen(identity);
    for (std::size_t i = 8; i < 24 && i < length && identity[i] != ' '; ++i) product += identity[i];
    return product;
}

}  // namespace

TForm1::TForm1(TAtapi& atapiIn, PlatformServices& platformIn, ui::MainWindow& windowIn,
               ui::Dialogs& dialogsIn, PackageSlots slots)
    : UpdateContext(atapiIn, platformIn, windowIn, slots), dialogs(dialogsIn) {}

bool TForm1::MatchDrives(DriveMatch& match, bool show) {
    const int packages = CountPackages(package.slots);
    for (int p = 1; p <= packages && match.count == 0; ++p) {
        LoadActiveHeader(package, p);
        // A package is checked before anything of it is used and before any drive is asked
        // whether it fits.
        if (!ActivePackageWhole(package)) return false;
        DeriveIdentity(package, flags.DesignMarker);
        if (show) ShowIdentity();
        for (int d = 0; d < atapi.DriveCount; ++d) {
            const std::string item = DriveItemText(atapi.DriveTable[d]);
            atapi.SelectDrive(d);
            if (std::strncmp(item.c_str(), package.identity.Text, 24) != 0) continue;
            // The list maps at most ten items to drives: further matching drives are not
            // listed (and not asked for their vendor code).
            if (match.count == ComboIndexMapSize) break;
            if (!CheckVendorCode(atapi, package.ImageVendorCode)) continue;
            match.map[match.count] = d;
            match.items[match.count++] = item;
            if (show) window.DeviceListAdd(item);
        }
    }
    return true;
}

bool TForm1::WarningAccepted() {
    char text[128];
    std::snprintf(text, sizeof text, "This flash tool only supports\n\n %.24s \n\nDo you want to continue ?",
                  package.identity.Text);
    return dialogs.MessageBox(text, "WARNING", ui::BoxButtons::OkCancel, ui::BoxIcon::Exclamation, false) ==
           ui::BoxAnswer::Ok;
}

void TForm1::ShowReady() {
    atapi.SelectDrive(ComboIndexMap[0]);
    window.SetStatusText(window.DeviceListItem(0));
    window.SetTitle(ProductName(package.identity.Text) + " Firmware Updater");
    for (const char* line : NoticeLines) AddLogLine(line);
}

void TForm1::FormCreate() {
    // Its commands and boxes pass messages: a file chosen or a Start meanwhile is not taken.
    UnderWay matching(matchingUnderWay_);
    AnnounceUnfinished();
    window.SetTitle(VersionTitle);
    window.DeviceListClear();
    DriveMatch match;
    if (!MatchDrives(match, true)) {
        // A damaged package ends the program here, with one error box.
        dialogs.MessageBox(PackageDamagedText, "ERROR", ui::BoxButtons::Ok, ui::BoxIcon::Error, false);
        PackageDamaged = true;
        flags.CloseOnPaint = true;
        return;
    }
    std::copy(match.map, match.map + match.count, ComboIndexMap);

    if (!WarningAccepted()) {
        flags.CloseOnPaint = true;
        return;
    }
    window.SetDeviceListIndex(0);
    if (window.DeviceListCount() == 0) {
        // Drives the user may not open are named with the reason, rather than not found.
        DeniedDevice denied[2 * RightsNoticeDrives];
        const int deniedCount = platform.DeniedDevices(denied, 2 * RightsNoticeDrives);
        if (deniedCount > 0) {
            char text[16384];  // room for eight drives with names of the longest kind
            RightsNoticeText(denied, deniedCount, text, sizeof text);
            dialogs.MessageBox(text, "ERROR", ui::BoxButtons::Ok, ui::BoxIcon::Error, false);
        } else {
            dialogs.MessageBox("Can't find the device to upgrade !!", "ERROR", ui::BoxButtons::Ok,
                               ui::BoxIcon::Error, false);
        }
        flags.CloseOnPaint = true;
        return;
    }
    ShowReady();
}

void TForm1::FormPaint() {
    if (flags.CloseOnPaint) window.Close();
}

void TForm1::FormActivate() { window.LogSelect(-1); }

void TForm1::SelDeviceChange() {
    if (window.DeviceListCount() == 0) return;
    const int item = window.DeviceListIndex();
    if (item < 0 || item >= ComboIndexMapSize) return;
    atapi.SelectDrive(ComboIndexMap[item]);
    window.SetStatusText(window.DeviceListItem(item));
}

void TForm1::StatusBar1DblClick() { window.SetTitle(VersionTitle); }

void TForm1::BitBtn2Click() {
    // The update passes messages while it runs: a Start that arrives in one of those passes
    // (a second click, a key) is not a second update; nor is one that arrives while a
    // firmware's drives are being matched, with the package half taken.
    if (startUnderWay_ || matchingUnderWay_) return;
    UnderWay underWay(startUnderWay_);
    offeredRestart = false;
    askedRestartForSetting = false;
    driveDidNotReturn = false;
    writesAtStart_ = commandWatch != nullptr ? commandWatch->Writes() : 0;
    historyWritten_ = false;
    driveStateRead_ = began_ = false;
    copyRevision.clear();
    copyPath.clear();
    copyFailure.clear();
    copyShown_ = false;
    try {
        RunStart();
    } catch (...) {
        // The line still says how it ended; the exception's own report follows.
        RecordHistory(false);
        throw;
    }
    RecordHistory(true);
}

int TForm1::StartStatus() const {
    if (offeredRestart) return ExitVerified;
    if (askedRestartForSetting) return ExitRestartRequired;
    if (driveDidNotReturn) return ExitWrittenNotVerified;
    if (commandWatch == nullptr) return ExitFailedAfterWriting;
    return commandWatch->Writes() > writesAtStart_ ? ExitFailedAfterWriting : ExitRefused;
}

void TForm1::RecordHistory(bool tellFailure) {
    if (!historyRule.write || historyWritten_) return;
    historyWritten_ = true;
    HistoryEntry entry;
    entry.seconds = platform.WallClockSeconds();
    FillDriveFields(entry);
    entry.firmware = package.identity.Text;
    entry.backup = copyPath;
    entry.status = StartStatus();
    if (began_) entry.beganSeconds = beganSeconds_;
    std::string why;
    if (AppendHistory(platform, entry, why)) return;
    unrecorded_.push_back(entry);
    if (historyFailureTold_ || !tellFailure) return;
    historyFailureTold_ = true;
    const std::string text = std::string(HistoryFailureStart) + ": " + PrintableLine(why);
    if (historyRule.reportFailure) historyRule.reportFailure(text);
    else
        dialogs.MessageBox(text + "\n\nThe update itself was not affected by this.", "WARNING", ui::BoxButtons::Ok,
                           ui::BoxIcon::Exclamation, false);
}

void TForm1::RunStart() {
    if (package.identity.Text[0] == '\0') {
        AddLogLine("Err:File Error !!");
        return;
    }
    // Held from here to the end of the update, given back on every way out; a refusal
    // comes before any command reaches the drive and puts no line in the log.
    UpdateProtection protection(*this);
    if (!protection.Take()) {
        protection.Release();
        dialogs.MessageBox(protection.RefusalText(), "WARNING", ui::BoxButtons::Ok, ui::BoxIcon::Exclamation,
                           false);
        return;
    }
    ClassifyDrive(*this);
    window.SetDeviceListEnabled(false);
    window.RepaintDeviceList();
    SetProgress(10);
    SetProgress(20);
    atapi.StopPlayScan();
    atapi.StopUnit();
    window.SetStartEnabled(false);
    window.SetExitEnabled(false);
    UpdateDrive(*this);
    if (driveDidNotReturn) TellNotVerified();
    // However the update ended, the user learns where the way back is.
    ShowCopyPlace();
    window.SetStartEnabled(true);
    window.SetExitEnabled(true);
}

// The history's texts of the drive come from the drive as it answered before the first
// write: an update earlier in this window (or one cut off in another process) may have
// changed what its flash holds since the scan at start-up, while the drive may go on
// reporting its old revision until it restarts. REVISION is the copy's (its own bank 0,
// or "incomplete"); without a copy, "incomplete" when the history says so, otherwise the
// revision the drive reported then. A Start refused before the copy sent no INQUIRY: the
// scan's texts, and "incomplete" when the history says so.
void TForm1::FillDriveFields(HistoryEntry& entry) {
    const int drive = SelectedDriveIndex();
    if (drive < 0 || drive >= atapi.DriveCount) return;
    if (!driveStateRead_) ReadDriveState(false);
    entry.device = atapi.DriveTable[drive].DevicePath;
    entry.identification = driveNow_.Identification;
    entry.revision = !copyRevision.empty() ? copyRevision
                     : driveIncomplete_    ? std::string(IncompleteRevision)
                                           : std::string(driveNow_.Revision);
}

void TForm1::ReadDriveState(bool inquire) {
    driveStateRead_ = true;
    driveAnswered_ = false;
    driveNow_ = DriveNow{};
    driveIncomplete_ = false;
    lastCompleteCopy_.clear();
    const int drive = SelectedDriveIndex();
    if (drive < 0 || drive >= atapi.DriveCount) return;
    const DeviceEntry& entry = atapi.DriveTable[drive];
    driveAnswered_ = inquire && InquireDriveNow(atapi, driveNow_);
    if (!driveAnswered_) {
        std::snprintf(driveNow_.Identification, sizeof driveNow_.Identification, "%.24s", entry.Identification);
        std::snprintf(driveNow_.Revision, sizeof driveNow_.Revision, "%.4s", entry.Revision);
    }
    if (!historyRule.write && !historyRule.read) return;
    // A history that cannot be read tells nothing but what this window could not add to it
    // (one that cannot be written either stops the update before its first write unless
    // the person chooses to go on without a record).
    std::string text, why;
    if (!ReadHistory(platform, text, why)) text.clear();
    if (!text.empty() && text.back() != '\n') text += '\n';
    for (const HistoryEntry& line : unrecorded_) text += HistoryLine(line) + "\n";
    const JournalState state = ReadJournalText(text);
    if (const DriveRecord* record = FindDriveRecord(state, entry.DevicePath, driveNow_.Identification)) {
        driveIncomplete_ = record->incomplete;
        lastCompleteCopy_ = record->lastCompleteCopy;
    }
}

bool TForm1::MakeCopy(const std::string& file) {
    const int drive = SelectedDriveIndex();
    if (drive < 0 || drive >= atapi.DriveCount) {
        copyFailure = "no drive is selected";
        return false;
    }
    CopyRequest request;
    request.file = file;
    request.drive = driveNow_;
    request.knownIncomplete = driveIncomplete_;
    CopyMade made;
    if (!SaveFirmwareCopy(*this, request, made, copyFailure)) return false;
    copyPath = made.path;
    copyRevision = made.revision;
    return true;
}

bool TForm1::RecordBegan(HistoryEntry& entry) {
    entry = HistoryEntry{};
    entry.began = true;
    entry.seconds = platform.WallClockSeconds();
    FillDriveFields(entry);
    entry.firmware = package.identity.Text;
    entry.backup = copyPath;
    recordFailure_.clear();
    if (!AppendHistory(platform, entry, recordFailure_)) return false;
    began_ = true;
    beganSeconds_ = entry.seconds;
    return true;
}

// The copy, then the line that says the update began (it names the copy), both before
// anything is written to the drive: the parameter-area refresh is the first write of an
// update and comes right after this. Either one that cannot be made is asked about in the
// window (Cancel writes nothing) and refuses the update in the modes.
bool TForm1::BeforeFirstWrite() {
    const bool copy = copyRule.make && !(copyRule.firstStartOnly && copyMadeOnce_);
    if (!copy && !historyRule.write) return true;
    ReadDriveState(true);
    const auto goOnWithout = [this](const std::string& start, const std::string& failure, const char* without) {
        const std::string why = PrintableLine(failure);
        if (copyRule.askOnFailure)
            return dialogs.MessageBox(start + ":\n" + why + "\n\nUpdate without " + without +
                                          "? Cancel: nothing is written to the drive.",
                                      "WARNING", ui::BoxButtons::OkCancel, ui::BoxIcon::Exclamation,
                                      false) == ui::BoxAnswer::Ok;
        dialogs.MessageBox(start + ": " + why + "\nNothing was written to the drive.", "ERROR", ui::BoxButtons::Ok,
                           ui::BoxIcon::Error, false);
        return false;
    };
    if (copy) {
        copyMadeOnce_ = true;
        if (!MakeCopy(copyRule.file) &&
            !goOnWithout(std::string(CopyFailedQuestionStart) + (copyRule.askOnFailure ? " before the update" : ""),
                         copyFailure, "a copy"))
            return false;
    }
    HistoryEntry began;
    if (historyRule.write && !RecordBegan(began)) {
        if (!goOnWithout(BeganLineFailedStart, recordFailure_,
                         "a record (if it is cut off, nothing will tell of it later)"))
            return false;
        began_ = true;
        beganSeconds_ = began.seconds;
        unrecorded_.push_back(began);
    }
    return true;
}

bool TForm1::CopyFirmwareOnly(const std::string& file) {
    copyPath.clear();
    copyFailure.clear();
    copyRevision.clear();
    // The class decides the flash read; it asks with read commands only.
    ClassifyDrive(*this);
    ReadDriveState(true);
    return MakeCopy(file);
}

// A copy taken from a flash that held an update that did not end verified is never
// announced as the previous firmware: the drive's last complete copy is, if there is one.
void TForm1::ShowCopyPlace() {
    if (copyPath.empty() || copyShown_) return;
    copyShown_ = true;
    const std::string wayBack = "\n\nTo go back to it, update the drive from that file.";
    std::string text;
    if (copyRevision != IncompleteRevision) {
        text = std::string(CopyPlaceStart) + "\n" + PrintableLine(copyPath) + wayBack;
    } else {
        text = std::string(IncompleteCopyStart) + ": the drive held an update that did not end verified when it was "
               "taken (" + PrintableLine(copyPath) + ").\n\n";
        text += lastCompleteCopy_.empty()
                    ? std::string(NoCompleteCopyText)
                    : std::string(CopyPlaceStart) + "\n" + PrintableLine(lastCompleteCopy_) + wayBack;
    }
    dialogs.MessageBox(text, "Information", ui::BoxButtons::Ok, ui::BoxIcon::Information, false);
}

void TForm1::AnnounceUnfinished() {
    if (unfinishedAnnounced_ || !historyRule.write || !historyRule.announceUnfinished) return;
    unfinishedAnnounced_ = true;
    JournalState state;
    std::string why;
    if (!ReadJournal(platform, state, why)) return;
    const std::string text = UnfinishedBoxText(state);
    if (!text.empty()) dialogs.MessageBox(text, "WARNING", ui::BoxButtons::Ok, ui::BoxIcon::Exclamation, false);
}

void TForm1::TellNotVerified() {
    if (reportNotVerified) {
        reportNotVerified(std::string(NotVerifiedText) + " " + NotVerifiedAdvice);
        return;
    }
    dialogs.MessageBox(std::string(NotVerifiedText) + "\n\n" + NotVerifiedAdvice, "WARNING", ui::BoxButtons::Ok,
                       ui::BoxIcon::Exclamation, false);
}

void TForm1::BitBtn3Click() { window.Close(); }

void TForm1::ChooseFirmwareFile(const std::string& path) {
    if (startUnderWay_ || matchingUnderWay_) return;
    UnderWay matching(matchingUnderWay_);
    FirmwareFile chosen;
    std::string message;
    if (LoadFirmwareFile(path, chosen, message) != 0) {
        dialogs.MessageBox(std::string(FirmwareFileProblemText) + message, "ERROR", ui::BoxButtons::Ok,
                           ui::BoxIcon::Error, false);
        return;
    }
    // Start-up's matching on the file's packages, with the window left as it is until the
    // user has confirmed the warning: what is in use now comes back if the file is given up.
    const PackageState before = package;
    const bool designMarkerBefore = flags.DesignMarker;
    package = PackageState{};
    package.slots = chosen.slots;
    flags.DesignMarker = false;  // the new package's bank 0 decides it anew
    DriveMatch match;
    const bool whole = MatchDrives(match, false);
    std::string refusal;
    const char* caption = "ERROR";
    ui::BoxIcon icon = ui::BoxIcon::Error;
    if (!whole) {
        // (The file's packages were checked when it was read: kept for safety.)
        refusal = std::string(FirmwareFileProblemText) + PrintableLine(path) + ": its firmware package is damaged";
    } else if (match.count == 0) {
        // No warning first: there is nothing it could let the user go on with.
        // The firmware's vendor and product, as the warning names them (without the blanks
        // that fill the fields).
        std::string identity(std::string_view(package.identity.Text).substr(0, 24));
        identity.erase(identity.find_last_not_of(' ') + 1);
        refusal = std::string(ChosenFileFitsNoDriveStart) + "\n" + PrintableLine(path) + "\n(" +
                  PrintableText(identity) + ")\n\n" + ChosenFileKeptText;
    } else if (!WarningAccepted()) {
        refusal = std::string(ChosenFileCancelledStart) + "\n" + PrintableLine(path) + "\n\n" + ChosenFileKeptText;
        caption = "WARNING";
        icon = ui::BoxIcon::Exclamation;
    }
    if (!refusal.empty()) {
        // Matching made each drive current in turn: the one selected in the list is again.
        package = before;
        flags.DesignMarker = designMarkerBefore;
        const int drive = SelectedDriveIndex();
        if (drive >= 0) atapi.SelectDrive(drive);
        dialogs.MessageBox(refusal, caption, ui::BoxButtons::Ok, icon, false);
        return;
    }

    // The bytes move with their buffer: the slots found still point into them.
    chosenFirmware_ = std::move(chosen);
    ShowIdentity();
    window.DeviceListClear();
    for (int i = 0; i < match.count; ++i) window.DeviceListAdd(match.items[i]);
    std::copy(match.map, match.map + match.count, ComboIndexMap);
    window.SetDeviceListIndex(0);
    // The log as start-up leaves it: the notice once, not after what an earlier file or
    // update left there.
    window.LogClear();
    ShowReady();
}

}  // namespace huzo
