// The registry key path built from a drive's INQUIRY texts (BuildDeviceKeyPath): whatever
// the drive reports, the path names one key directly below Enum\SCSI.
//
// Input: byte 0 the size of the caller's buffer (0-63), byte 1 how many of the following
// bytes form the identification text; the rest the revision text (both cut at a NUL).
#include "app/window/registry_key_path.h"
#include "fuzz_support.h"

#include <cstring>
#include <string>

using namespace huzo;

namespace {

bool Replaced(unsigned char c) { return c == ' ' || c == '\\' || c < 0x20 || c == 0x7F; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t bufferSize = data[0] & 0x3F;
    const std::size_t split = std::min<std::size_t>(data[1], size - 2);
    const std::string identification(reinterpret_cast<const char*>(data + 2), split);
    const std::string revision(reinterpret_cast<const char*>(data + 2 + split), size - 2 - split);

    char path[64];
    std::memset(path, 0x5A, sizeof path);
    const std::size_t length = BuildDeviceKeyPath(identification.c_str(), revision.c_str(), path, bufferSize);
    if (bufferSize == 0) {
        FUZZ_CHECK(length == 0);
        FUZZ_CHECK(static_cast<unsigned char>(path[0]) == 0x5A);  // nothing written
        return 0;
    }
    FUZZ_CHECK(length < bufferSize && length <= DeviceKeyPathLength);
    FUZZ_CHECK(path[length] == '\0' && std::strlen(path) == length);
    for (std::size_t i = length + 1; i < sizeof path; ++i) FUZZ_CHECK(static_cast<unsigned char>(path[i]) == 0x5A);

    // The whole name as the drive's texts give it, before the buffer's size cuts it.
    const std::string texts = std::string(identification.c_str()) + revision.c_str();
    const std::string full = "Enum\\SCSI\\" + texts;
    const std::size_t expected = std::min({full.size(), DeviceKeyPathLength, bufferSize - 1});
    FUZZ_CHECK(length == expected);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (i < DeviceKeyPrefixLength) {
            FUZZ_CHECK(path[i] == full[i]);  // the prefix as it is
            continue;
        }
        // Below the prefix: no separator, no control character, no space.
        FUZZ_CHECK(c != '\\' && c >= 0x20 && c != 0x7F && c != ' ');
        const unsigned char given = static_cast<unsigned char>(full[i]);
        FUZZ_CHECK(c == (Replaced(given) ? '_' : given));
    }
    if (length > DeviceKeyPrefixLength) FUZZ_CHECK(fuzz::WellFormedDeviceKeyPath(path));
    return 0;
}
