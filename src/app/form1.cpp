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

#include <cstdio>
#include <cstring>
#include <string>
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

void TForm1::FormCreate() {
    window.SetTitle(VersionTitle);
    const int packages = CountPackages(package.slots);
    window.DeviceListClear();
    int listed = 0;
    for (int p = 1; p <= packages && listed == 0; ++p) {
        LoadActiveHeader(package, p);
        // A package is checked before anything of it is used and before any drive is asked
        // whether it fits: a damaged one ends the program here, with one error box.
        if (!ActivePackageWhole(package)) {
            dialogs.MessageBox(PackageDamagedText, "ERROR", ui::BoxButtons::Ok, ui::BoxIcon::Error, false);
            PackageDamaged = true;
            flags.CloseOnPaint = true;
            return;
        }
        DeriveIdentity(package, flags.DesignMarker);
        ShowIdentity();
        for (int d = 0; d < atapi.DriveCount; ++d) {
            const std::string item = DriveItemText(atapi.DriveTable[d]);
            atapi.SelectDrive(d);
            if (std::strncmp(item.c_str(), package.identity.Text, 24) != 0) continue;
            // The list maps at most ten items to drives: further matching drives are not
            // listed (and not asked for their vendor code).
            if (listed == ComboIndexMapSize) break;
            if (!CheckVendorCode(atapi, package.ImageVendorCode)) continue;
            ComboIndexMap[listed++] = d;
            window.DeviceListAdd(item);
        }
    }

    char text[128];
    std::snprintf(text, sizeof text, "This flash tool only supports\n\n %.24s \n\nDo you want to continue ?",
                  package.identity.Text);
    if (dialogs.MessageBox(text, "WARNING", ui::BoxButtons::OkCancel, ui::BoxIcon::Exclamation, false) !=
        ui::BoxAnswer::Ok) {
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
    atapi.SelectDrive(ComboIndexMap[0]);
    window.SetStatusText(window.DeviceListItem(0));
    window.SetTitle(ProductName(package.identity.Text) + " Firmware Updater");
    for (const char* line : NoticeLines) AddLogLine(line);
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
    // (a second click, a key) is not a second update.
    if (startUnderWay_) return;
    StartUnderWay underWay(startUnderWay_);
    offeredRestart = false;
    askedRestartForSetting = false;
    driveDidNotReturn = false;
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
    if (driveDidNotReturn) return ExitWrittenNotVerified;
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
    if (driveDidNotReturn) TellNotVerified();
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
                             PrintableText(copyFailure.c_str()) +
                             "\n\nUpdate without a copy? Cancel: nothing is written to the drive.";
    if (copyRule.askOnFailure)
        return dialogs.MessageBox(text, "WARNING", ui::BoxButtons::OkCancel, ui::BoxIcon::Exclamation, false) ==
               ui::BoxAnswer::Ok;
    dialogs.MessageBox(std::string(CopyFailedQuestionStart) + ": " + PrintableText(copyFailure.c_str()) +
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
    dialogs.MessageBox(std::string(CopyPlaceStart) + "\n" + PrintableText(copyPath.c_str()) +
                           "\n\nTo go back to it, update the drive from that file.",
                       "Information", ui::BoxButtons::Ok, ui::BoxIcon::Information, false);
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
    if (startUnderWay_) return;
    FirmwareFile chosen;
    std::string message;
    if (LoadFirmwareFile(path, chosen, message) != 0) {
        dialogs.MessageBox(std::string(FirmwareFileProblemText) + message, "ERROR", ui::BoxButtons::Ok,
                           ui::BoxIcon::Error, false);
        return;
    }
    // The bytes move with their buffer: the slots found still point into them.
    chosenFirmware_ = std::move(chosen);
    package = PackageState{};
    package.slots = chosenFirmware_.slots;
    flags.DesignMarker = false;  // the new package's bank 0 decides it anew
    window.SetStatusText("");
    // Start-up's matching again, on a log as start-up found it: the notice once, not after
    // what an earlier file or update left there.
    window.LogClear();
    FormCreate();
}

}  // namespace huzo
