// The gates before any firmware is written: legacy family, identity, firmware marker.
#include "update/drive_checks.h"

#include "drive/vendor_code.h"
#include "package/firmware_identity.h"

#include <cstring>
#include <string>

namespace huzo {

namespace {

// "HUZOinc ODD" and "HUZOinc Design" as the drive's firmware holds them: UTF-16LE.
constexpr std::uint8_t OddMarker[22] = {'H', 0, 'U', 0, 'Z', 0, 'O', 0, 'i', 0, 'n', 0,
                                        'c', 0, ' ', 0, 'O', 0, 'D', 0, 'D', 0};
constexpr std::uint8_t DesignMarkerText[28] = {'H', 0, 'U', 0, 'Z', 0, 'O', 0, 'i', 0, 'n', 0, 'c', 0,
                                               ' ', 0, 'D', 0, 'e', 0, 's', 0, 'i', 0, 'g', 0, 'n', 0};
constexpr std::uint32_t ImageReadLength = 0xFFFE;

// The first byte is compared on its own first: nearly every position fails there, and the
// scan then costs no library call per position.
bool Matches(const std::uint8_t* image, std::uint32_t p, const std::uint8_t* text, std::uint32_t length) {
    return p + length <= ImageReadLength && image[p] == text[0] && std::memcmp(image + p, text, length) == 0;
}

}  // namespace

bool CheckLegacyModel(UpdateContext& context) {
    // Cleared first: a failed INQUIRY is not of the legacy family and goes on to the
    // vendor-code check, which refuses it.
    std::uint8_t inquiry[50] = {};
    context.atapi.Inquiry(inquiry);
    if (inquiry[38] == 'W' && inquiry[39] == '0') {
        const char* model = reinterpret_cast<const char*>(inquiry + 8);
        for (const char* legacy : LegacyModelList) {
            if (std::strncmp(model, legacy, 17) == 0) return true;
        }
        context.AddLogLine("Err: Cannot update this device use this update file!!");
        return false;
    }
    if (CheckVendorCode(context.atapi, context.package.ImageVendorCode)) return true;
    context.AddLogLine("Err:The firmware is not support this device!!(4)");
    return false;
}

void DetectMarkerModel(UpdateContext& context) {
    // With no item selected there is no text, and the flag stays as it was.
    const std::string item = context.window.DeviceListItem(context.window.DeviceListIndex());
    if (item.size() < 9) return;
    const std::string product = item.substr(8, 16);
    if (product.compare(0, 9, MarkerModelName) == 0) context.flags.MarkerModel = true;
}

bool CheckIdentity(UpdateContext& context) {
    const int index = context.SelectedDriveIndex();
    // No selected drive: nothing to compare with, so the firmware is not for it.
    if (index >= 0 &&
        std::strncmp(context.package.identity.Text, context.atapi.DriveTable[index].Identification, 24) == 0)
        return true;
    context.AddLogLine("The Firmware doesn't support this device !!(3)");
    return false;
}

bool CheckFirmwareMarker(UpdateContext& context) {
    DeriveIdentity(context.package, context.flags.DesignMarker);
    context.ShowIdentity();

    std::uint8_t image[BankBytes] = {};
    context.atapi.ReadImage(image, static_cast<std::uint16_t>(ImageReadLength));
    // A refused read leaves zeros, which hold no marker. An image the drive never answered
    // for, or sent only in part, proves nothing either way: the drive is refused as on a
    // mismatch.
    if (context.atapi.LastCommandUnanswered() || context.atapi.LastTransferShort()) {
        context.AddLogLine("This firmware doesn't support !!(10)");
        return false;
    }

    context.window.SetProgressRange(0, static_cast<int>(ImageReadLength) - 1);
    bool found = false;
    for (std::uint32_t p = 0; p < ImageReadLength; ++p) {
        context.platform.ProcessMessages();
        context.SetProgress(static_cast<int>(p));
        // A marker counts only when it lies wholly inside the bytes read: both texts end in
        // a zero byte, which the cleared byte after the image would otherwise complete.
        if (Matches(image, p, OddMarker, sizeof OddMarker) ||
            Matches(image, p, DesignMarkerText, sizeof DesignMarkerText)) {
            found = true;
            break;
        }
    }
    if (found == context.flags.DesignMarker) return true;
    context.AddLogLine("This firmware doesn't support !!(10)");
    return false;
}

}  // namespace huzo
