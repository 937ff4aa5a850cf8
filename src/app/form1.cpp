// The main window's start-up matching and event handlers.
#include "app/form1.h"

#include "app/exit_status.h"
#include "app/firmware_copy_file.h"
#include "app/update_history.h"
#include "app/rights_notice.h"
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
    writesAtStart_ = commandWatch != nullptr ? commandWatch->Writes() : 0;
    historyWritten_ = false;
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
    if (commandWatch == nullptr) return ExitFailedAfterWriting;
    return commandWatch->Writes() > writesAtStart_ ? ExitFailedAfterWriting : ExitRefused;
}

void TForm1::RecordHistory(bool tellFailure) {
    if (!historyRule.write || historyWritten_) return;
    historyWritten_ = true;
    HistoryEntry entry;
    entry.seconds = platform.WallClockSeconds();
    const int drive = SelectedDriveIndex();
    if (drive >= 0 && drive < atapi.DriveCount) {
        const DeviceEntry& entryOfDrive = atapi.DriveTable[drive];
        entry.device = entryOfDrive.DevicePath;
        entry.identification = entryOfDrive.Identification;
        entry.revision = entryOfDrive.Revision;
    }
    entry.firmware = package.identity.Text;
    entry.backup = copyPath;
    entry.status = StartStatus();
    std::string why;
    if (AppendHistory(platform, entry, why) || historyFailureTold_ || !tellFailure) return;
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
    // However the update ended, the user learns where the way back is.
    ShowCopyPlace();
    window.SetStartEnabled(true);
    window.SetExitEnabled(true);
}

bool TForm1::MakeCopy(const std::string& file) {
    const int drive = SelectedDriveIndex();
    if (drive < 0 || drive >= atapi.DriveCount) {
        copyFailure = "no drive is selected";
        return false;
    }
    return SaveFirmwareCopy(*this, atapi.DriveTable[drive], file, copyPath, copyFailure);
}

bool TForm1::BeforeFirstWrite() {
    if (!copyRule.make || (copyRule.firstStartOnly && copyMadeOnce_)) return true;
    copyMadeOnce_ = true;
    if (MakeCopy(copyRule.file)) return true;
    const std::string text = std::string(CopyFailedQuestionStart) + " before the update:\n" +
                             PrintableLine(copyFailure) +
                             "\n\nUpdate without a copy? Cancel: nothing is written to the drive.";
    if (copyRule.askOnFailure)
        return dialogs.MessageBox(text, "WARNING", ui::BoxButtons::OkCancel, ui::BoxIcon::Exclamation, false) ==
               ui::BoxAnswer::Ok;
    dialogs.MessageBox(std::string(CopyFailedQuestionStart) + ": " + PrintableLine(copyFailure) +
                           "\nNothing was written to the drive.",
                       "ERROR", ui::BoxButtons::Ok, ui::BoxIcon::Error, false);
    return false;
}

bool TForm1::CopyFirmwareOnly(const std::string& file) {
    copyPath.clear();
    copyFailure.clear();
    // The class decides the flash read; it asks with read commands only.
    ClassifyDrive(*this);
    return MakeCopy(file);
}

void TForm1::ShowCopyPlace() {
    if (copyPath.empty() || copyShown_) return;
    copyShown_ = true;
    dialogs.MessageBox(std::string(CopyPlaceStart) + "\n" + PrintableLine(copyPath) +
                           "\n\nTo go back to it, update the drive from that file.",
                       "Information", ui::BoxButtons::Ok, ui::BoxIcon::Information, false);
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
