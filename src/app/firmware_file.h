// Firmware the user gives as a file (--package FILE, a lone FILE, the window's "Select
// File :"): a package as huzo-pkg writes it, or a program image of any build of this
// program that carries packages. Its packages take the place of the carried slots.
#pragma once

#include "package/package.h"
#include "package/package_scan.h"

#include "ui/dialogs.h"

#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace huzo {

// The largest file read (the same bound huzo-pkg reads images with).
inline constexpr std::size_t FirmwareFileMaxBytes = PackageFileMaxBytes;

// A file's bytes and the slots found in them (pointing into bytes).
struct FirmwareFile {
    std::string path;
    std::vector<std::uint8_t> bytes;
    PackageSlots slots;
};

// Finds the packages in bytes and checks that each adds up to its checksum. Returns 0 and
// fills file when it holds a usable package; otherwise the exit status (no package: the
// unusable-file status; a damaged one: the damaged-package status) and why, a sentence
// without the file name.
int TakeFirmwareBytes(std::vector<std::uint8_t> bytes, FirmwareFile& file, std::string& why);

// The firmware a program runs with: the carried slots, or those of the file named (empty
// name: none). Returns 0, or the file's exit status with message as LoadFirmwareFile. A
// program built without firmware (its slot 1 holds the placeholder) and given no file gets
// the bad-usage status and NoFirmwareText.
int FirmwareOfOptions(const std::string& packageFile, PackageSlots carried, FirmwareFile& file,
                      PackageSlots& slots, std::string& message);

// The error box of a firmware file that cannot be used: this text, then "FILE: why".
inline constexpr const char* FirmwareFileProblemText = "This firmware file cannot be used:\n\n";
inline constexpr const char* FirmwareFileNothingWritten = "\n\nNothing has been written to any drive.";

inline constexpr const char* NoFirmwareText =
    "this program carries no firmware: give the firmware file with --package FILE";

// Reads path with the size bound, then as TakeFirmwareBytes. message names the file, its
// control bytes escaped (PrintableLine).
int LoadFirmwareFile(const std::string& path, FirmwareFile& file, std::string& message);

// The window of a program without firmware, started without a file: asks for one with
// choose (an empty path: the user cancelled) until a file holds a usable package, each
// refused file said in a box. True with file filled and slots its slots; false when the
// user cancelled.
bool AskFirmwareFile(const std::function<std::string()>& choose, ui::Dialogs& dialogs, FirmwareFile& file,
                     PackageSlots& slots);

}  // namespace huzo
