// The registry key of a drive under Enum\SCSI, named after its INQUIRY texts.
#pragma once

#include <cstddef>

namespace huzo {

// "Enum\SCSI\" followed by 25 characters of the drive's texts: the key name never holds
// more than 35 characters.
constexpr std::size_t DeviceKeyPrefixLength = 10;
constexpr std::size_t DeviceKeyPathLength = 35;
constexpr std::size_t DeviceKeyPathSize = DeviceKeyPathLength + 1;

// Writes "Enum\SCSI\" + identification + revision into path (size bytes, at least
// DeviceKeyPathSize for the whole name), cut after character 34, with every space in
// characters 10 to 34 replaced by '_'. Backslashes and control characters in the drive's
// texts are replaced by '_' as well, so that drive-supplied text names exactly one key
// below Enum\SCSI. Returns the length written.
std::size_t BuildDeviceKeyPath(const char* identification, const char* revision, char* path,
                               std::size_t size);

}  // namespace huzo
