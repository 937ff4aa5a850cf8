#include "app/window/registry_key_path.h"

#include <cstdio>

namespace huzo {

namespace {

// The drive's texts come from its INQUIRY reply and may hold any byte. The registry takes
// only the backslash as a separator between key names ('/' is an ordinary character in a
// key name), so a backslash would lead to another key; control characters (below 0x20,
// and DEL) have no place in a key name. Both become '_' like the spaces; every other
// byte is kept as the drive sent it.
bool Replaced(unsigned char c) { return c == ' ' || c == '\\' || c < 0x20 || c == 0x7F; }

}  // namespace

std::size_t BuildDeviceKeyPath(const char* identification, const char* revision, char* path,
                               std::size_t size) {
    if (size == 0) return 0;
    char full[DeviceKeyPathSize];
    // snprintf cuts the text after character 34 (the buffer holds 35 and a terminator).
    const int written = std::snprintf(full, sizeof full, "Enum\\SCSI\\%s%s",
                                      identification ? identification : "",
                                      revision ? revision : "");
    std::size_t length = written < 0 ? 0 : static_cast<std::size_t>(written);
    if (length > DeviceKeyPathLength) length = DeviceKeyPathLength;
    for (std::size_t i = DeviceKeyPrefixLength; i < length; ++i) {
        if (Replaced(static_cast<unsigned char>(full[i]))) full[i] = '_';
    }
    if (length >= size) length = size - 1;
    for (std::size_t i = 0; i < length; ++i) path[i] = full[i];
    path[length] = '\0';
    return length;
}

}  // namespace huzo
