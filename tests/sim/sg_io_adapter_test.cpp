// The simulated drive under SG_IO, called the way the Linux device back end calls ioctl.
#include "command_blocks.h"
#include "sim/sg_io_adapter.h"
#include "sim/sim_platform.h"

#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <cerrno>
#include <cstring>

namespace huzo::sim {
namespace {

using namespace test;

// Holds everything one SG_IO call points at, so the header's cmdp and sbp stay valid for the whole
// call; the sense buffer is filled by Send before each use.
struct SgCall {
    sg_io_hdr_t hdr{};
    std::uint8_t cdb[12] = {};
    std::uint8_t sense[24];
    int result = 0;
    int error = 0;
};

// Fills the header as the back end does and sends it through the platform's hook.
void Send(SimPlatform& platform, DeviceHandle handle, SgCall& call, const Block& block,
          std::uint8_t* buffer, unsigned length, int direction) {
    // Copies 12 bytes, so every block passed in must hold at least 12.
    std::memcpy(call.cdb, block.data(), 12);
    // 0xEE marks every sense byte the adapter did not write.
    std::memset(call.sense, 0xEE, sizeof call.sense);
    // Resets the header so no status or resid from an earlier call carries over.
    call.hdr = sg_io_hdr_t{};
    call.hdr.interface_id = 'S';
    call.hdr.cmdp = call.cdb;
    call.hdr.cmd_len = 12;
    call.hdr.dxferp = buffer;
    call.hdr.dxfer_len = length;
    call.hdr.dxfer_direction = direction;
    call.hdr.sbp = call.sense;
    call.hdr.mx_sb_len = sizeof call.sense;
    // Milliseconds; the hang test expects exactly this 60000 ms on the simulated clock.
    call.hdr.timeout = 60000;
    const DeviceCall hook = platform.DeviceCallHook();
    ASSERT_NE(hook.sgIo, nullptr);
    // The hook returns what ioctl would, with the errno value stored in call.error.
    call.result = hook.sgIo(hook.context, static_cast<int>(handle), &call.hdr, &call.error);
}

class SgIoAdapter : public ::testing::Test {
protected:
    // One drive with a default configuration, opened under /dev/sr0, serves every test through one
    // handle.
    SgIoAdapter() : drive(DriveConfig{}) {
        platform.AddDrive(drive);
        handle = platform.OpenDevice("/dev/sr0");
    }
    SimPlatform platform;
    SimulatedDrive drive;
    DeviceHandle handle = InvalidDeviceHandle;
};

TEST_F(SgIoAdapter, GoodCommandMovesDataAndReportsResid) {
    std::uint8_t reply[256] = {};
    SgCall call;
    Send(platform, handle, call, InquiryBlock(50), reply, 256, SG_DXFER_FROM_DEV);
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(call.hdr.status, 0);
    EXPECT_EQ(call.hdr.host_status, 0);
    EXPECT_EQ(call.hdr.driver_status, 0);
    EXPECT_EQ(call.hdr.sb_len_wr, 0);
    // The INQUIRY allocation length of 50 limits the reply, so 206 of the 256 offered bytes are
    // left over.
    EXPECT_EQ(call.hdr.resid, 256 - 50);
    EXPECT_EQ(reply[0], 0x05);
    EXPECT_EQ(call.sense[0], 0xEE) << "no sense written";
    ASSERT_EQ(drive.Trace().size(), 1u);
    EXPECT_EQ(drive.Trace()[0].direction, In);
    // The trace records the buffer length offered, 256, not the 50 bytes moved.
    EXPECT_EQ(drive.Trace()[0].length, 256u);

    std::vector<std::uint8_t> bank(0x100, 0x42);
    // A whole 0x100-byte bank is taken, so nothing is left over.
    Send(platform, handle, call, WriteFlashBlock(5, 1, 0x100, 0), bank.data(), 0x100, SG_DXFER_TO_DEV);
    EXPECT_EQ(call.hdr.status, 0);
    EXPECT_EQ(call.hdr.resid, 0);
    EXPECT_EQ(drive.Trace()[1].direction, Out);
    Send(platform, handle, call, TestUnitReadyBlock(), nullptr, 0, SG_DXFER_NONE);
    EXPECT_EQ(call.hdr.status, 0);
    EXPECT_EQ(drive.Trace()[2].direction, None);
}

TEST_F(SgIoAdapter, CheckConditionComesWithSense) {
    std::uint8_t reply[256];
    SgCall call;
    // The default drive refuses this read: status 2 is CHECK CONDITION, masked_status is that
    // status shifted right by one, and driver_status 0x08 says sense is present. The 18 bytes of
    // fixed-format sense carry key 5 and asc 0x24, and no data moved, so resid is the whole 256.
    Send(platform, handle, call, ReadFlash32Block(0, 0), reply, 256, SG_DXFER_FROM_DEV);
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(call.hdr.status, 2);
    EXPECT_EQ(call.hdr.masked_status, 1);  // CHECK_CONDITION in the shifted form
    EXPECT_EQ(call.hdr.driver_status, 0x08);
    EXPECT_EQ(call.hdr.sb_len_wr, 18);
    EXPECT_EQ(call.hdr.resid, 256);
    EXPECT_EQ(call.sense[0], 0x70);
    EXPECT_EQ(call.sense[2], 5);
    EXPECT_EQ(call.sense[12], 0x24);
    EXPECT_EQ(call.sense[13], 0);
    EXPECT_EQ(call.sense[18], 0xEE) << "no more than the sense data";
}

// The fault's status is mapped rather than copied: 0 makes the call itself fail with EACCES, 1
// gives SCSI status 0, 8 passes through as 8, and 2 with sense writes 18 sense bytes carrying key
// 6 and asc 0x28.
TEST_F(SgIoAdapter, ForcedStatuses) {
    struct Case {
        std::uint8_t status;
        bool hasSense;
        int result, error;
        unsigned char scsiStatus;
        unsigned char senseLength;
    } cases[] = {
        {0, false, -1, EACCES, 0, 0},
        {1, false, 0, 0, 0, 0},
        {8, false, 0, 0, 8, 0},
        {2, true, 0, 0, 2, 18},
    };
    for (const Case& c : cases) {
        // Clearing first makes only this case's fault apply.
        drive.ClearFaults();
        Fault fault;
        fault.op = Operation::TestUnitReady;
        fault.status = c.status;
        fault.hasSense = c.hasSense;
        fault.senseKey = 6;
        fault.asc = 0x28;
        drive.AddFault(fault);
        SgCall call;
        Send(platform, handle, call, TestUnitReadyBlock(), nullptr, 0, SG_DXFER_NONE);
        EXPECT_EQ(call.result, c.result) << int(c.status);
        if (c.result < 0) {
            EXPECT_EQ(call.error, c.error);
            continue;
        }
        EXPECT_EQ(call.hdr.status, c.scsiStatus);
        EXPECT_EQ(call.hdr.sb_len_wr, c.senseLength);
        if (c.hasSense) {
            EXPECT_EQ(call.hdr.driver_status, 0x08);
            EXPECT_EQ(call.sense[2], 6);
            EXPECT_EQ(call.sense[12], 0x28);
        }
    }
}

// A hang moves the simulated clock by the header's 60000 ms timeout (60 s of wall clock) and
// reports host_status 0x03 with no data moved, without recording a sleep.
TEST_F(SgIoAdapter, HangTimesOutAfterTheDriverTimeOnTheClock) {
    Fault fault;
    fault.op = Operation::WriteFlash;
    fault.hang = true;
    drive.AddFault(fault);
    std::vector<std::uint8_t> bank(128, 0);
    const std::uint64_t before = platform.ElapsedMs();
    const std::uint32_t wallBefore = platform.WallClockSeconds();
    SgCall call;
    Send(platform, handle, call, WriteFlashBlock(4, 0xE8, 128, 0), bank.data(), 128, SG_DXFER_TO_DEV);
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(call.hdr.host_status, 0x03);  // DID_TIME_OUT
    EXPECT_EQ(call.hdr.status, 0);
    EXPECT_EQ(call.hdr.resid, 128);
    EXPECT_EQ(platform.ElapsedMs() - before, 60000u);
    EXPECT_EQ(platform.WallClockSeconds() - wallBefore, 60u);
    EXPECT_TRUE(platform.Sleeps().empty()) << "the driver's wait is not the program's sleep";
}

TEST_F(SgIoAdapter, RefusesWhatTheKernelWouldRefuse) {
    std::uint8_t reply[256];
    SgCall call;
    // A handle seven past the open one is not open, so the call fails with EBADF.
    Send(platform, handle + 7, call, TestUnitReadyBlock(), nullptr, 0, SG_DXFER_NONE);
    EXPECT_EQ(call.result, -1);
    EXPECT_EQ(call.error, EBADF);

    platform.CloseDevice(handle);
    Send(platform, handle, call, TestUnitReadyBlock(), nullptr, 0, SG_DXFER_NONE);
    EXPECT_EQ(call.error, EBADF) << "closed handle";

    const DeviceHandle second = platform.OpenDevice("/dev/sr0");
    ASSERT_NE(second, InvalidDeviceHandle);
    // The header is filled by hand here because Send always sets interface 'S' and a 12-byte
    // command length.
    call = SgCall{};
    std::memcpy(call.cdb, InquiryBlock().data(), 12);
    call.hdr.interface_id = 'Q';
    call.hdr.cmdp = call.cdb;
    call.hdr.cmd_len = 12;
    call.hdr.dxfer_direction = SG_DXFER_FROM_DEV;
    call.hdr.dxferp = reply;
    call.hdr.dxfer_len = 50;
    const DeviceCall hook = platform.DeviceCallHook();
    // An interface id other than 'S' gives ENOSYS.
    EXPECT_EQ(hook.sgIo(hook.context, static_cast<int>(second), &call.hdr, &call.error), -1);
    EXPECT_EQ(call.error, ENOSYS);
    call.hdr.interface_id = 'S';
    call.hdr.cmd_len = 4;
    // A command length of 4 gives EINVAL.
    EXPECT_EQ(hook.sgIo(hook.context, static_cast<int>(second), &call.hdr, &call.error), -1);
    EXPECT_EQ(call.error, EINVAL);
    EXPECT_TRUE(drive.Trace().empty()) << "none of these reached the drive";
}

}  // namespace
}  // namespace huzo::sim
