// TForm1: the main window's logic, written against the control layer so that the Qt,
// Win32 and headless windows all run the same code.
#pragma once

#include "app/command_watch.h"
#include "app/firmware_file.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "update/update_context.h"

#include <cstdint>
#include <functional>
#include <string>

namespace huzo {

class TForm1 : public UpdateContext, public ui::WindowEvents {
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
    // A firmware file chosen in the window: its packages take the place of those in use and
    // start-up's matching runs again with them. A file without a usable package changes
    // nothing and a box says why; nothing is taken while an update runs.
    void ChooseFirmwareFile(const std::string& path);

    void OnPaint() override { FormPaint(); }
    void OnActivate() override { FormActivate(); }
    void OnDeviceChange() override { SelDeviceChange(); }
    void OnStatusDoubleClick() override { StatusBar1DblClick(); }
    void OnStart() override { BitBtn2Click(); }
    void OnExit() override { BitBtn3Click(); }
    void OnFileChosen(const std::string& path) override { ChooseFirmwareFile(path); }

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
    struct HistoryRule {
        bool write = false;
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
    struct StartUnderWay {
        explicit StartUnderWay(bool& flag) : flag_(flag) { flag_ = true; }
        ~StartUnderWay() { flag_ = false; }
        StartUnderWay(const StartUnderWay&) = delete;
        StartUnderWay& operator=(const StartUnderWay&) = delete;
        bool& flag_;
    };
    // The file chosen in the window, whose bytes the package in use points into.
    FirmwareFile chosenFirmware_;
};

// The question when the copy before an update cannot be made (captioned "WARNING"), and the
// box that says where the copy is (captioned "Information").
inline constexpr const char* CopyFailedQuestionStart = "The drive's present firmware could not be saved";
inline constexpr const char* CopyPlaceStart = "The drive's previous firmware is saved in";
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
// How the start-up warning begins.
inline constexpr const char* StartUpWarningStart = "This flash tool only supports\n";
// The error box of a damaged carried package.
inline constexpr const char* PackageDamagedText =
    "The firmware inside this program is damaged !!\n\n"
    "Nothing has been written to any drive. Please get the update tool again.";

// The window's title before a drive is chosen and after a double click on the status bar.
inline constexpr const char* VersionTitle = "HUZOFlash V1.12";

}  // namespace huzo
