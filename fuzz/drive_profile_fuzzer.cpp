// The drive profile parser (ParseDriveProfile) on any text: no crash, and a profile it
// accepts comes back the same when written as the recorder writes it (ProfileText) and
// parsed again; the second text is the first one's own form.
//
// Input: the profile's text.
#include "drive/drive_profile.h"
#include "fuzz_support.h"

#include <cstring>
#include <string>

using namespace huzo;

namespace {

bool SameEntry(const ProfileEntry& a, const ProfileEntry& b) {
    return std::memcmp(a.block.bytes, b.block.bytes, sizeof a.block.bytes) == 0 && a.direction == b.direction &&
           a.length == b.length && a.status == b.status && a.sense.key == b.sense.key && a.sense.asc == b.sense.asc &&
           a.sense.ascq == b.sense.ascq && a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    DriveProfile profile;
    std::string error;
    if (!ParseDriveProfile(text, profile, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const std::string written = ProfileText(profile);
    DriveProfile again;
    FUZZ_CHECK(ParseDriveProfile(written, again, error));
    FUZZ_CHECK(again.device == profile.device);
    FUZZ_CHECK(again.entries.size() == profile.entries.size());
    for (std::size_t i = 0; i < profile.entries.size(); ++i) FUZZ_CHECK(SameEntry(again.entries[i], profile.entries[i]));
    FUZZ_CHECK(ProfileText(again) == written);
    return 0;
}
