// What keeps a flash safe on a real machine, held for the whole update: the window kept
// from closing, the computer kept from shutting down or sleeping, and the checks that
// refuse an update which must not start (the battery nearly empty). One scope: taken when
// Start begins the update, given back on every way out, an exception included.
#pragma once

#include "update/update_context.h"

#include <cstddef>

namespace huzo {

// Below this charge, on battery power, an update is refused: a flash must not be cut off
// halfway by an empty battery.
constexpr int MinimumBatteryPercent = 25;

class UpdateProtection {
public:
    // Remembers itself in context.protection so the update can give everything back
    // before it asks for a restart; when another protection is already there, this one
    // stays out of it and its Take refuses.
    explicit UpdateProtection(UpdateContext& context);
    ~UpdateProtection();
    UpdateProtection(const UpdateProtection&) = delete;
    UpdateProtection& operator=(const UpdateProtection&) = delete;

    // Takes every protection and makes the checks, before any command that writes. False
    // when the update must not go on: RefusalText() then says why and what to do, for a
    // dialog (the update's log gets no line), and what was taken is given back by
    // Release or the destructor. A second protection while another is in place takes
    // nothing and refuses.
    bool Take();
    // Gives back everything taken, in the reverse order; safe to call more than once.
    void Release();
    // The drive came back under another node (devicePath) after it left the bus: the old
    // node's hold and polling pause are given back, and the new node is held and its
    // polling paused as the drive was at Take. False when another program has the new
    // node (mounted, or held): it must not be taken.
    bool MoveDrive(const char* devicePath);

    const char* RefusalText() const { return refusal_; }
    bool ShutdownBlocked() const { return shutdownBlocked_; }

    // What the system shows as the reason for the block: the drive's name (its
    // printable characters only: the drive supplies it), its device path where there is
    // one, and what is going on.
    static void ShutdownReason(const char* driveName, const char* devicePath, char* text, std::size_t size);

    bool DriveHeld() const { return driveHeld_; }
    bool PollingPaused() const { return pollingPaused_; }

private:
    bool CheckBattery();
    // Holds the drive against other programs and pauses the system's media polling of it;
    // false when another program has it (mounted, or held).
    bool HoldDrive();
    // Holds the drive at path and pauses its polling; Mounted or InUse when another program
    // has it (holder: the mount point).
    PlatformServices::DriveHoldResult HoldDriveAt(const char* path, char* holder, std::size_t size);

    UpdateContext& context_;
    bool taken_ = false;
    bool windowHeld_ = false;
    bool shutdownBlocked_ = false;
    bool driveHeld_ = false;
    bool pollingPaused_ = false;
    char refusal_[512] = {};
};

}  // namespace huzo
