#include "update/update_protection.h"

#include <cstdio>
#include <cstring>

namespace huzo {

UpdateProtection::UpdateProtection(UpdateContext& context) : context_(context) {
    // One protection per update: a second one while the first is in place (Start entered
    // again from a message pass) must not take the first one's place, or its release
    // would give back what the first update still needs.
    if (context_.protection == nullptr) context_.protection = this;
}

UpdateProtection::~UpdateProtection() {
    Release();
    if (context_.protection == this) context_.protection = nullptr;
}

bool UpdateProtection::Take() {
    if (context_.protection != this) {
        std::snprintf(refusal_, sizeof refusal_,
                      "An update is already running.\n\nWait until it has ended.");
        return false;  // nothing taken, so nothing is given back either
    }
    taken_ = true;
    context_.atapi.BeginUpdate();
    // Nothing from outside ends the program while this is held: a request to end waits.
    context_.platform.HoldProcessEnd();
    // From here on the window cannot be closed and the computer cannot be shut down.
    context_.window.SetUpdateRunning(true);
    windowHeld_ = true;

    const int index = context_.SelectedDriveIndex();
    const DeviceEntry* drive = index >= 0 ? &context_.atapi.DriveTable[index] : nullptr;
    char reason[200];
    ShutdownReason(drive ? drive->Identification : "", drive ? drive->DevicePath : "", reason, sizeof reason);
    shutdownBlocked_ = context_.platform.BlockShutdown(reason);

    return CheckBattery() && HoldDrive();
}

void UpdateProtection::Release() {
    if (!taken_) return;
    taken_ = false;
    context_.atapi.EndUpdate();
    if (pollingPaused_) context_.platform.ResumeMediaPolling();
    pollingPaused_ = false;
    if (driveHeld_) context_.platform.ReleaseDrive();
    driveHeld_ = false;
    if (shutdownBlocked_) context_.platform.ReleaseShutdownBlock();
    shutdownBlocked_ = false;
    if (windowHeld_) context_.window.SetUpdateRunning(false);
    windowHeld_ = false;
    context_.platform.ReleaseProcessEnd();
}

bool UpdateProtection::CheckBattery() {
    // Without the information (no battery service, a desktop machine) nothing is refused.
    const BatteryStatus battery = context_.platform.Battery();
    if (!battery.known || !battery.onBattery || battery.percent < 0 ||
        battery.percent >= MinimumBatteryPercent)
        return true;
    std::snprintf(refusal_, sizeof refusal_,
                  "The computer is running on its battery with %d%% charge left.\n\n"
                  "Connect the charger, then press Start again: the drive's flash must not be "
                  "cut off by an empty battery.",
                  battery.percent);
    return false;
}

bool UpdateProtection::HoldDrive() {
    const int index = context_.SelectedDriveIndex();
    if (index < 0) return true;
    const char* path = context_.atapi.DriveTable[index].DevicePath;
    if (path[0] == '\0') return true;
    // Held, and no mount or exclusive open can take it until the update ends. The mount
    // point comes back printable (it may carry a disc's label).
    char holder[256];
    switch (HoldDriveAt(path, holder, sizeof holder)) {
    case PlatformServices::DriveHoldResult::Held:
    case PlatformServices::DriveHoldResult::NotHeld:
        return true;
    case PlatformServices::DriveHoldResult::Mounted:
        std::snprintf(refusal_, sizeof refusal_,
                      "The drive %s is in use: the disc in it is mounted at\n%s\n\n"
                      "Eject the disc (or unmount it in the file manager), then press Start again: "
                      "nothing else may use the drive while its firmware is written.",
                      path, holder);
        return false;
    case PlatformServices::DriveHoldResult::InUse:
        std::snprintf(refusal_, sizeof refusal_,
                      "The drive %s is in use by another program (a disc burner, a player, a "
                      "virtual machine).\n\nClose that program, then press Start again: nothing else "
                      "may use the drive while its firmware is written.",
                      path);
        return false;
    }
    return true;
}

PlatformServices::DriveHoldResult UpdateProtection::HoldDriveAt(const char* path, char* holder, std::size_t size) {
    const PlatformServices::DriveHoldResult result = context_.platform.HoldDrive(path, holder, size);
    // Held, or not to be had here (the update goes on as before without it).
    if (result == PlatformServices::DriveHoldResult::Held) driveHeld_ = true;
    if (result != PlatformServices::DriveHoldResult::Held && result != PlatformServices::DriveHoldResult::NotHeld)
        return result;
    // The system's own polling for a disc stays off too, where the program has the right
    // to turn it off; where not, the update goes on.
    pollingPaused_ = context_.platform.PauseMediaPolling(path);
    return result;
}

bool UpdateProtection::MoveDrive(const char* devicePath) {
    if (!taken_) return true;
    if (pollingPaused_) context_.platform.ResumeMediaPolling();
    pollingPaused_ = false;
    if (driveHeld_) context_.platform.ReleaseDrive();
    driveHeld_ = false;
    if (devicePath[0] == '\0') return true;
    char holder[256];
    const PlatformServices::DriveHoldResult result = HoldDriveAt(devicePath, holder, sizeof holder);
    return result == PlatformServices::DriveHoldResult::Held || result == PlatformServices::DriveHoldResult::NotHeld;
}

namespace {

// Text as it reads on the screen: printable ASCII ('?' for anything else), runs of
// spaces collapsed, no leading or trailing space.
void Printable(const char* from, char* to, std::size_t size) {
    std::size_t length = 0;
    for (const char* p = from; *p != '\0' && length + 1 < size; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const char shown = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        if (shown == ' ' && (length == 0 || to[length - 1] == ' ')) continue;
        to[length++] = shown;
    }
    while (length > 0 && to[length - 1] == ' ') --length;
    to[length] = '\0';
}

}  // namespace

void UpdateProtection::ShutdownReason(const char* driveName, const char* devicePath, char* text,
                                      std::size_t size) {
    if (size == 0) return;
    char name[64];
    Printable(driveName, name, sizeof name);
    if (name[0] == '\0') std::snprintf(name, sizeof name, "an optical drive");
    char path[64];
    Printable(devicePath, path, sizeof path);
    char at[72] = "";
    if (path[0] != '\0') std::snprintf(at, sizeof at, " (%s)", path);
    std::snprintf(text, size, "Updating the firmware of %s%s: turning the computer off now would damage the drive",
                  name, at);
}

}  // namespace huzo
