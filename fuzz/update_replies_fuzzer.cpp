// Every reply of a whole update comes from the input: the capabilities page and INQUIRY
// of classification, the gates' INQUIRY, the parameter-area descriptor and flash reads,
// the firmware image of the marker gate, the status and sense of the bank writes and the
// commit, the readiness polls' sense and event status, the read-back. Start-up runs
// against a drive that fits the package; then Start is pressed with the replies scripted.
//
// Input: byte 0 bit 0 set: device back end, clear: ASPI; bit 1: the package carries the
// design marker; bit 2: the drive's auto-insert setting is already off; bits 3 to 7: the
// drive is the model with the marker gate only when they equal a hash of the rest
// (TakesMarkerModel). That gate's image scan (65,534 positions) costs more than the rest
// of a run, so one input in thirty-two takes it and the others spend their time on the
// replies of the other steps. The rest answers every command after Start (fuzz_support.h).
#include "app/window/form1.h"
#include "app/window/registry_key_path.h"
#include "fuzz_support.h"
#include "ui/headless/headless_window.h"

#include <cstring>
#include <string>

using namespace huzo;

namespace {

bool IsWriteFlash(const fuzz::SentCommand& c) { return c.cdb[0] == 0x5A && c.cdb[2] == 0x38 && c.cdb[5] == 0xA0; }
bool IsWriteArea(const fuzz::SentCommand& c) { return c.cdb[0] == 0x5A && c.cdb[2] == 0x38 && c.cdb[5] == 0xA2; }

bool Logged(const ui::HeadlessWindow& window, std::size_t from, const char* line) {
    for (std::size_t i = from; i < window.log.size(); ++i)
        if (window.log[i] == line) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool nt = (data[0] & 1) != 0;
    const bool designMarker = (data[0] & 2) != 0;
    const std::uint8_t setting = (data[0] & 4) != 0 ? 0 : 1;
    const bool markerModel = fuzz::TakesMarkerModel(data, size);

    fuzz::ScriptedPlatform platform(nt, 1);
    platform.fittingProduct = markerModel ? fuzz::MarkerModelProduct : fuzz::OtherModelProduct;
    ui::HeadlessWindow window;
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs, platform.Call());
    TForm1 form(atapi, platform, window, dialogs, fuzz::Sample(designMarker, markerModel).Slots());
    dialogs.answers.push_back(ui::BoxAnswer::Ok);
    form.FormCreate();
    FUZZ_CHECK(window.DeviceListCount() == 1);

    // The drive's device key, for a late-W-series drive on the ASPI back end.
    char path[DeviceKeyPathSize];
    BuildDeviceKeyPath(atapi.DriveTable[0].Identification, atapi.DriveTable[0].Revision, path, sizeof path);
    const std::string instance = std::string(path) + "\\0000";
    platform.RegistryStore().SetString(instance, "RevisionLevel", atapi.DriveTable[0].Revision);
    platform.RegistryStore().SetBinary(instance, "AutoInsertNotification", {setting});
    platform.checkingRegistry.allowedPath = path;

    const std::size_t logStart = window.log.size();
    platform.sent.clear();
    platform.scripted = true;
    platform.script.Reset(data + 1, size - 1);
    dialogs.answers.assign(4, ui::BoxAnswer::Cancel);  // restart requests and offers
    form.BitBtn2Click();

    // The window comes back whatever the drive answered; nothing restarts the machine.
    FUZZ_CHECK(window.listEnabled && window.startEnabled && window.exitEnabled);
    FUZZ_CHECK(platform.RestartRequests() == 0);
    FUZZ_CHECK(!platform.RegistryStore().IsKeyOpen());
    // The only events left open are those of requests the layer still held after their
    // abort: each stays with its request until the layer is unloaded.
    FUZZ_CHECK(platform.EventsOpen() <= platform.aborts);

    // Drive-supplied bytes never reach the log: every line is the program's own text with
    // numbers in it.
    for (std::size_t i = logStart; i < window.log.size(); ++i)
        for (const char c : window.log[i]) FUZZ_CHECK(c >= 0x20 && c < 0x7F);

    bool flashWritten = false;
    std::size_t lastWrite = 0;
    for (std::size_t i = 0; i < platform.sent.size(); ++i) {
        const fuzz::SentCommand& c = platform.sent[i];
        if (IsWriteFlash(c)) {
            flashWritten = true;
            lastWrite = i;
        }
        // The parameter area is written only inside its bank, 128 bytes at a time.
        if (IsWriteArea(c)) {
            const std::uint32_t offset = (c.cdb[8] << 8) | c.cdb[9];
            FUZZ_CHECK(c.cdb[7] < 8 && c.cdb[11] == 128 && c.length == 128 && offset + 128 <= 0x10000);
        }
    }
    // No bank is written after a refusing gate.
    if (Logged(window, logStart, "Err: Cannot update this device use this update file!!") ||
        Logged(window, logStart, "Err:The firmware is not support this device!!(4)") ||
        Logged(window, logStart, "The Firmware doesn't support this device !!(3)") ||
        Logged(window, logStart, "This firmware doesn't support !!(10)"))
        FUZZ_CHECK(!flashWritten);
    // No commit follows a failed bank write: the last flash write sent is that bank's.
    for (std::size_t i = logStart; i < window.log.size(); ++i) {
        if (window.log[i].find("Err:Flash command(M) has problems.") != std::string::npos)
            FUZZ_CHECK(flashWritten && platform.sent[lastWrite].cdb[7] < 8);
    }
    return 0;
}
