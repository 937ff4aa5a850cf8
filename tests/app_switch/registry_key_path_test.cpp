/*
 * Tests BuildDeviceKeyPath, which writes "Enum\SCSI\" followed by the identification text and then
 * the revision text, and returns the length written. In the drive texts, backslash, space, control
 * characters and DEL become underscores, while slashes and bytes above 0x7F are kept. Output stops
 * at character index 34 or at the buffer's end, whichever comes first, and is always terminated
 * when the size is not zero.
 */
#include "app/window/registry_key_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace huzo {
namespace {

struct PathCase {
    const char* what;
    std::string identification;
    std::string revision;
    std::string expected;
};

// The '#' fill makes a missing terminator show as stray characters. The buffer is 8 bytes larger
// than DeviceKeyPathSize, so the cap on the path must come from the function and not from the
// buffer size.
std::string Build(const std::string& identification, const std::string& revision) {
    char path[DeviceKeyPathSize + 8];
    std::memset(path, '#', sizeof path);
    const std::size_t length = BuildDeviceKeyPath(identification.c_str(), revision.c_str(), path,
                                                  sizeof path);
    EXPECT_EQ(length, std::strlen(path));
    return path;
}

// Example: a 24-character identification fills indices 10 to 33, so only the revision's first
// character fits, at index 34.
TEST(DeviceKeyPath, FollowsTheDriveTexts) {
    const PathCase cases[] = {
        {"vendor 8, product 16, revision 4: the first revision character ends it",
         "HUZO    CDRW-5200X      ", "1.0A", "Enum\\SCSI\\HUZO____CDRW-5200X______1"},
        {"product with seven trailing spaces", "HUZO    MQT-0140A       ", "1.00",
         "Enum\\SCSI\\HUZO____MQT-0140A_______1"},
        {"vendor trailing spaces and a space inside the product", "AB      CD RW 52        ",
         "X100", "Enum\\SCSI\\AB______CD_RW_52________X"},
        {"short texts are kept as they are", "AB", "1", "Enum\\SCSI\\AB1"},
        {"short identification lets the revision in", "HUZO DVD", "1.00",
         "Enum\\SCSI\\HUZO_DVD1.00"},
        {"spaces in the revision part become underscores", "HUZO DVD", "1 0 ",
         "Enum\\SCSI\\HUZO_DVD1_0_"},
        {"nothing beyond character 34", std::string(49, 'V'), "REV1",
         "Enum\\SCSI\\" + std::string(25, 'V')},
        {"identification of 20 characters: revision fills 30 to 33", "ABCDEFGHIJKLMNOPQRST",
         "WXYZ", "Enum\\SCSI\\ABCDEFGHIJKLMNOPQRSTWXYZ"},
        {"a backslash cannot reach another key", "HUZO\\..\\Enum\\X", "1.00",
         "Enum\\SCSI\\HUZO_.._Enum_X1.00"},
        {"control characters and DEL", "HU\tZO\x01\x1f\x7f", "1\r0",
         "Enum\\SCSI\\HU_ZO___1_0"},
        {"a slash is an ordinary name character", "HUZO/DVD", "1.00",
         "Enum\\SCSI\\HUZO/DVD1.00"},
        {"bytes above 0x7F are kept", "HUZO \xE9\xFF", "1", "Enum\\SCSI\\HUZO_\xE9\xFF" "1"},
        {"empty texts", "", "", "Enum\\SCSI\\"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(Build(c.identification, c.revision), c.expected) << c.what;
        EXPECT_LE(Build(c.identification, c.revision).size(), DeviceKeyPathLength) << c.what;
    }
}

// Eight plus four backslashes in the drive texts become twelve underscores; the prefix keeps its
// own.
TEST(DeviceKeyPath, PrefixIsNeverChanged) {
    // Only drive text is rewritten: the separators of "Enum\SCSI\" stay.
    const std::string path = Build("\\\\\\\\\\\\\\\\", "\\\\\\\\");
    EXPECT_EQ(path, "Enum\\SCSI\\____________");
}

// An 8-byte buffer holds 7 characters plus the terminator; a size of 0 returns 0.
TEST(DeviceKeyPath, SmallBufferIsCutAndTerminated) {
    char path[8];
    std::memset(path, '#', sizeof path);
    EXPECT_EQ(BuildDeviceKeyPath("HUZO    MQT-0140A       ", "1.00", path, sizeof path), 7u);
    EXPECT_STREQ(path, "Enum\\SC");
    EXPECT_EQ(BuildDeviceKeyPath("A", "B", path, 0), 0u);
}

}  // namespace
}  // namespace huzo
