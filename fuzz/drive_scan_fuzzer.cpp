// INQUIRY replies as the device scan and start-up's vendor-code check read them, on both
// back ends, then the auto-insert switch of every drive start-up lists: the drive's texts
// reach the drive table, the list, the status bar and a registry key name, and the
// registry keys opened are the drive's own.
//
// Input: byte 0 bit 0 set: device back end, clear: ASPI; bits 1-3: one to six drives.
// The rest answers every command (fuzz_support.h).
#include "app/window/form1.h"
#include "app/window/registry_key_path.h"
#include "fuzz_support.h"
#include "ui/headless/headless_window.h"

#include <cstring>
#include <string>

using namespace huzo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool nt = (data[0] & 1) != 0;
    const int devices = 1 + ((data[0] >> 1) & 7) % 6;
    fuzz::ScriptedPlatform platform(nt, devices);
    platform.scripted = true;
    platform.script.Reset(data + 1, size - 1);

    ui::HeadlessWindow window;
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs, platform.Call());
    FUZZ_CHECK(atapi.DriveCount >= 0 && atapi.DriveCount <= (nt ? NtDriveLimit : devices));
    for (const DeviceEntry& entry : atapi.DriveTable) {
        FUZZ_CHECK(std::memchr(entry.Identification, 0, sizeof entry.Identification) != nullptr);
        FUZZ_CHECK(std::memchr(entry.Revision, 0, sizeof entry.Revision) != nullptr);
        FUZZ_CHECK(std::strlen(entry.Identification) <= 24 && std::strlen(entry.Revision) <= 4);
    }

    const fuzz::SamplePackage& package = fuzz::Sample(false);
    TForm1 form(atapi, platform, window, dialogs, package.Slots());
    dialogs.answers.push_back(ui::BoxAnswer::Ok);
    form.FormCreate();
    const int listed = window.DeviceListCount();
    FUZZ_CHECK(listed <= ComboIndexMapSize);
    for (int k = 0; k < listed; ++k) {
        const int d = form.ComboIndexMap[k];
        FUZZ_CHECK(d >= 0 && d < atapi.DriveCount);
        // Listed only when the item text ("identification revision") begins with the
        // firmware's 24 characters of vendor and product. A drive that reports a shorter
        // identification can be listed on the strength of the blank and its revision; the
        // identity gate refuses it at Start.
        const DeviceEntry& entry = atapi.DriveTable[d];
        const std::string item = window.DeviceListItem(k);
        FUZZ_CHECK(item == std::string(entry.Identification) + " " + entry.Revision);
        FUZZ_CHECK(std::strncmp(item.c_str(), form.package.identity.Text, 24) == 0);
    }

    // Every entry's key name stays one key below Enum\SCSI.
    for (int d = 0; d < atapi.DriveCount; ++d) {
        char path[DeviceKeyPathSize];
        const std::size_t length = BuildDeviceKeyPath(atapi.DriveTable[d].Identification,
                                                      atapi.DriveTable[d].Revision, path, sizeof path);
        if (length > DeviceKeyPrefixLength) FUZZ_CHECK(fuzz::WellFormedDeviceKeyPath(path));
    }

    // The switch, as the flash wrapper runs it for each listed drive: off before, on after.
    for (int k = 0; k < listed; ++k) {
        window.SetDeviceListIndex(k);
        form.SelDeviceChange();
        const DeviceEntry& entry = atapi.DriveTable[form.ComboIndexMap[k]];
        FUZZ_CHECK(window.statusText == window.DeviceListItem(k));
        char path[DeviceKeyPathSize];
        BuildDeviceKeyPath(entry.Identification, entry.Revision, path, sizeof path);
        sim::MemoryRegistry& store = platform.RegistryStore();
        const std::string instance = std::string(path) + "\\0000";
        store.SetString(instance, "RevisionLevel", entry.Revision);
        store.SetBinary(instance, "AutoInsertNotification", {1});
        platform.checkingRegistry.allowedPath = path;
        const int off = form.SwitchAutoInsert(1, 0);
        const int on = form.SwitchAutoInsert(0, 1);
        FUZZ_CHECK(off == SwitchChanged && on == SwitchChanged);
        FUZZ_CHECK(!store.IsKeyOpen());
    }
    return 0;
}
