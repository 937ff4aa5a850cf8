// TForm1: the main window's logic, written against the control layer so that the Qt,
// Win32 and headless windows all run the same code.
#pragma once

#include "app/records/command_watch.h"
#include "app/records/firmware_copy_file.h"
#include "app/firmware_file.h"
#include "app/records/update_history.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "update/update_context.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace huzo {

// The window's events reach these handlers through what the programs hand their window
// (app/window/window_program_events.h).
class TForm1 : public UpdateContext {
public:
    TForm1(TAtapi& atapi, PlatformServices& platform, ui::MainWindow& window,
           ui::Dialogs& dialogs, PackageSlots slots);

    // Window events.
    void FormCreate();
    void FormPaint();
    void FormActivate();
    void SelDeviceChange();
    void StatusBar1DblClick();
    void BitBtn2Click();  // Start
    void BitBtn3Click();  // Exit
    // A firmware file chosen in the running window: start-up's matching runs with its
    // packages, and once its warning is confirmed they take the place of those in use, with
    // the drives they fit. A file without a usable package, whose firmware fits no drive
    // here, or whose warning is cancelled leaves the window as it was (the firmware, list,
    // selection, current drive, title and log) and one box says why; it never ends the
    // program. A choice that arrives while start-up's matching, a choice's or an update
    // runs (they pass messages) is not taken.
    void ChooseFirmwareFile(const std::string& path);

    // Auto-insert switch and restarts.
    int SwitchAutoInsert(std::uint8_t from, std::uint8_t wanted) override;
    void RestartForSetting() override;
    void OfferRestart() override;
    void RestartComputer();

    // The copy of the drive's firmware that Start makes after the gates, before the first
    // write. The window programs and --unattended make one; huzoflash-sim only with --backup.
    struct CopyRule {
        bool make = false;
        std::string file;          // where; empty: a new file in the data folder's "backups"
        bool askOnFailure = true;  // the window asks whether to update without one; the modes refuse
        bool firstStartOnly = false;
    };
    bool BeforeFirstWrite() override;
    // Reads the selected drive's firmware and writes the copy to file (empty: the data
    // folder), with read commands only and without an update. False with copyFailure set.
    bool CopyFirmwareOnly(const std::string& file);

    // Each Start adds a line to the history of updates in the user's data folder (the window
    // programs and --unattended; huzoflash-sim writes none). A history that cannot be written
    // never stops an update: the user is told once, through reportFailure, or by a box after
    // the update when it is empty.
    //
    // Before the first write of an update, the history also gets a line saying that the
    // update began, flushed to the disk: one that cannot be written is treated as a copy
    // that cannot be made (the window asks, the modes refuse). An update that began and
    // never wrote its outcome is shown in one box when the window is created
    // (announceUnfinished; the modes say it in their own way).
    struct HistoryRule {
        bool write = false;
        // The history is consulted to name a copy without anything added to it (--backup).
        bool read = false;
        bool announceUnfinished = true;
        std::function<void(const std::string& text)> reportFailure;
    };

    // How the last Start ended, as the modes' exit status: verified, restart required,
    // written but not verified (the drive left after the commit and did not come back),
    // refused (nothing was written), or failed after writing.
    int StartStatus() const;

    // Where the person is told, once, that the firmware was written and could not be
    // checked because the drive did not come back (the modes: one line on standard error);
    // empty: a box.
    std::function<void(const std::string& text)> reportNotVerified;

    ui::Dialogs& dialogs;
    CopyRule copyRule;
    HistoryRule historyRule;
    // Counts the commands that carried data to a drive, which tells a failure after writing
    // from a refusal (the front end's watch, also given to TAtapi). Without one a Start that
    // did not verify counts as failed after writing.
    const CommandWatch* commandWatch = nullptr;
    // The copy the last Start (or CopyFirmwareOnly) made, and why it could not be made.
    std::string copyPath;
    std::string copyFailure;
    // The revision that copy is named by: "incomplete" when the drive's flash held an
    // update that did not end verified (the copy is then not the drive's previous firmware).
    std::string copyRevision;

    // How the last Start ended, for the front ends that report it: the restart offer that
    // follows a verified update was made, or the restart the auto-insert setting needs
    // was asked for. Whoever presses Start clears them first.
    bool offeredRestart = false;
    bool askedRestartForSetting = false;
    // Set at start-up when the carried package does not add up to its own checksum: the
    // error box was shown, the window closes at its first paint, and nothing beyond the
    // drive scan was sent to any drive.
    bool PackageDamaged = false;

private:
    void RunStart();
    bool MakeCopy(const std::string& file);
    // The drive as it answers now and what the history says of it, read once per Start
    // (and per CopyFirmwareOnly) before the copy and the began line.
    void ReadDriveState(bool inquire);
    // DEVICE, IDENTIFICATION and REVISION of this Start's history lines.
    void FillDriveFields(HistoryEntry& entry);
    bool driveStateRead_ = false;
    bool driveAnswered_ = false;
    DriveNow driveNow_;
    bool driveIncomplete_ = false;
    std::string lastCompleteCopy_;  // of this drive, before this Start (escaped); empty: none
    // The began line of this Start; false when it could not be written (why in recordFailure_).
    bool RecordBegan(HistoryEntry& entry);
    std::string recordFailure_;
    // The lines this window could not add to the history: they still count for its later
    // Starts (a copy after a failed update the history does not know of is incomplete too).
    std::vector<HistoryEntry> unrecorded_;
    bool began_ = false;
    std::uint32_t beganSeconds_ = 0;
    // The box at start naming updates that did not finish (once per window).
    void AnnounceUnfinished();
    bool unfinishedAnnounced_ = false;
    // The history line of this Start (once; the restart questions write it before they ask).
    void RecordHistory(bool tellFailure);
    bool historyWritten_ = false;
    bool historyFailureTold_ = false;
    long writesAtStart_ = 0;
    void ShowCopyPlace();
    void TellNotVerified();
    bool copyShown_ = false;
    bool copyMadeOnce_ = false;
    // Set from the start to the end of BitBtn2Click, also when it ends by an exception: no
    // second Start and no firmware file is taken meanwhile (the update passes messages).
    bool startUnderWay_ = false;
    // Set while start-up's matching or a chosen file's runs, its boxes included (the
    // commands and boxes pass messages): no firmware file and no Start is taken meanwhile.
    bool matchingUnderWay_ = false;
    // Sets a flag for the life of a scope, also when it ends by an exception.
    struct UnderWay {
        explicit UnderWay(bool& flag) : flag_(flag) { flag_ = true; }
        ~UnderWay() { flag_ = false; }
        UnderWay(const UnderWay&) = delete;
        UnderWay& operator=(const UnderWay&) = delete;
        bool& flag_;
    };
    // What start-up's matching found: the listed drives' DriveTable indices and item texts.
    struct DriveMatch {
        int count = 0;
        int map[ComboIndexMapSize] = {};
        std::string items[ComboIndexMapSize];
    };
    // Start-up's matching over the packages of package.slots, slot 1 first; the first that
    // lists a drive stays the ActivePackage. With show, each package's identity goes to
    // Edit1 and each listed drive to SelDevice as it is found (start-up); without, the
    // window is left alone (a chosen file, which may yet be given up). False when a
    // package is damaged (nothing of it was used).
    bool MatchDrives(DriveMatch& match, bool show);
    // The start-up warning for the package in use; true when the user answered OK.
    bool WarningAccepted();
    // The list filled and its first item selected: that drive becomes current, the title
    // names the product and the log holds the notice.
    void ShowReady();
    // The file chosen in the window, whose bytes the package in use points into.
    FirmwareFile chosenFirmware_;
};

// The question when the copy before an update cannot be made (captioned "WARNING"), and the
// box that says where the copy is (captioned "Information").
inline constexpr const char* CopyFailedQuestionStart = "The drive's present firmware could not be saved";
inline constexpr const char* CopyPlaceStart = "The drive's previous firmware is saved in";
// The box after an update whose copy was taken from a flash that held an update that did
// not end verified (captioned "Information"); it names the drive's last complete copy
// (CopyPlaceStart) or says there is none.
inline constexpr const char* IncompleteCopyStart = "The copy taken before this update is not the drive's previous firmware";
inline constexpr const char* NoCompleteCopyText = "No complete copy of this drive's firmware was saved.";
// The question (window) or refusal (modes) when the line that says an update began cannot
// be written to the history.
inline constexpr const char* BeganLineFailedStart = "The update could not be recorded in the history before it began";
// How the box (or the modes' standard error line) begins when the history cannot be written.
inline constexpr const char* HistoryFailureStart = "The history of updates could not be written";

// What the person is told when the drive did not come back after the commit, and what to do.
inline constexpr const char* NotVerifiedText =
    "The new firmware was written to the drive, but it could not be checked: the drive left the "
    "computer's bus after the update and did not come back within 120 seconds.";
inline constexpr const char* NotVerifiedAdvice =
    "Leave the computer on. Reconnect the drive, then save its firmware with \"huzoflash --backup FILE\" "
    "and check the copy with \"huzo-pkg check FILE\"; or run the update again.";

// The texts of the two restart questions (both captioned "Warning").
inline constexpr const char* RestartForSettingText =
    "The OS will be Rebooted.\n after restart finish, Don't forget to execute this update tool again!! ";
inline constexpr const char* OfferRestartText = "Reboot this computer right now ?";
// A chosen file that leaves the window as it was: its firmware fits no drive here (the box
// is captioned "ERROR", as start-up's "Can't find the device to upgrade !!"), or the user
// cancelled the warning about it (captioned "WARNING", as that warning). Each is followed by
// the file's name and ChosenFileKeptText: there is no other box, and the window goes on.
inline constexpr const char* ChosenFileFitsNoDriveStart = "No drive here fits the firmware in this file:";
inline constexpr const char* ChosenFileCancelledStart = "The warning was cancelled: the firmware in this file is not used:";
inline constexpr const char* ChosenFileKeptText = "The window keeps the firmware it had.";
// How the start-up warning begins.
inline constexpr const char* StartUpWarningStart = "This flash tool only supports\n";
// The error box of a damaged carried package.
inline constexpr const char* PackageDamagedText =
    "The firmware inside this program is damaged !!\n\n"
    "Nothing has been written to any drive. Please get the update tool again.";

// The window's title before a drive is chosen and after a double click on the status bar.
inline constexpr const char* VersionTitle = "HUZOFlash V1.12";

}  // namespace huzo
