#include "update/update_sequence.h"

#include "update/bank_transfer.h"
#include "update/drive_checks.h"
#include "update/parameter_area.h"
#include "update/verification.h"

namespace huzo {

namespace {

bool RunChecksAndFlash(UpdateContext& context) {
    if (!CheckLegacyModel(context)) return false;
    DetectMarkerModel(context);
    if (!CheckIdentity(context)) return false;
    // The marker gate only reads: it runs before the refresh, so that a drive it refuses
    // has had nothing written, its parameter area included.
    if (context.flags.MarkerModel && !CheckFirmwareMarker(context)) return false;
    if (!context.BeforeFirstWrite()) return false;
    if (!RefreshParameterArea(context)) return false;
    if (!FlashDrive(context)) return false;
    context.SetProgress(100);
    context.AddLogLine("Flash Complete!!");
    if (!VerifyFlash(context)) return false;
    context.AddLogLine("Firmware Verify ok!!");
    // The update is over: the computer must be free to restart before the offer.
    context.ReleaseProtection();
    context.OfferRestart();
    return true;
}

}  // namespace

void UpdateDrive(UpdateContext& context) {
    context.driveDidNotReturn = false;
    RunChecksAndFlash(context);
    // However the update ended, its last command has returned: what protected it is given
    // back before anything that follows waits for the user (the box naming the copy, the
    // history's box).
    context.ReleaseProtection();
    context.window.SetDeviceListEnabled(true);
}

bool FlashDrive(UpdateContext& context) {
    context.SetProgress(0);
    context.window.SetProgressRange(0, 100);
    context.SetProgress(20);

    // The auto-insert setting matters only to the older family's ASPI layer, and only for
    // the late W-series drives.
    const bool switchApplies = !context.atapi.IsNT && context.flags.WSeriesLate;
    if (switchApplies) {
        switch (context.SwitchAutoInsert(1, 0)) {
        case SwitchChanged:
            // Nothing more is sent to the drive: the restart must not be blocked.
            context.ReleaseProtection();
            context.RestartForSetting();
            return false;
        case SwitchAlreadySet:
            break;
        default:
            context.AddLogLine("Err:Change Setting Error.");
            return false;
        }
    }

    context.AddLogLine("Flashing ..");
    const bool flashed = FlashBanks(context);
    if (!flashed) context.AddLogLine("Err:Flash Fail!!");

    if (switchApplies && context.SwitchAutoInsert(0, 1) == SwitchFailed) {
        context.AddLogLine("Err:Change Setting Error.");
        return false;
    }
    return flashed;
}

}  // namespace huzo
