// The mount table reader (MountLineNames) on any line: no crash, no write past the
// caller's buffer, and a mount point it gives is terminated within the buffer and carries
// no control character.
//
// Input: byte 0 bit 0 whether the device is a block device, byte 1 its major and byte 2
// its minor number, byte 3 the size of the caller's buffer (0-255); the rest the line
// (cut at a NUL). The device's node is /dev/sr0.
#include "fuzz_support.h"
#include "platform/posix/mount_table.h"

#include <cstring>
#include <string>

using namespace huzo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const bool isBlock = (data[0] & 1) != 0;
    const std::size_t bufferSize = data[3];
    const std::string line(reinterpret_cast<const char*>(data + 4), size - 4);

    char mountPoint[256 + 16];
    std::memset(mountPoint, 0x5A, sizeof mountPoint);
    const bool found = MountLineNames(line.c_str(), isBlock, data[1], data[2], "/dev/sr0", mountPoint, bufferSize);
    for (std::size_t i = bufferSize; i < sizeof mountPoint; ++i)
        FUZZ_CHECK(static_cast<unsigned char>(mountPoint[i]) == 0x5A);  // nothing past the buffer
    if (!found || bufferSize == 0) return 0;
    const std::size_t length = strnlen(mountPoint, bufferSize);
    FUZZ_CHECK(length < bufferSize);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(mountPoint[i]);
        FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    }
    return 0;
}
