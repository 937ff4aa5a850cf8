// The AutoInsertNotification switch of the selected drive, in the registry of the older
// Windows family: Enum\SCSI\<vendor><product><rev> holds one key per device instance.
#include "app/window/form1.h"
#include "app/window/registry_key_path.h"

#include <cstring>

namespace huzo {

namespace {

constexpr const char* AutoInsertValue = "AutoInsertNotification";
constexpr const char* RevisionValue = "RevisionLevel";

// Room for the instance names of one device key. Instance keys have short names
// ("MF&CHILD0000&PCI&...", "0000"); names that do not fit are not listed.
constexpr std::size_t InstanceNamesSize = 4096;
constexpr std::size_t RevisionTextSize = 64;

// Closes the key that is open, on every way out of the switch.
class OpenKeyGuard {
public:
    explicit OpenKeyGuard(RegistryAccess& registry) : registry_(registry) {}
    ~OpenKeyGuard() { Close(); }
    OpenKeyGuard(const OpenKeyGuard&) = delete;
    OpenKeyGuard& operator=(const OpenKeyGuard&) = delete;

    // Opens path, then (when given) its subkey name; either failing leaves nothing open.
    bool Open(const char* path, const char* name = nullptr) {
        Close();
        if (!registry_.OpenKey(path)) return false;
        open_ = true;
        if (name != nullptr && !registry_.OpenSubKey(name)) {
            Close();
            return false;
        }
        return true;
    }
    void Close() {
        if (open_) registry_.CloseKey();
        open_ = false;
    }

private:
    RegistryAccess& registry_;
    bool open_ = false;
};

}  // namespace

int TForm1::SwitchAutoInsert(std::uint8_t from, std::uint8_t wanted) {
    // Without a selected drive there is no key to name: the switch fails quietly (no
    // start-up path leaves the list without a selection while Start can be pressed).
    const int drive = SelectedDriveIndex();
    if (drive < 0) return SwitchFailed;
    const DeviceEntry& entry = atapi.DriveTable[drive];

    char path[DeviceKeyPathSize];
    BuildDeviceKeyPath(entry.Identification, entry.Revision, path, sizeof path);

    // A platform without a registry has no device key either.
    RegistryAccess* registry = platform.Registry();
    if (registry == nullptr) {
        dialogs.ShowMessage("Enum\\SCSI\\ Error");
        return SwitchFailed;
    }
    OpenKeyGuard key(*registry);
    if (!key.Open(path)) {
        dialogs.ShowMessage("Enum\\SCSI\\ Error");
        return SwitchFailed;
    }
    char names[InstanceNamesSize];
    const int count = registry->SubKeyNames(names, sizeof names);
    names[sizeof names - 1] = '\0';
    key.Close();

    // One byte receives every read of the value; it is cleared once, before the first
    // instance, so an instance without the value sees what the one before it left.
    std::uint8_t holder = 0;
    std::size_t offset = 0;
    for (int i = 0; i < count && offset < sizeof names && names[offset] != '\0'; ++i) {
        const char* name = names + offset;
        offset += std::strlen(name) + 1;
        if (!key.Open(path, name)) return SwitchFailed;

        char revision[RevisionTextSize];
        if (!registry->ReadString(RevisionValue, revision, sizeof revision)) revision[0] = '\0';
        revision[sizeof revision - 1] = '\0';
        if (std::strcmp(revision, entry.Revision) != 0) {
            key.Close();
            continue;
        }

        // A value of another type or size cannot be switched safely: the switch fails. A
        // missing value, and a binary value without any bytes, read nothing: the holder
        // keeps what it had.
        if (registry->ReadBinary(AutoInsertValue, &holder, 1) ==
            RegistryAccess::BinaryRead::WrongShape) {
            return SwitchFailed;
        }
        if (holder == wanted) return SwitchAlreadySet;
        if (holder != from) {
            key.Close();
            continue;
        }

        holder = wanted;
        if (!registry->WriteBinary(AutoInsertValue, &holder, 1)) return SwitchFailed;
        key.Close();
        if (!key.Open(path, name)) return SwitchFailed;
        // The value must be there and hold wanted: a write that did not stick must not
        // read as a change just because the holder already holds wanted.
        std::uint8_t check = static_cast<std::uint8_t>(~wanted);
        if (registry->ReadBinary(AutoInsertValue, &check, 1) != RegistryAccess::BinaryRead::Ok) {
            return SwitchFailed;
        }
        holder = check;
        return holder == wanted ? SwitchChanged : SwitchFailed;
    }
    return SwitchFailed;
}

}  // namespace huzo
