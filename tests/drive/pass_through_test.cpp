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

// A node whose device has been removed (ENODEV, ENXIO) tells that the drive has gone; it
// fails every call alike, and during an update its error is shown once. Other failed
// calls keep showing theirs every time.
TEST_F(PassThroughTest, AGoneNodesErrorIsShownOnceDuringAnUpdate) {
    const struct {
        int error;
        bool gone;
    } cases[] = {{ENODEV, true}, {ENXIO, true}, {EACCES, false}, {EIO, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        dialogs.messages.clear();
        atapi->BeginUpdate();
        for (int i = 0; i < 3; ++i) {
            test::SgIoAnswer failed;
            failed.error = c.error;
            device.answers.push_back(failed);
            EXPECT_EQ(atapi->TestUnitReady(), 0);
            EXPECT_EQ(atapi->LastCommandDriveGone(), c.gone);
            EXPECT_TRUE(atapi->LastCommandUnanswered());
        }
        atapi->EndUpdate();
        EXPECT_EQ(dialogs.messages.size(), c.gone ? 1u : 3u);
        // A command that went through is no sign of a gone drive.
        EXPECT_EQ(atapi->TestUnitReady(), 1);
        EXPECT_FALSE(atapi->LastCommandDriveGone());
    }
}

// How SG_IO's host and driver statuses read, outside and inside the stretch where the drive
// may reset (DriveMayReset): a time-out, an abort or a bus reset is a transport error (status
// 0 outside, 1 inside, nothing shown), every other host or driver error means the drive is
// gone (status 0 everywhere, a text in the message dialog).
struct HostDriverCase {
    const char* name;
    std::uint16_t host;
    std::uint16_t driver;
    std::uint8_t outside;
    std::uint8_t inside;
    const char* message;  // nullptr: nothing shown
};

class SgIoStatuses : public PassThroughTest, public ::testing::WithParamInterface<HostDriverCase> {};

TEST_P(SgIoStatuses, MapToTheCommandsResult) {
    const HostDriverCase& c = GetParam();
    test::SgIoAnswer answer;
    answer.hostStatus = c.host;
    answer.driverStatus = c.driver;
    device.answers.push_back(answer);
    device.answers.push_back(answer);
    std::uint8_t reply[50] = {};
    EXPECT_EQ(atapi->Inquiry(reply), c.outside);
    {
        const DriveMayReset mayReset(*atapi);
        EXPECT_EQ(atapi->Inquiry(reply), c.inside);
    }
    const bool completed = c.host == 0 && (c.driver & ~0x08) == 0;
    EXPECT_EQ(atapi->LastCommandUnanswered(), !completed);
    if (c.message == nullptr) {
        EXPECT_TRUE(dialogs.messages.empty());
    } else {
        const std::string line = std::string(c.message) + "\n";
        EXPECT_EQ(dialogs.messages, (std::vector<std::string>{line, line}));
    }
    // A drive that is no longer connected answers every command alike: during an update its
    // error is shown once, outside one every time.
    const bool gone = c.host == 0x01;
    EXPECT_EQ(atapi->LastCommandDriveGone(), gone);
    if (gone) {
        atapi->BeginUpdate();
        for (int i = 0; i < 3; ++i) {
            device.answers.push_back(answer);
            EXPECT_EQ(atapi->Inquiry(reply), 0);
        }
        atapi->EndUpdate();
        EXPECT_EQ(dialogs.messages.size(), 3u);
    }
    // The stretch ends with its holder: a time-out fails again afterwards.
    test::SgIoAnswer timedOut;
    timedOut.hostStatus = 0x03;
    device.answers.push_back(timedOut);
    EXPECT_EQ(atapi->TestUnitReady(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    HostAndDriver, SgIoStatuses,
    ::testing::Values(
        HostDriverCase{"Good", 0x00, 0x00, 1, 1, nullptr},
        HostDriverCase{"SenseOnly", 0x00, 0x08, 1, 1, nullptr},
        HostDriverCase{"TimeOut", 0x03, 0x00, 0, 1, nullptr},
        HostDriverCase{"TimeOutWithDriverTimeout", 0x03, 0x06, 0, 1, nullptr},
        HostDriverCase{"Abort", 0x05, 0x00, 0, 1, nullptr},
        HostDriverCase{"BusReset", 0x08, 0x00, 0, 1, nullptr},
        HostDriverCase{"DriverTimeout", 0x00, 0x06, 0, 1, nullptr},
        HostDriverCase{"DriverTimeoutSuggestRetry", 0x00, 0x16, 0, 1, nullptr},
        HostDriverCase{"NoConnect", 0x01, 0x00, 0, 0, "The drive is not connected (host status DID_NO_CONNECT)."},
        HostDriverCase{"BadTarget", 0x04, 0x00, 0, 0, "The drive cannot be reached (host status DID_BAD_TARGET)."},
        HostDriverCase{"HostError", 0x07, 0x00, 0, 0, "The drive's adapter reported an error (host status DID_ERROR)."},
        HostDriverCase{"BusBusy", 0x02, 0x00, 0, 0, "The drive's adapter reported an error (host status DID_BUS_BUSY)."},
        HostDriverCase{"Parity", 0x06, 0x00, 0, 0, "The drive's adapter reported an error (host status DID_PARITY)."},
        HostDriverCase{"SoftError", 0x0B, 0x00, 0, 0, "The drive's adapter reported an error (host status 0xb)."},
        HostDriverCase{"TransportDisrupted", 0x0E, 0x00, 0, 0, "The drive's adapter reported an error (host status 0xe)."},
        HostDriverCase{"NoConnectWithTimeout", 0x01, 0x06, 0, 0, "The drive is not connected (host status DID_NO_CONNECT)."},
        HostDriverCase{"DriverError", 0x00, 0x04, 0, 0, "The SCSI driver reported an error (driver status 0x4)."},
        HostDriverCase{"DriverHardWithSense", 0x00, 0x0F, 0, 0, "The SCSI driver reported an error (driver status 0xf)."},
        HostDriverCase{"TimeOutWithDriverError", 0x03, 0x04, 0, 0, "The SCSI driver reported an error (driver status 0x4)."},
        HostDriverCase{"SuggestionAlone", 0x00, 0x10, 0, 0, "The SCSI driver reported an error (driver status 0x10)."}),
    [](const ::testing::TestParamInfo<HostDriverCase>& info) { return std::string(info.param.name); });

TEST_F(PassThroughTest, ATransportErrorWithAScsiStatusKeepsThatStatusEverywhere) {
    test::SgIoAnswer timedOutCheck;
    timedOutCheck.hostStatus = 0x03;
    timedOutCheck.status = 2;
    device.answers.push_back(timedOutCheck);
    EXPECT_EQ(atapi->TestUnitReady(), 2);
    EXPECT_FALSE(atapi->LastCommandUnanswered());
    device.answers.push_back(timedOutCheck);
    const DriveMayReset mayReset(*atapi);
    EXPECT_EQ(atapi->TestUnitReady(), 2);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(PassThroughTest, ACommandWithoutADriveReachesNoOpenFile) {
    // No drive: the current handle is one no open file has (standard input is 0).
    test::FakeDevicePlatform empty;
    TAtapi none(empty, dialogs, DeviceCall{&test::FakeSgIo::Call, &device});
    EXPECT_EQ(none.CurrentHandle, -1);
    none.TestUnitReady();
    ASSERT_FALSE(device.requests.empty());
    EXPECT_LT(device.requests.back().fd, 0);
}

}  // namespace
}  // namespace huzo
