// The program's window logic driven without a screen: start-up, picking a drive, Start and
// Exit as a person would press them, every visible event as one line, and how it ended as
// an exit status. huzoflash-sim and the unattended mode are both this.
#pragma once

#include "app/records/command_watch.h"
#include "app/window/form1.h"
#include "ui/headless/headless_window.h"

#include <memory>
#include <string>

namespace huzo {

class HeadlessSession {
public:
    // The dialogs' boxes and the window's events go to sink as event lines.
    HeadlessSession(TAtapi& atapi, PlatformServices& platform, ui::ScriptedDialogs& dialogs,
                    const ui::EventSink& sink, PackageSlots slots, const CommandWatch& watch);

    // The window is created, shown, activated and painted. StillOpen when it stays open;
    // otherwise how the program ends: the package is damaged, the warning was cancelled
    // (refused), or no drive fits.
    static constexpr int StillOpen = -1;
    int StartUp();
    // The list item whose drive was found at device, or -1.
    int ItemOfDevice(const std::string& device) const;
    // Picks list item (nothing when there is no such item).
    void Select(int item);
    // Presses Start; returns how that update ended.
    int Start();
    // Copies the selected drive's firmware to file (empty: the data folder's backups) with
    // read commands only and no update, and says so in an event line: "backup: DEV to FILE",
    // or "error: no copy of the firmware of DEV: WHY". Returns ExitVerified, or ExitRefused
    // with no file made.
    int Backup(const std::string& file);
    // Presses Exit.
    void Exit();

    TForm1& Form() { return form_; }
    ui::HeadlessWindow& Window() { return window_; }
    // The drive entry Start would update (null when none).
    const DeviceEntry* SelectedDrive() const;

private:
    TAtapi& atapi_;
    ui::ScriptedDialogs& dialogs_;
    const CommandWatch& watch_;
    ui::EventSink sink_;
    ui::HeadlessWindow window_;
    TForm1 form_;
};

}  // namespace huzo
