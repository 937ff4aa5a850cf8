// Finding the optical drives on Linux: the srN nodes of the device folder, in number order,
// opened for the scan. Every test works on a folder of its own, never on the machine's /dev.
#include "drive/tatapi.h"
#include "fake_device.h"
#include "platform/posix/posix_platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace huzo {
namespace {

namespace fs = std::filesystem;

class DeviceFolder : public ::testing::Test {
protected:
    DeviceFolder() {
        std::string pattern = (fs::temp_directory_path() / "huzo-dev-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        dir = pattern;
    }
    ~DeviceFolder() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void Node(const std::string& name) {
        const int fd = ::open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    std::vector<int> List(int capacity) {
        std::vector<int> numbers(static_cast<std::size_t>(capacity) + 1, -7);
        const int count = ListOpticalDeviceNumbers(dir.c_str(), numbers.data(), capacity);
        EXPECT_EQ(numbers[static_cast<std::size_t>(capacity)], -7) << "wrote past capacity";
        numbers.resize(static_cast<std::size_t>(std::max(count, 0)));
        return numbers;
    }
    std::string dir;
};

TEST_F(DeviceFolder, ListsTheNodesInNumberOrderAndNothingElse) {
    for (const char* name : {"sr10", "sr2", "sr0", "sr1", "sg0", "sr", "srx1", "sr1a", "cdrom", "sr007", "usr3"})
        Node(name);
    EXPECT_EQ(List(64), (std::vector<int>{0, 1, 2, 10}));
    EXPECT_TRUE(List(0).empty());
}

TEST_F(DeviceFolder, WithMoreNodesThanConsideredTheLowestNumbersAreKept) {
    // Made in a shuffled order, so that the folder's own order says nothing.
    std::vector<int> made(100);
    for (int i = 0; i < 100; ++i) made[static_cast<std::size_t>(i)] = i;
    std::shuffle(made.begin(), made.end(), std::mt19937(12345));
    for (int n : made) Node("sr" + std::to_string(n));
    EXPECT_EQ(List(4), (std::vector<int>{0, 1, 2, 3}));
    const std::vector<int> first64 = List(64);
    ASSERT_EQ(first64.size(), 64u);
    EXPECT_EQ(first64.front(), 0);
    EXPECT_EQ(first64.back(), 63);
}

TEST_F(DeviceFolder, AMissingFolderHasNoNodes) {
    EXPECT_EQ(ListOpticalDeviceNumbers((dir + "/none").c_str(), nullptr, 0), 0);
    const std::string none = dir + "/none";
    PosixRoots roots;
    roots.dev = none.c_str();
    PosixPlatform platform(roots);
    int cursor = 0;
    char name[64];
    EXPECT_FALSE(platform.NextOpticalDevice(cursor, name, sizeof name));
}

TEST_F(DeviceFolder, TheScanOpensSr2BeforeSr10AndSkipsANodeThatCannotBeOpened) {
    Node("sr10");
    Node("sr2");
    // sr1 names nothing that exists: opening it fails, whoever runs the test.
    ASSERT_EQ(::symlink((dir + "/gone").c_str(), (dir + "/sr1").c_str()), 0);

    PosixRoots roots;
    roots.dev = dir.c_str();
    PosixPlatform platform(roots);
    int cursor = 0;
    char name[128];
    std::vector<std::string> offered;
    while (platform.NextOpticalDevice(cursor, name, sizeof name)) offered.emplace_back(name);
    EXPECT_EQ(offered, (std::vector<std::string>{dir + "/sr1", dir + "/sr2", dir + "/sr10"}));

    test::RecordingDialogs dialogs;
    test::FakeSgIo device;
    test::SgIoAnswer first, second;
    first.data = test::InquiryReply("HUZO    FIRST-DRIVE     ", "1.02");
    second.data = test::InquiryReply("HUZO    SECOND-DRIVE    ", "1.10");
    device.answers = {first, second};
    std::vector<int> opened;
    {
        TAtapi atapi(platform, dialogs, DeviceCall{&test::FakeSgIo::Call, &device});
        ASSERT_EQ(atapi.DriveCount, 2);
        EXPECT_EQ(atapi.DriveTable[0].DevicePath, dir + "/sr2");
        EXPECT_EQ(atapi.DriveTable[1].DevicePath, dir + "/sr10");
        EXPECT_STREQ(atapi.DriveTable[0].Identification, "HUZO    FIRST-DRIVE     ");
        EXPECT_STREQ(atapi.DriveTable[1].Identification, "HUZO    SECOND-DRIVE    ");
        // Each drive was asked on its own open node.
        ASSERT_EQ(device.requests.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const int fd = device.requests[static_cast<std::size_t>(i)].fd;
            EXPECT_EQ(fd, atapi.DriveTable[i].Handle);
            EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "open while the scan's object lives";
            opened.push_back(fd);
        }
        EXPECT_NE(opened[0], opened[1]);
        EXPECT_EQ(atapi.CurrentHandle, opened[0]);
        EXPECT_TRUE(dialogs.messages.empty());
    }
    // Both handles are closed at the end.
    for (int fd : opened) EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(DeviceFolder, NoNodeLeavesNoCurrentHandleAndACommandReachesNoOpenFile) {
    PosixRoots roots;
    roots.dev = dir.c_str();
    PosixPlatform platform(roots);
    test::RecordingDialogs dialogs;
    TAtapi atapi(platform, dialogs);  // the real ioctl
    EXPECT_EQ(atapi.DriveCount, 0);
    EXPECT_LT(atapi.CurrentHandle, 0);
    // The real SG_IO on the handle of no drive fails as a bad descriptor, never on
    // standard input.
    EXPECT_EQ(atapi.TestUnitReady(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Bad file descriptor\n");
}

}  // namespace
}  // namespace huzo
