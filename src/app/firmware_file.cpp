// Firmware from a file: read with a bound, its slots found, every package checked whole.
#include "app/firmware_file.h"

#include "app/exit_status.h"
#include "package/package_scan.h"
#include "package/package_sum.h"
#include "platform/file_access.h"
#include "platform/printable_text.h"

#include <memory>
#include <utility>

namespace huzo {

int TakeFirmwareBytes(std::vector<std::uint8_t> bytes, FirmwareFile& file, std::string& why) {
    const FoundPackages found = FindPackages(bytes.data(), bytes.size());
    if (found.count == 0) {
        why = "holds no firmware package (neither a package file nor a program carrying one)";
        return ExitFirmwareFileUnusable;
    }
    // Every package found is checked before the file is used: the matching may come to the
    // second, and a damaged one must never reach a drive.
    auto state = std::make_unique<PackageState>();
    state->slots = SlotsOf(bytes.data(), found);
    for (int p = 1; p <= found.count; ++p) {
        LoadActiveHeader(*state, p);
        if (!ActivePackageWhole(*state)) {
            why = "its firmware package";
            if (found.count > 1) why.append(" ").append(std::to_string(p));
            why += " is damaged: its banks do not add up to its checksum";
            return ExitPackageDamaged;
        }
    }
    // The slots point into the vector's buffer, which moving the vector keeps.
    file.bytes = std::move(bytes);
    file.slots = SlotsOf(file.bytes.data(), found);
    return ExitVerified;
}

int LoadFirmwareFile(const std::string& path, FirmwareFile& file, std::string& message) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    int status = ExitFirmwareFileUnusable;
    if (ReadFileBounded(path, FirmwareFileMaxBytes, bytes, why)) status = TakeFirmwareBytes(std::move(bytes), file, why);
    if (status != ExitVerified) {
        // The file's name is outside text, shown in boxes and lines alike.
        message = PrintableLine(path + ": " + why);
        return status;
    }
    file.path = path;
    return ExitVerified;
}

int FirmwareOfOptions(const std::string& packageFile, PackageSlots carried, FirmwareFile& file,
                      PackageSlots& slots, std::string& message) {
    slots = carried;
    if (packageFile.empty()) {
        if (!SlotIsPlaceholder(carried.slot1)) return ExitVerified;
        message = NoFirmwareText;
        return ExitBadUsage;
    }
    const int status = LoadFirmwareFile(packageFile, file, message);
    if (status == ExitVerified) slots = file.slots;
    return status;
}

bool AskFirmwareFile(const std::function<std::string()>& choose, ui::Dialogs& dialogs, FirmwareFile& file,
                     PackageSlots& slots) {
    for (;;) {
        const std::string path = choose();
        if (path.empty()) return false;
        std::string message;
        if (LoadFirmwareFile(path, file, message) == ExitVerified) {
            slots = file.slots;
            return true;
        }
        dialogs.MessageBox(std::string(FirmwareFileProblemText) + message, "ERROR", ui::BoxButtons::Ok,
                           ui::BoxIcon::Error, false);
    }
}

}  // namespace huzo
