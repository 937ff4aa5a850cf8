// Finds where a block device is mounted, from a mount table in the format of
// /proc/self/mountinfo.
#pragma once

#include <cstddef>

namespace huzo {

// Looks for a mount of the device: its major:minor (when isBlock) or its node's path as
// the mount source. On success writes the mount point, unescaped and made printable
// (control characters become '?'; it may carry a disc's volume label), cut to size - 1.
bool FindMountPoint(const char* mountinfoPath, bool isBlock, unsigned major, unsigned minor,
                    const char* devicePath, char* mountPoint, std::size_t size);

// The same on one line of the table; false when the line is not a mount of the device.
bool MountLineNames(const char* line, bool isBlock, unsigned major, unsigned minor,
                    const char* devicePath, char* mountPoint, std::size_t size);

}  // namespace huzo
