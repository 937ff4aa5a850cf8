// Finding what has a drive mounted, from mount tables in /proc/self/mountinfo's format.
#include "platform/posix/mount_table.h"

#include "temp_tree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace huzo::test {
namespace {

// One line of a mount table and what to look for. isBlock, major and minor describe the drive's
// node, device is its path, matches is the expected result, and mountPoint is the expected decoded
// mount point when the line matches.
struct MountLineCase {
    const char* name;
    const char* line;
    bool isBlock;
    unsigned major, minor;
    const char* device;
    bool matches;
    const char* mountPoint;
};

// A line matches on its major:minor numbers when the node is a block device, or on its source
// field, which follows " - " and the filesystem type. The first case matches on numbers even
// though the source differs. The fourth ignores matching numbers because the node is not a block
// device. Octal escapes \ooo are decoded, control bytes become '?', and a backslash not followed
// by three octal digits stays as it is.
const MountLineCase MountLineCases[] = {
    {"by numbers", "36 25 11:0 / /media/alice/DISC ro,nosuid shared:1 - iso9660 /dev/sr0 ro\n", true, 11, 0,
     "/dev/other", true, "/media/alice/DISC"},
    {"by source", "36 25 0:52 / /mnt/cd rw - udf /dev/sr1 rw\n", false, 0, 0, "/dev/sr1", true, "/mnt/cd"},
    {"numbers of another drive", "36 25 11:1 / /mnt/cd rw - udf /dev/sr1 rw\n", true, 11, 0, "/dev/sr0", false, ""},
    {"numbers ignored for a non-block node", "36 25 11:0 / /mnt/cd rw - udf /dev/sr0 rw\n", false, 11, 0,
     "/dev/sr9", false, ""},
    {"no optional fields", "40 1 11:0 / /mnt ro - iso9660 /dev/sr0 ro", true, 11, 0, "/dev/sr0", true, "/mnt"},
    {"several optional fields", "40 1 11:0 / /m ro shared:3 master:2 propagate_from:1 - iso9660 x ro\n", true, 11,
     0, "", true, "/m"},
    {"escaped space, tab and backslash", "36 25 11:0 / /media/a/MY\\040DISC\\011x\\134y ro - iso9660 /dev/sr0 ro\n",
     true, 11, 0, "", true, "/media/a/MY DISC?x\\y"},
    {"escaped newline and other control bytes become ?", "36 25 11:0 / /m/A\\012B\\033C\\177 ro - udf /dev/sr0 ro\n",
     true, 11, 0, "", true, "/m/A?B?C?"},
    {"a lone backslash stays", "36 25 11:0 / /m/a\\b\\12 ro - udf /dev/sr0 ro\n", true, 11, 0, "", true, "/m/a\\b\\12"},
    {"escaped source", "36 25 0:1 / /m ro - udf /dev/odd\\040name ro\n", false, 0, 0, "/dev/odd name", true, "/m"},
    {"no separator", "36 25 11:0 / /m ro shared:1 iso9660 /dev/sr0 ro\n", true, 11, 0, "/dev/sr0", false, ""},
    {"cut short", "36 25 11:0\n", true, 11, 0, "/dev/sr0", false, ""},
    {"empty", "", true, 11, 0, "/dev/sr0", false, ""},
    {"numbers malformed", "36 25 eleven / /m ro - udf /dev/sr5 ro\n", true, 11, 0, "/dev/sr0", false, ""},
};

TEST(MountTable, LinesOfTheTable) {
    for (const MountLineCase& c : MountLineCases) {
        SCOPED_TRACE(c.name);
        // Filled with text beforehand; the buffer is only checked when the line is expected to
        // match.
        char point[64] = "unchanged";
        EXPECT_EQ(MountLineNames(c.line, c.isBlock, c.major, c.minor, c.device, point, sizeof point), c.matches);
        if (c.matches) {
            EXPECT_STREQ(point, c.mountPoint);
        }
    }
}

TEST(MountTable, MountPointIsCutToTheBuffer) {
    // Eight bytes hold seven characters and the terminating NUL, so "/media/alice/LONGNAME" comes
    // back as "/media/".
    char point[8];
    ASSERT_TRUE(MountLineNames("1 2 11:0 / /media/alice/LONGNAME ro - udf /dev/sr0 ro", true, 11, 0, "", point,
                               sizeof point));
    EXPECT_STREQ(point, "/media/");
}

TEST(MountTable, FindsTheDriveInATableFile) {
    TempTree tree;
    // Only the third line is for 11:0 or /dev/sr0. Its \040 decodes to a space.
    const std::string table = tree.Write("self/mountinfo",
                                         "22 1 8:1 / / rw - ext4 /dev/vda1 rw\n"
                                         "23 22 0:5 / /dev rw - devtmpfs udev rw\n"
                                         "36 22 11:0 / /media/alice/BACKUP\\0402019 ro - iso9660 /dev/sr0 ro\n");
    char point[128] = {};
    EXPECT_TRUE(FindMountPoint(table.c_str(), true, 11, 0, "/dev/sr0", point, sizeof point));
    EXPECT_STREQ(point, "/media/alice/BACKUP 2019");
    // Neither 11:1 nor /dev/sr1 appears in the table.
    EXPECT_FALSE(FindMountPoint(table.c_str(), true, 11, 1, "/dev/sr1", point, sizeof point));
    // A table file that cannot be read gives no mount point instead of an error.
    EXPECT_FALSE(FindMountPoint(tree.Path("self/missing").c_str(), true, 11, 0, "/dev/sr0", point, sizeof point));
}

TEST(MountTable, SourceComparedThroughLinksAndLongLinesSkipped) {
    TempTree tree;
    const std::string node = tree.Write("dev/sr3", "");
    ASSERT_EQ(::symlink(node.c_str(), tree.Path("dev/cdrom").c_str()), 0);
    // A line longer than the reading buffer naming the drive at its end is not taken for a
    // mount of it; the next, ordinary line is.
    const std::string longLine = "30 22 0:9 / /" + std::string(6000, 'x') + " rw - tmpfs " + node + " rw\n";
    const std::string table =
        tree.Write("self/mountinfo", longLine + "37 22 0:60 / /mnt/disc ro - udf " + node + " ro\n");
    char point[128] = {};
    // isBlock is false, so only the source can match. The name asked for is the link dev/cdrom,
    // while the table names the node it points to, so both sides must be resolved before they are
    // compared.
    EXPECT_TRUE(FindMountPoint(table.c_str(), false, 0, 0, tree.Path("dev/cdrom").c_str(), point, sizeof point));
    EXPECT_STREQ(point, "/mnt/disc");
}

}  // namespace
}  // namespace huzo::test
