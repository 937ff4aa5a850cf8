// The device back end: the pass-through block as filled for every command, the SG_IO
// request made from it, and the status and sense mapping.
#include "drive/tatapi.h"
#include "fake_device.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>

namespace huzo {
namespace {

class PassThroughTest : public ::testing::Test {
protected:
    PassThroughTest() {
        platform.nodes = {0};
        atapi = std::make_unique<TAtapi>(platform, dialogs, DeviceCall{&test::FakeSgIo::Call, &device});
        device.requests.clear();
    }
    test::FakeDevicePlatform platform;
    test::RecordingDialogs dialogs;
    test::FakeSgIo device;
    std::unique_ptr<TAtapi> atapi;
};

TEST_F(PassThroughTest, FillsEveryFieldOfTheBlock) {
    std::uint8_t buffer[256];
    atapi->ReadFlash38(buffer, 1, 0xE000);
    const ScsiPassThroughDirect& sptd = atapi->PassThroughBlock.Sptd;
    EXPECT_EQ(sptd.Length, sizeof(ScsiPassThroughDirect));
    EXPECT_EQ(sptd.PathId, 0);
    EXPECT_EQ(sptd.TargetId, 0);
    EXPECT_EQ(sptd.Lun, 0);
    EXPECT_EQ(sptd.CdbLength, 12);
    EXPECT_EQ(sptd.SenseInfoLength, 24);
    EXPECT_EQ(sptd.DataIn, 1);
    EXPECT_EQ(sptd.DataTransferLength, 256u);
    EXPECT_EQ(sptd.TimeOutValue, 60u);
    EXPECT_EQ(sptd.DataBuffer, buffer);
    EXPECT_EQ(sptd.SenseInfoOffset, offsetof(PassThroughBlockLayout, SenseBuffer));
    const std::uint8_t cdb[16] = {0x5A, 0, 0x38, 0x48, 0x55, 0x11, 0xE0, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(sptd.Cdb, cdb, 16));
    EXPECT_EQ(atapi->PassThroughBlock.Filler, 0u);

    // The system call gets the block's fields: sense into the block's sense buffer, the
    // time-out in milliseconds.
    const sg_io_hdr_t& hdr = device.requests.back().hdr;
    EXPECT_EQ(hdr.interface_id, 'S');
    EXPECT_EQ(hdr.sbp, atapi->PassThroughBlock.SenseBuffer);
    EXPECT_EQ(hdr.mx_sb_len, 24);
    EXPECT_EQ(hdr.timeout, 60000u);
    EXPECT_EQ(hdr.dxferp, buffer);
}

TEST_F(PassThroughTest, DataInValuesFollowTheDirection) {
    std::uint8_t buffer[128] = {};
    const CommandBlock block{{0x5A, 0, 0x38, 0x48, 0x55, 0xA0, 5, 0, 0, 0x80, 0, 0}};
    struct { std::uint8_t direction; std::uint8_t dataIn; int sg; } cases[] = {
        {DirIn, 1, SG_DXFER_FROM_DEV}, {DirOut, 0, SG_DXFER_TO_DEV}, {DirNone, 2, SG_DXFER_NONE}, {3, 2, SG_DXFER_NONE}};
    for (const auto& c : cases) {
        atapi->ExecuteCommand(block, c.direction == DirNone ? nullptr : buffer, c.direction == DirNone ? 0 : 128,
                              c.direction);
        EXPECT_EQ(atapi->PassThroughBlock.Sptd.DataIn, c.dataIn) << int(c.direction);
        EXPECT_EQ(device.requests.back().hdr.dxfer_direction, c.sg) << int(c.direction);
    }
    // No data: DataIn 2 and a transfer length of 0.
    atapi->TestUnitReady();
    EXPECT_EQ(atapi->PassThroughBlock.Sptd.DataIn, 2);
    EXPECT_EQ(atapi->PassThroughBlock.Sptd.DataTransferLength, 0u);
}

TEST_F(PassThroughTest, GoodIsOneAndCheckConditionKeepsTheSenseUntilTheNextCommand) {
    device.answers.push_back({});
    EXPECT_EQ(atapi->TestUnitReady(), 1);

    test::SgIoAnswer check;
    check.status = 2;
    check.sense = test::FixedSense(0x25, 0x1A, 0x07);  // key byte with upper flag bits set
    device.answers.push_back(check);
    EXPECT_EQ(atapi->TestUnitReady(), 2);
    const SenseTriple sense = atapi->LastSense();
    EXPECT_EQ(sense.key, 0x25);  // taken whole, not masked to 5
    EXPECT_EQ(sense.asc, 0x1A);
    EXPECT_EQ(sense.ascq, 0x07);

    device.answers.push_back({});
    EXPECT_EQ(atapi->TestUnitReady(), 1);
    EXPECT_EQ(atapi->LastSense().key, 0);
    EXPECT_EQ(atapi->LastSense().asc, 0);
    EXPECT_EQ(atapi->LastSense().ascq, 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(PassThroughTest, OtherScsiStatusesComeBackAsTheyAre) {
    test::SgIoAnswer busy;
    busy.status = 8;
    device.answers.push_back(busy);
    EXPECT_EQ(atapi->TestUnitReady(), 8);
}

TEST_F(PassThroughTest, AFailedCallShowsTheSystemTextAndReturnsZero) {
    test::SgIoAnswer denied;
    denied.error = EACCES;
    device.answers.push_back(denied);
    EXPECT_EQ(atapi->TestUnitReady(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Permission denied\n");
}

TEST_F(PassThroughTest, AnErrorWithoutTextShowsTheFormatFailure) {
    test::SgIoAnswer failed;
    failed.error = EIO;
    device.answers.push_back(failed);
    EXPECT_EQ(atapi->TestUnitReady(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Format message failed.  Error: 317\n");
}

TEST_F(PassThroughTest, HostTimeOutIsTreatedLikeTheWindowsTimeOutError) {
    // Like Windows' errors 121 and 1117: nothing shown, the SCSI status used as it is.
    test::SgIoAnswer timedOut;
    timedOut.hostStatus = 0x03;  // DID_TIME_OUT
    device.answers.push_back(timedOut);
    EXPECT_EQ(atapi->TestUnitReady(), 1);
    test::SgIoAnswer timedOutCheck;
    timedOutCheck.hostStatus = 0x03;
    timedOutCheck.status = 2;
    device.answers.push_back(timedOutCheck);
    EXPECT_EQ(atapi->TestUnitReady(), 2);
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace huzo
