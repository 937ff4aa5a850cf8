// The pass-through back end on Windows, the real device-call path with DeviceIoControl
// replaced by the simulated drive's adapter, and the system's own error texts.
#include "drive/tatapi.h"
#include "sim/simulated_drive.h"
#include "sim/win32/device_io_control_adapter.h"
#include "test_support.h"
#include "../drive/short_transfer_cases.h"

#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace huzo {
namespace {

using sim::Operation;

class WindowsPassThrough : public ::testing::Test {
protected:
    WindowsPassThrough() {
        platform.devices = {"\\\\.\\T:"};
        adapter.Attach(test::TestWin32Platform::FirstHandle, drive);
    }

    std::uint8_t Inquiry(std::uint8_t* reply) { return atapi().Inquiry(reply); }

    TAtapi& atapi() {
        if (!atapi_) atapi_ = std::make_unique<TAtapi>(platform, dialogs, adapter.Call());
        return *atapi_;
    }

    sim::DriveConfig config;
    sim::SimulatedDrive drive{config};
    sim::DeviceIoControlAdapter adapter;
    test::TestWin32Platform platform;
    test::RecordingDialogs dialogs;
    std::unique_ptr<TAtapi> atapi_;
};

TEST_F(WindowsPassThrough, TheScanInquiresThroughDeviceIoControlWithTheWholeBlock) {
    TAtapi& a = atapi();
    ASSERT_EQ(a.DriveCount, 1);
    EXPECT_STREQ(a.DriveTable[0].Identification, "HUZO    MQT-0140A       ");
    EXPECT_STREQ(a.DriveTable[0].Revision, "1.00");
    EXPECT_STREQ(a.DriveTable[0].DevicePath, "\\\\.\\T:");
    EXPECT_EQ(a.CurrentHandle, test::TestWin32Platform::FirstHandle);
    EXPECT_EQ(adapter.LastHandle(), test::TestWin32Platform::FirstHandle);
    // The block is input and output at once, whole, as the real call gets it.
    EXPECT_EQ(adapter.LastInSize(), sizeof(PassThroughBlockLayout));
    EXPECT_EQ(adapter.LastOutSize(), sizeof(PassThroughBlockLayout));
    EXPECT_TRUE(dialogs.messages.empty());
}

// Errors the driver reports with the call: time-outs and I/O errors show nothing; with a
// SCSI status that status decides, without one (0) the command fails (0) except where the
// drive may reset (DriveMayReset), where it reads as done (1). Every other error shows the
// system's text and gives 0 everywhere.
struct SystemErrorCase {
    const char* name;
    std::uint32_t error;
    std::uint8_t forcedStatus;  // what the drive answers (1: GOOD)
    bool withSense;
    std::uint8_t outside;       // the result outside and inside DriveMayReset
    std::uint8_t inside;
    bool shown;
};

class SystemErrors : public WindowsPassThrough,
                     public ::testing::WithParamInterface<SystemErrorCase> {};

TEST_P(SystemErrors, FollowTheTimeOutAndDeviceErrorRule) {
    const SystemErrorCase& c = GetParam();
    atapi();
    if (c.forcedStatus != 1 || c.withSense) {
        sim::Fault fault;
        fault.op = Operation::TestUnitReady;
        fault.status = c.forcedStatus;
        fault.hasSense = c.withSense;
        fault.senseKey = 0x02, fault.asc = 0x04, fault.ascq = 0x01;
        drive.AddFault(fault);
    }
    adapter.FailWith(c.error, 2);
    EXPECT_EQ(atapi().TestUnitReady(), c.outside);
    {
        const DriveMayReset mayReset(atapi());
        EXPECT_EQ(atapi().TestUnitReady(), c.inside);
    }
    if (c.shown) {
        ASSERT_EQ(dialogs.messages.size(), 2u);
        EXPECT_EQ(dialogs.messages[0], test::SystemText(c.error) + "\n");
    } else {
        EXPECT_TRUE(dialogs.messages.empty());
    }
    if (c.withSense && !c.shown) {
        const SenseTriple sense = atapi().LastSense();
        EXPECT_EQ(sense.key, 0x02);
        EXPECT_EQ(sense.asc, 0x04);
        EXPECT_EQ(sense.ascq, 0x01);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemErrors,
    ::testing::Values(SystemErrorCase{"SemTimeoutGood", 121, 1, false, 0, 1, false},
                      SystemErrorCase{"IoDeviceGood", 1117, 1, false, 0, 1, false},
                      SystemErrorCase{"SemTimeoutCheckCondition", 121, 2, true, 2, 2, false},
                      SystemErrorCase{"IoDeviceBusy", 1117, 8, false, 8, 8, false},
                      SystemErrorCase{"AccessDenied", 5, 1, false, 0, 0, true},
                      SystemErrorCase{"InvalidHandle", 6, 1, false, 0, 0, true},
                      SystemErrorCase{"NotReady", 21, 1, false, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsPassThrough, AccessDeniedShowsTheSystemsOwnText) {
    atapi();
    adapter.FailWith(ERROR_ACCESS_DENIED);
    EXPECT_EQ(atapi().TestUnitReady(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // Windows says "Access is denied."; Wine words it its own way. Either way the text is
    // the system's, followed by the line feed.
    const std::string& shown = dialogs.messages[0];
    EXPECT_NE(shown.find("denied"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\n');
}

TEST_F(WindowsPassThrough, AnErrorWithoutASystemTextShowsTheFormatFailure) {
    atapi();
    constexpr std::uint32_t NoSuchError = 0x2000FFFF;  // customer bit set: never a system code
    ASSERT_TRUE(test::SystemText(NoSuchError).empty());
    const DWORD formatError = ::GetLastError();
    adapter.FailWith(NoSuchError);
    EXPECT_EQ(atapi().TestUnitReady(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0],
              "Format message failed.  Error: " + std::to_string(formatError) + "\n");
}

TEST_F(WindowsPassThrough, CheckConditionGivesTwoAndTheSenseUntilAGoodCommand) {
    atapi();
    sim::Fault fault;
    fault.op = Operation::TestUnitReady;
    fault.occurrence = 1;
    fault.status = 2;
    fault.hasSense = true;
    fault.senseKey = 0x25;  // a key byte with the length-indicator bit: taken whole
    fault.asc = 0x3A;
    fault.ascq = 0x01;
    drive.AddFault(fault);
    EXPECT_EQ(atapi().TestUnitReady(), 2);
    SenseTriple sense = atapi().LastSense();
    EXPECT_EQ(sense.key, 0x25);
    EXPECT_EQ(sense.asc, 0x3A);
    EXPECT_EQ(sense.ascq, 0x01);
    EXPECT_EQ(atapi().TestUnitReady(), 1);
    sense = atapi().LastSense();
    EXPECT_EQ(sense.key, 0);
    EXPECT_EQ(sense.asc, 0);
    EXPECT_EQ(sense.ascq, 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

// The driver gives up after TimeOutValue with error 121 and SCSI status 0: a failure (0)
// without a message, which reads as done only where the drive may reset.
TEST_F(WindowsPassThrough, ACommandThatHangsEndsInTheDriversTimeOutWithoutAMessage) {
    atapi();
    sim::Fault fault;
    fault.op = Operation::TestUnitReady;
    fault.hang = true;
    drive.AddFault(fault);
    EXPECT_EQ(atapi().TestUnitReady(), 0);  // 121, ScsiStatus 0
    EXPECT_TRUE(atapi().LastCommandUnanswered());
    {
        const DriveMayReset mayReset(atapi());
        EXPECT_EQ(atapi().TestUnitReady(), 1);
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowsPassThrough, ACommandWithoutADriveGoesToTheNullHandle) {
    platform.devices.clear();
    EXPECT_EQ(atapi().DriveCount, 0);
    EXPECT_EQ(atapi().CurrentHandle, 0);
    atapi().TestUnitReady();
    EXPECT_EQ(adapter.LastHandle(), 0);
}

TEST_F(WindowsPassThrough, DataMovesThroughTheCallersBufferInBothDirections) {
    std::uint8_t reply[256] = {};
    EXPECT_EQ(Inquiry(reply), 1);
    EXPECT_EQ(std::memcmp(reply + 8, "HUZO    MQT-0140A       1.00", 28), 0);
    EXPECT_EQ(reply[38], 'B');
    EXPECT_EQ(reply[39], 'A');
}

// The service leaves what it moved in DataTransferLength: the same table as SG_IO's.
class WindowsShortTransfer : public WindowsPassThrough, public ::testing::WithParamInterface<test::ShortCase> {};

TEST_P(WindowsShortTransfer, FailsWhereTheDataMatters) {
    const test::ShortCase& c = GetParam();
    atapi();
    EXPECT_EQ(test::RunShortCase(atapi(), drive, c), test::ExpectedStatus(c, 0));
    EXPECT_EQ(atapi().LastTransferShort(), c.isShort);
    EXPECT_FALSE(atapi().LastCommandUnanswered());
    EXPECT_TRUE(dialogs.messages.empty());
    // A write the drive took only in part is not acted upon.
    if (c.isShort) {
        EXPECT_EQ(drive.BankWriteCount(), 0);
        EXPECT_EQ(drive.AreaWriteCount(), 0);
        EXPECT_EQ(drive.CommitCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, WindowsShortTransfer, ::testing::ValuesIn(test::ShortCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsPassThrough, TheDestructorClosesTheScannedHandle) {
    atapi();
    atapi_.reset();
    ASSERT_EQ(platform.closed.size(), 1u);
    EXPECT_EQ(platform.closed[0], test::TestWin32Platform::FirstHandle);
}

}  // namespace
}  // namespace huzo
