/*
 * Moves a simulated drive's eight flash banks to and from one file of DriveStateBytes bytes, with
 * bank 0 first. Loading replaces every bank and then lets the drive take up the identity of the
 * loaded firmware. Saving lays each bank at its own 64 KB offset and writes the file whole.
 */
#include "sim/drive_state.h"

#include "platform/file_access.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace huzo::sim {

namespace {

// 65536 bytes: bank b fills file offsets b*65536 up to (b+1)*65536, so bank 2 starts at 131072.
constexpr std::size_t BankBytes = DriveStateBytes / 8;

}  // namespace

bool LoadDriveState(SimulatedDrive& drive, const std::string& path, std::string& error) {
    // With no file yet, the drive keeps the flash it was built with, and this counts as success.
    if (PathAbsent(path)) return true;
    std::vector<std::uint8_t> content;
    std::string why;
    if (!ReadFileBounded(path, DriveStateBytes, content, why)) {
        error = "drive state " + path + ": " + why;
        return false;
    }
    // Only a file of exactly DriveStateBytes is accepted; any other size is an error rather than a
    // partial load.
    if (content.size() != DriveStateBytes) {
        error = "drive state " + path + ": " + std::to_string(content.size()) + " bytes, not " +
                std::to_string(DriveStateBytes);
        return false;
    }
    for (std::size_t bank = 0; bank < 8; ++bank) {
        std::vector<std::uint8_t>& flash = drive.Flash()[bank];
        // Each bank is replaced by exactly BankBytes bytes, whatever size it had before.
        flash.assign(content.begin() + static_cast<std::ptrdiff_t>(bank * BankBytes),
                     content.begin() + static_cast<std::ptrdiff_t>((bank + 1) * BankBytes));
    }
    // Between the runs the drive was restarted: one that takes up its flash's identity
    // starts with the identity of the firmware the file holds.
    drive.TakeUpFlashIdentity();
    return true;
}

bool SaveDriveState(const SimulatedDrive& drive, const std::string& path, std::string& error) {
    // Bytes that a bank does not hold stay 0xFF, and a bank longer than BankBytes is cut at
    // BankBytes, so the file always has DriveStateBytes bytes.
    std::vector<std::uint8_t> content(DriveStateBytes, 0xFF);
    for (std::size_t bank = 0; bank < 8; ++bank) {
        const std::vector<std::uint8_t>& flash = drive.Flash()[bank];
        std::copy_n(flash.begin(), std::min(flash.size(), BankBytes),
                    content.begin() + static_cast<std::ptrdiff_t>(bank * BankBytes));
    }
    std::string why;
    if (!WriteFileWhole(path, content.data(), content.size(), why)) {
        error = "drive state " + path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace huzo::sim
