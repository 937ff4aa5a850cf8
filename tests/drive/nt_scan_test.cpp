// The device-node scan: order, the four-drive limit, unopenable nodes, the entries' texts.
#include "drive/tatapi.h"
#include "fake_device.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace huzo {
namespace {

struct Scan {
    test::FakeDevicePlatform platform;
    test::RecordingDialogs dialogs;
    test::FakeSgIo device;
};

TEST(NtScan, CountsTheFirstFourDrivesInScanOrder) {
    Scan scan;
    scan.platform.nodes = {0, 1, 2, 3, 4};
    for (int n = 0; n < 5; ++n) {
        std::string product = "HUZO    DRIVE-" + std::to_string(n) + "          ";
        scan.device.inquiry.push_back({100 + n, test::InquiryReply(product.substr(0, 24).c_str(), ("1.0" + std::to_string(n)).c_str())});
    }
    {
        TAtapi atapi(scan.platform, scan.dialogs, DeviceCall{&test::FakeSgIo::Call, &scan.device});
        EXPECT_TRUE(atapi.IsNT);
        EXPECT_EQ(atapi.DriveCount, 4);
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(atapi.DriveTable[n].Handle, 100 + n);
            EXPECT_EQ(std::string(atapi.DriveTable[n].Identification),
                      ("HUZO    DRIVE-" + std::to_string(n) + "          ").substr(0, 24));
            EXPECT_EQ(std::string(atapi.DriveTable[n].Revision), "1.0" + std::to_string(n));
        }
        // The fifth drive was opened and asked, but lies beyond the count.
        EXPECT_EQ(atapi.DriveTable[4].Handle, 104);
        EXPECT_EQ(atapi.LastHandle, 104);
        // Entry 0 is the current drive.
        EXPECT_EQ(atapi.CurrentHandle, 100);
        EXPECT_EQ(scan.device.requests.size(), 5u);
    }
    // Every handle opened is closed at the end.
    std::sort(scan.platform.closed.begin(), scan.platform.closed.end());
    EXPECT_EQ(scan.platform.closed, (std::vector<DeviceHandle>{100, 101, 102, 103, 104}));
}

TEST(NtScan, ASixthDriveReplacesTheFifthBeyondTheCountAndItsHandleIsClosed) {
    Scan scan;
    scan.platform.nodes = {0, 1, 2, 3, 4, 5};
    TAtapi atapi(scan.platform, scan.dialogs, DeviceCall{&test::FakeSgIo::Call, &scan.device});
    EXPECT_EQ(atapi.DriveCount, 4);
    EXPECT_EQ(atapi.DriveTable[4].Handle, 105);
    EXPECT_EQ(scan.platform.closed, (std::vector<DeviceHandle>{104}));
}

TEST(NtScan, SkipsANodeThatCannotBeOpened) {
    Scan scan;
    scan.platform.nodes = {0, 1, 2};
    scan.platform.unopenable = {1};
    TAtapi atapi(scan.platform, scan.dialogs, DeviceCall{&test::FakeSgIo::Call, &scan.device});
    EXPECT_EQ(atapi.DriveCount, 2);
    EXPECT_EQ(atapi.DriveTable[0].Handle, 100);
    EXPECT_EQ(atapi.DriveTable[1].Handle, 102);
    // Each entry names the node it was opened from.
    EXPECT_STREQ(atapi.DriveTable[0].DevicePath, "/dev/sr0");
    EXPECT_STREQ(atapi.DriveTable[1].DevicePath, "/dev/sr2");
    EXPECT_TRUE(scan.dialogs.messages.empty());
}

TEST(NtScan, NoDriveLeavesAnEmptyTableAndNoCurrentHandle) {
    Scan scan;
    TAtapi atapi(scan.platform, scan.dialogs, DeviceCall{&test::FakeSgIo::Call, &scan.device});
    EXPECT_EQ(atapi.DriveCount, 0);
    // Not 0, which is standard input: a value no open file can have.
    EXPECT_EQ(atapi.CurrentHandle, NoDeviceHandle);
    EXPECT_LT(atapi.CurrentHandle, 0);
    EXPECT_EQ(atapi.LastHandle, 0);
    EXPECT_TRUE(scan.device.requests.empty());
}

TEST(NtScan, ASecondScanClosesTheHandlesOfTheFirst) {
    Scan scan;
    scan.platform.nodes = {0, 1, 2, 3, 4};
    TAtapi atapi(scan.platform, scan.dialogs, DeviceCall{&test::FakeSgIo::Call, &scan.device});
    ASSERT_EQ(atapi.DriveCount, 4);
    ASSERT_TRUE(scan.platform.closed.empty());
    // The drives changed: one gone, another came.
    scan.platform.nodes = {1, 7};
    EXPECT_EQ(atapi.EnumerateDrives(), 2);
    std::vector<DeviceHandle> closed = scan.platform.closed;
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<DeviceHandle>{100, 101, 102, 103, 104}));
    EXPECT_EQ(atapi.DriveTable[0].Handle, 101);
    EXPECT_EQ(atapi.DriveTable[1].Handle, 107);
    EXPECT_STREQ(atapi.DriveTable[1].DevicePath, "/dev/sr7");
    // Nothing of the first scan is left in the places after the count.
    for (int i = 2; i < DriveTableSize; ++i) {
        EXPECT_EQ(atapi.DriveTable[i].Handle, NoDeviceHandle) << i;
        EXPECT_STREQ(atapi.DriveTable[i].DevicePath, "") << i;
    }
    // A scan that finds nothing leaves no handle open and none current.
    scan.platform.nodes.clear();
    scan.platform.closed.clear();
    EXPECT_EQ(atapi.EnumerateDrives(), 0);
    closed = scan.platform.closed;
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<DeviceHandle>{101, 107}));
    atapi.SelectDrive(0);
    EXPECT_EQ(atapi.CurrentHandle, NoDeviceHandle);
}

TEST(NtScan, LastUnopenableNodeLeavesTheInvalidHandleAsLast) {
    Scan scan;
    scan.platform.nodes = {0, 1};
    scan.platform.unopenable = {1};
    TAtapi atapi(scan.platform, scan.dialogs, DeviceCall{&test::FakeSgIo::Call, &scan.device});
    EXPECT_EQ(atapi.LastHandle, InvalidDeviceHandle);
    EXPECT_EQ(atapi.DriveCount, 1);
}

TEST(NtScan, EntryTextsStopAtAZeroByteAndAFailedInquiryLeavesThemEmpty) {
    Scan scan;
    scan.platform.nodes = {0, 1};
    auto shortReply = test::InquiryReply("HUZO    MQT", "1.");
    // Drive 0 answers the short reply, drive 1 fails its INQUIRY.
    scan.device.answers.push_back({});
    scan.device.answers.front().data = shortReply;
    test::SgIoAnswer check;
    check.status = 2;
    check.sense = test::FixedSense(5, 0x24, 0);
    scan.device.answers.push_back(check);
    TAtapi atapi(scan.platform, scan.dialogs, DeviceCall{&test::FakeSgIo::Call, &scan.device});
    ASSERT_EQ(atapi.DriveCount, 2);
    EXPECT_STREQ(atapi.DriveTable[0].Identification, "HUZO    MQT");
    EXPECT_STREQ(atapi.DriveTable[0].Revision, "1.");
    // The reply area is cleared before each INQUIRY: the second drive does not inherit the
    // first one's texts.
    EXPECT_STREQ(atapi.DriveTable[1].Identification, "");
    EXPECT_STREQ(atapi.DriveTable[1].Revision, "");
}

TEST(NtScan, SelectDriveCopiesTheEntryWithoutSendingAnything) {
    Scan scan;
    scan.platform.nodes = {3, 7};
    TAtapi atapi(scan.platform, scan.dialogs, DeviceCall{&test::FakeSgIo::Call, &scan.device});
    const std::size_t sent = scan.device.requests.size();
    atapi.SelectDrive(1);
    EXPECT_EQ(atapi.CurrentHandle, 107);
    EXPECT_EQ(scan.device.requests.size(), sent);
    atapi.TestUnitReady();
    EXPECT_EQ(scan.device.requests.back().fd, 107);
}

}  // namespace
}  // namespace huzo
