// The simulated ASPI layer: device types, execute requests with immediate, deferred and
// never-ending completion, sense in the request record, aborts.
#include "command_blocks.h"
#include "drive/transport_layouts.h"
#include "sim/sim_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace huzo::sim {
namespace {

using namespace test;

// The device type is preset to 0xEE so a request the layer answers without a type keeps that mark.
SrbGetDevType DeviceTypeRequest(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
    SrbGetDevType request{};
    request.SRB_Cmd = SC_GET_DEV_TYPE;
    request.SRB_HaId = adapter;
    request.SRB_Target = target;
    request.SRB_Lun = lun;
    request.SRB_DeviceType = 0xEE;
    return request;
}

TEST(SimAspiLayer, DeviceTypesByAddress) {
    SimPlatform platform(SimPlatformOptions{false});
    SimulatedDrive first{DriveConfig{}}, second{DriveConfig{}};
    platform.AddDrive(first);
    platform.AddDrive(second);
    // The second drive, which would otherwise answer at adapter 0 target 1, now answers at adapter
    // 1 target 0.
    platform.SetAspiAddress(1, 1, 0, 0);
    // A device of type 0 at adapter 0 target 2 answers type requests but holds no simulated drive.
    platform.AddAspiDevice(0, 2, 0, 0);  // a disk
    struct Case {
        std::uint8_t adapter, target, lun;
        std::uint8_t status, type;
    } cases[] = {
        {0, 0, 0, SS_COMP, DTYPE_CDROM},
        {1, 0, 0, SS_COMP, DTYPE_CDROM},
        {0, 1, 0, SS_NO_DEVICE, 0xEE},  // the second drive moved away
        {0, 2, 0, SS_COMP, 0},
        {0, 0, 1, SS_NO_DEVICE, 0xEE},
        {2, 0, 0, SS_INVALID_HA, 0xEE},
    };
    for (const Case& c : cases) {
        SrbGetDevType request = DeviceTypeRequest(c.adapter, c.target, c.lun);
        EXPECT_EQ(SimSendASPI32Command(&request), c.status);
        EXPECT_EQ(request.SRB_Status, c.status);
        EXPECT_EQ(request.SRB_DeviceType, c.type);
    }
    // The status sits in bits 8 to 15 and the adapter count in the low byte.
    EXPECT_EQ(SimGetASPI32SupportInfo(), 0x0102u);  // SS_COMP, two adapters
    // With no adapters, even address 0:0:0 is refused as an invalid adapter.
    platform.SetAdapterCount(0);
    EXPECT_EQ(SimGetASPI32SupportInfo() & 0xFF, 0u);
    SrbGetDevType request = DeviceTypeRequest(0, 0, 0);
    EXPECT_EQ(SimSendASPI32Command(&request), SS_INVALID_HA);
}

// Ten drives must all be found among the 16 addresses of two adapters with eight targets each, at
// lun 0.
TEST(SimAspiLayer, EveryDriveOfALargeSetIsWithinReach) {
    SimPlatform platform(SimPlatformOptions{false});
    std::vector<std::unique_ptr<SimulatedDrive>> drives;
    for (int i = 0; i < 10; ++i) {
        drives.push_back(std::make_unique<SimulatedDrive>(DriveConfig{}));
        platform.AddDrive(*drives.back());
    }
    EXPECT_EQ(SimGetASPI32SupportInfo() & 0xFF, 2u);
    int found = 0;
    for (std::uint8_t adapter = 0; adapter < 2; ++adapter) {
        for (std::uint8_t target = 0; target < 8; ++target) {
            SrbGetDevType request = DeviceTypeRequest(adapter, target, 0);
            if (SimSendASPI32Command(&request) == SS_COMP && request.SRB_DeviceType == DTYPE_CDROM) ++found;
        }
    }
    EXPECT_EQ(found, 10);
}

class AspiExec : public ::testing::Test {
protected:
    // The fixture has one drive at adapter 0, target 0, lun 0.
    AspiExec() : platform(SimPlatformOptions{false}), drive(DriveConfig{}) {
        platform.AddDrive(drive);
    }

    // Fills the record the way the transport does and sends it.
    std::uint32_t Send(const Block& block, std::uint8_t* buffer, std::uint32_t length, std::uint8_t direction,
                       bool notify = true) {
        // Each send makes a new event, which Wait closes, so every Send must be followed by a Wait
        // to keep EventsOpen at 0.
        event = platform.CreateEvent();
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        // Preset to SS_PENDING so a layer that never completes the request leaves that status.
        srb.SRB_Status = SS_PENDING;
        srb.SRB_HaId = 0;
        // The direction bits plus SRB_EVENT_NOTIFY when the caller wants the event signalled on
        // completion.
        srb.SRB_Flags = static_cast<std::uint8_t>(direction + (notify ? SRB_EVENT_NOTIFY : 0));
        srb.SRB_Target = 0;
        srb.SRB_Lun = 0;
        srb.SRB_BufLen = length;
        srb.SRB_BufPointer = buffer;
        // The layer copies at most this many sense bytes; byte 14 is checked to stay untouched.
        srb.SRB_SenseLen = 14;
        srb.SRB_CDBLen = 12;
        srb.SRB_PostProc = event;
        std::memcpy(srb.CDBByte, block.data(), 12);
        // Returns the status the layer gives back at once, which is SS_PENDING while the request
        // is not finished.
        return SimSendASPI32Command(&srb);
    }
    WaitResult Wait() {
        // A 30000 ms wait; for a request that never finishes, the simulated clock moves by exactly
        // this much.
        const WaitResult result = platform.WaitForEvent(event, 30000);
        platform.CloseEvent(event);
        return result;
    }

    SimPlatform platform;
    SimulatedDrive drive;
    SrbExecScsiCmd srb{};
    EventHandle event = nullptr;
};

TEST_F(AspiExec, ImmediateCompletionGoodAndCheck) {
    std::uint8_t reply[256] = {};
    // Immediate completion: the final status is in the record on return and the event is already
    // signalled.
    EXPECT_EQ(Send(InquiryBlock(), reply, 50, In), SS_COMP);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(srb.SRB_TargStat, 0);
    EXPECT_EQ(reply[0], 0x05);
    EXPECT_EQ(Wait(), WaitResult::Signalled);

    std::memset(srb.SenseArea, 0xEE, sizeof srb.SenseArea);
    EXPECT_EQ(Send(ReadFlash32Block(0, 0), reply, 256, In), SS_ERR);
    EXPECT_EQ(srb.SRB_Status, SS_ERR);
    EXPECT_EQ(srb.SRB_TargStat, 2);
    EXPECT_EQ(srb.SenseArea[0], 0x70);
    EXPECT_EQ(srb.SenseArea[2], 5);
    EXPECT_EQ(srb.SenseArea[12], 0x24);
    EXPECT_EQ(srb.SenseArea[13], 0);
    EXPECT_EQ(srb.SenseArea[14], 0xEE) << "14 bytes of sense, as asked";
    EXPECT_EQ(Wait(), WaitResult::Signalled);

    // A later GOOD command leaves the sense area alone.
    EXPECT_EQ(Send(TestUnitReadyBlock(), nullptr, 0, None), SS_COMP);
    EXPECT_EQ(srb.SRB_TargStat, 0);
    EXPECT_EQ(srb.SenseArea[2], 5);
    EXPECT_EQ(srb.SenseArea[12], 0x24);
    Wait();
    // Every event Send made was closed by Wait, and none was used after closing.
    EXPECT_EQ(platform.EventsOpen(), 0);
    EXPECT_EQ(platform.BadEventUses(), 0);
}

TEST_F(AspiExec, DeferredCompletionFinishesWhenTheCallerWaits) {
    // In deferred mode the send returns SS_PENDING without running the command; the drive runs it
    // inside the wait, which costs no simulated time.
    platform.SetAspiCompletion(SimAspiLayer::Completion::Deferred);
    std::uint8_t reply[256] = {};
    EXPECT_EQ(Send(InquiryBlock(), reply, 50, In), SS_PENDING);
    EXPECT_EQ(srb.SRB_Status, SS_PENDING);
    EXPECT_TRUE(drive.Trace().empty()) << "not run yet";
    const std::uint64_t before = platform.ElapsedMs();
    EXPECT_EQ(Wait(), WaitResult::Signalled);
    EXPECT_EQ(platform.ElapsedMs(), before);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(reply[0], 0x05);
    EXPECT_EQ(drive.Trace().size(), 1u);
}

TEST_F(AspiExec, HangTimesOutOnTheClockAndTheAbortIsCounted) {
    Fault fault;
    fault.op = Operation::WriteFlash;
    fault.hang = true;
    drive.AddFault(fault);
    std::vector<std::uint8_t> data(128, 0);
    // A hanging write stays pending through the whole 30000 ms wait, and the event is never
    // signalled.
    EXPECT_EQ(Send(WriteFlashBlock(4, 0xE8, 128, 0), data.data(), 128, Out), SS_PENDING);
    const std::uint64_t before = platform.ElapsedMs();
    EXPECT_EQ(Wait(), WaitResult::TimedOut);
    EXPECT_EQ(platform.ElapsedMs() - before, 30000u);
    EXPECT_EQ(srb.SRB_Status, SS_PENDING);
    EXPECT_EQ(platform.Aspi().SignalCount(), 0);

    SrbAbort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_ToAbort = &srb;
    // The abort completes at once, is counted, remembers the record, and marks it SS_ABORTED; Wait
    // had already closed its event, and the abort does not signal it.
    EXPECT_EQ(SimSendASPI32Command(&abort), SS_COMP);
    EXPECT_EQ(platform.Aspi().AbortCount(), 1);
    EXPECT_EQ(platform.Aspi().LastAborted(), &srb);
    EXPECT_EQ(srb.SRB_Status, SS_ABORTED);
    EXPECT_EQ(platform.BadEventUses(), 0) << "the closed event is not signalled";

    // The record is reused at once.
    EXPECT_EQ(Send(TestUnitReadyBlock(), nullptr, 0, None), SS_COMP);
    Wait();
}

// Here the fault's status is the ASPI status the send returns: SS_COMP gives target status 0,
// SS_ERR with sense gives target status 2 and copies key 2 and asc 0x3A, and 0x05 without sense
// gives target status 2 with no sense.
TEST_F(AspiExec, ForcedStatusesGoToTheRecord) {
    struct Case {
        std::uint8_t status;
        bool hasSense;
        std::uint8_t targetStatus;
    } cases[] = {{SS_COMP, false, 0}, {SS_ERR, true, 2}, {0x05, false, 2}};
    for (const Case& c : cases) {
        drive.ClearFaults();
        Fault fault;
        fault.op = Operation::TestUnitReady;
        fault.status = c.status;
        fault.hasSense = c.hasSense;
        fault.senseKey = 2;
        fault.asc = 0x3A;
        drive.AddFault(fault);
        // Zeroing the sense area first lets an absent sense read as 0.
        std::memset(srb.SenseArea, 0, sizeof srb.SenseArea);
        EXPECT_EQ(Send(TestUnitReadyBlock(), nullptr, 0, None), c.status);
        EXPECT_EQ(srb.SRB_TargStat, c.targetStatus);
        EXPECT_EQ(srb.SenseArea[2], c.hasSense ? 2 : 0);
        EXPECT_EQ(srb.SenseArea[12], c.hasSense ? 0x3A : 0);
        EXPECT_EQ(Wait(), WaitResult::Signalled);
    }
}

// A data phase that moved less than the request offers is reported as an ASPI layer
// reports an underrun: SS_ERR with host adapter status HASTAT_DO_DU, the target's status
// GOOD. A refusal keeps its own status and no host adapter status.
TEST_F(AspiExec, AShortDataPhaseIsAnUnderrun) {
    struct Case {
        const char* name;
        Block block;
        std::uint32_t length;
        std::uint8_t direction;
        // A fault is added only when faulted; a faultLength of -1 leaves the data length uncut.
        bool faulted;  // with a fault of this status and length:
        std::uint8_t faultStatus;
        int faultLength;
        std::uint8_t status, hostStatus, targetStatus;
    };
    const Case cases[] = {
        {"whole read", ReadAreaInfoBlock(), 16, In, false, 1, -1, SS_COMP, 0, 0},
        {"no data phase", TestUnitReadyBlock(), 0, None, false, 1, -1, SS_COMP, 0, 0},
        {"read cut short", ReadAreaInfoBlock(), 16, In, true, 1, 12, SS_ERR, HASTAT_DO_DU, 0},
        {"read of nothing", ReadFlash38Block(0, 0), 256, In, true, 1, 0, SS_ERR, HASTAT_DO_DU, 0},
        // The drive holds more, but the command block allows only 36 bytes of the 50.
        {"reply shorter than offered", InquiryBlock(36), 50, In, false, 1, -1, SS_ERR, HASTAT_DO_DU, 0},
        {"write cut short", WriteFlashBlock(5, 1, 55296, 0), 55296, Out, true, 1, 100, SS_ERR, HASTAT_DO_DU, 0},
        {"whole write", WriteFlashBlock(5, 1, 55296, 0), 55296, Out, false, 1, -1, SS_COMP, 0, 0},
        {"refused read", ReadFlash32Block(0, 0), 256, In, false, 1, -1, SS_ERR, 0, 2},
        {"forced failure", ReadAreaInfoBlock(), 16, In, true, SS_ERR, -1, SS_ERR, 0, 2},
    };
    // Static, to keep 64 KiB off the stack; it covers the largest case of 55296 bytes.
    static std::uint8_t data[0x10000];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.ClearFaults();
        if (c.faulted) {
            Fault fault;
            // The fault's operation is taken from the block itself, so it always matches the
            // command sent.
            fault.op = ClassifyCommand(c.block.data());
            fault.status = c.faultStatus;
            fault.length = c.faultLength;
            drive.AddFault(fault);
        }
        std::memset(data, 0xEE, sizeof data);
        // 0xEE shows whether the layer writes a host adapter status of 0 when there is no
        // underrun.
        srb.SRB_HaStat = 0xEE;
        // A zero-length case passes no buffer.
        EXPECT_EQ(Send(c.block, c.length != 0 ? data : nullptr, c.length, c.direction), c.status);
        EXPECT_EQ(srb.SRB_Status, c.status);
        EXPECT_EQ(srb.SRB_HaStat, c.hostStatus);
        EXPECT_EQ(srb.SRB_TargStat, c.targetStatus);
        EXPECT_EQ(Wait(), WaitResult::Signalled);
    }
    // What did arrive of a short reply is in the buffer, and nothing beyond it.
    drive.ClearFaults();
    Fault fault;
    fault.op = Operation::ReadAreaInfo;
    fault.length = 12;
    drive.AddFault(fault);
    std::memset(data, 0xEE, sizeof data);
    EXPECT_EQ(Send(ReadAreaInfoBlock(), data, 16, In), SS_ERR);
    // The 12 bytes delivered of the 16 offered are in place, starting 0x55, 0xDD, and byte 12
    // still holds the 0xEE fill.
    EXPECT_EQ(data[0], 0x55);
    EXPECT_EQ(data[1], 0xDD);
    EXPECT_EQ(data[11], 0x00);
    EXPECT_EQ(data[12], 0xEE);
    Wait();
    // A bank the drive got only part of is not staged.
    EXPECT_EQ(drive.BankWriteCount(), 1) << "only the whole write";
    EXPECT_EQ(platform.EventsOpen(), 0);
}

TEST_F(AspiExec, EventSignalledOnlyWhenNotificationIsAsked) {
    std::uint8_t reply[64];
    // Without SRB_EVENT_NOTIFY the request still completes at once, but the event is never
    // signalled, so the wait runs out.
    EXPECT_EQ(Send(InquiryBlock(), reply, 50, In, false), SS_COMP);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(platform.Aspi().SignalCount(), 0);
    EXPECT_EQ(Wait(), WaitResult::TimedOut);
}

TEST_F(AspiExec, AddressesWithoutADriveAreRefusedAtOnce) {
    // One good command to 0:0:0 reaches the drive; the record is then reused for addresses with no
    // drive.
    Send(TestUnitReadyBlock(), nullptr, 0, None);
    Wait();
    srb.SRB_Target = 5;
    srb.SRB_Status = SS_PENDING;
    EXPECT_EQ(SimSendASPI32Command(&srb), SS_NO_DEVICE);
    platform.AddAspiDevice(0, 6, 0, 0);
    srb.SRB_Target = 6;
    // The type-0 device at target 6 answers type requests but not execute requests.
    EXPECT_EQ(SimSendASPI32Command(&srb), SS_NO_DEVICE) << "a disk runs no drive commands";
    srb.SRB_HaId = 3;
    EXPECT_EQ(SimSendASPI32Command(&srb), SS_INVALID_HA);
    // Only the first command reached the drive.
    EXPECT_EQ(drive.Trace().size(), 1u);
}

TEST(SimAspiLayerEntryPoints, WithoutAnActiveLayerNothingAnswers) {
    {
        SimPlatform platform;
        // Current points at the platform's layer only while the platform exists; once it is
        // destroyed, Current is null.
        EXPECT_EQ(SimAspiLayer::Current(), &platform.Aspi());
    }
    EXPECT_EQ(SimAspiLayer::Current(), nullptr);
    // With no layer, the support info carries SS_NO_ADAPTERS in the status byte and a count of 0,
    // and every request is answered SS_NO_ADAPTERS, in the return value and in the record.
    EXPECT_EQ(SimGetASPI32SupportInfo(), static_cast<std::uint32_t>(SS_NO_ADAPTERS) << 8);
    SrbGetDevType request = DeviceTypeRequest(0, 0, 0);
    EXPECT_EQ(SimSendASPI32Command(&request), SS_NO_ADAPTERS);
    EXPECT_EQ(request.SRB_Status, SS_NO_ADAPTERS);
}

}  // namespace
}  // namespace huzo::sim
