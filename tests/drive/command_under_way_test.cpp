// While a command is under way the window passes messages (the ASPI completion wait in
// slices, the device call on the command thread). Whatever a message tries to send then
// is refused untouched: it never reaches the drive, and the command under way keeps its
// request area, its status and its sense.
#include "drive/tatapi.h"
#include "sim/sg_io_adapter.h"
#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace huzo {
namespace {

TEST(CommandUnderWay, AspiMessagesDuringTheWaitCannotSendACommand) {
    sim::SimPlatformOptions options;
    options.ntFamily = false;
    sim::SimPlatform platform(options);
    sim::SimulatedDrive drive{sim::DriveConfig{}};
    platform.AddDrive(drive);
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs);
    drive.ClearTrace();
    sim::Fault hang;
    hang.op = sim::Operation::TestUnitReady;
    hang.occurrence = 1;
    hang.hang = true;
    drive.AddFault(hang);

    std::vector<std::uint8_t> nestedStatus;
    std::uint8_t cdbDuringWait[12] = {};
    platform.Pump().SetHook([&] {
        if (!nestedStatus.empty()) return;
        std::memcpy(cdbDuringWait, atapi.RequestRecord->CDBByte, sizeof cdbDuringWait);
        std::uint8_t piece[256];
        nestedStatus.push_back(atapi.ReadFlash38(piece, 1, 0));
        nestedStatus.push_back(atapi.StopUnit());
        // The record still describes the command under way.
        EXPECT_EQ(0, std::memcmp(cdbDuringWait, atapi.RequestRecord->CDBByte, sizeof cdbDuringWait));
        EXPECT_EQ(atapi.RequestRecord->SRB_Status, SS_PENDING);
    });
    EXPECT_EQ(atapi.TestUnitReady(), SS_ERR);  // ran out after 30 s, aborted
    EXPECT_EQ(nestedStatus, (std::vector<std::uint8_t>{SS_ERR, SS_ERR}));
    EXPECT_EQ(cdbDuringWait[0], 0x00) << "the pass came while TEST UNIT READY was under way";
    ASSERT_EQ(drive.Trace().size(), 1u) << "nothing but the command under way reached the drive";
    EXPECT_EQ(drive.Trace()[0].cdb[0], 0x00);
    EXPECT_EQ(platform.Aspi().AbortCount(), 1);
    EXPECT_EQ(platform.Pump().ExceptInputPasses(), 30000 / static_cast<int>(AliveWaitSliceMs) - 1);
    EXPECT_EQ(platform.Pump().ProcessPasses(), 0);
    // Afterwards commands go out again.
    platform.Pump().SetHook({});
    EXPECT_EQ(atapi.TestUnitReady(), SS_COMP);
    EXPECT_EQ(drive.Trace().size(), 2u);
}

// The simulated drive's device call with something done first, in the middle of the
// command: a message pass, or time passing.
struct CallDoingFirst {
    sim::SimPlatform* platform;
    void (*first)(sim::SimPlatform& platform);
    static int Call(void* context, int fd, void* hdr, int* error) {
        auto& self = *static_cast<CallDoingFirst*>(context);
        self.first(*self.platform);
        return sim::SimSgIo(self.platform, fd, hdr, error);
    }
};

// The device call with a message pass in the middle of it, as the command thread's wait
// makes one: the command sent from that pass is refused, and the command under way ends
// with its own status and sense.

TEST(CommandUnderWay, DeviceCallMessagesCannotSendACommand) {
    sim::SimPlatform platform;
    sim::SimulatedDrive drive{sim::DriveConfig{}};
    platform.AddDrive(drive);
    ui::ScriptedDialogs dialogs;
    CallDoingFirst passing{&platform, [](sim::SimPlatform& p) { p.ProcessMessagesExceptInput(); }};
    TAtapi atapi(platform, dialogs, DeviceCall{&CallDoingFirst::Call, &passing});
    drive.ClearTrace();
    sim::Fault notReady;
    notReady.op = sim::Operation::TestUnitReady;
    notReady.status = 2;
    notReady.hasSense = true;
    notReady.senseKey = 0x02, notReady.asc = 0x04, notReady.ascq = 0x01;
    drive.AddFault(notReady);

    std::vector<std::uint8_t> nested;
    platform.Pump().SetHook([&] {
        std::uint8_t bank[128] = {};
        nested.push_back(atapi.WriteFlash(bank, 5, 0, sizeof bank, 0));
        std::uint8_t reply[96] = {};
        nested.push_back(atapi.Inquiry(reply));
    });
    const int keptAliveBefore = platform.KeptAliveCalls();
    EXPECT_EQ(atapi.TestUnitReady(), 2);
    const SenseTriple sense = atapi.LastSense();
    EXPECT_EQ(sense.key, 0x02);
    EXPECT_EQ(sense.asc, 0x04);
    EXPECT_EQ(sense.ascq, 0x01);
    EXPECT_FALSE(atapi.LastCommandUnanswered());
    EXPECT_EQ(nested, (std::vector<std::uint8_t>{0, 0}));
    ASSERT_EQ(drive.Trace().size(), 1u);
    EXPECT_EQ(drive.Trace()[0].cdb[0], 0x00);
    EXPECT_EQ(platform.KeptAliveCalls() - keptAliveBefore, 1) << "the call went through the platform's seam";
    EXPECT_TRUE(dialogs.messages.empty());
}

// Commands that each end before their own wait would make a pass, one after the other: the
// window still gets a pass whenever one is due, and the passes send nothing.

TEST(CommandUnderWay, ARunOfShortCommandsLeavesNoLongGapBetweenPasses) {
    sim::SimPlatform platform;
    sim::SimulatedDrive drive{sim::DriveConfig{}};
    platform.AddDrive(drive);
    ui::ScriptedDialogs dialogs;
    CallDoingFirst shortCall{&platform, [](sim::SimPlatform& p) { p.AdvanceClock(3); }};
    TAtapi atapi(platform, dialogs, DeviceCall{&CallDoingFirst::Call, &shortCall});
    drive.ClearTrace();
    std::vector<std::uint64_t> passes;
    platform.Pump().SetHook([&] {
        passes.push_back(platform.ElapsedMs());
        std::uint8_t reply[96] = {};
        atapi.Inquiry(reply);  // refused: a command is under way
    });
    const std::uint64_t start = platform.ElapsedMs();
    for (int i = 0; i < 40; ++i) atapi.TestUnitReady();  // 120 ms of commands

    ASSERT_FALSE(passes.empty());
    std::uint64_t last = start;
    for (const std::uint64_t at : passes) {
        EXPECT_LE(at - last, AlivePassDueMs + AliveWaitSliceMs);
        last = at;
    }
    EXPECT_LE(platform.ElapsedMs() - last, AlivePassDueMs + AliveWaitSliceMs);
    EXPECT_EQ(platform.Pump().ProcessPasses(), 0) << "the user's input stays queued";
    EXPECT_EQ(drive.Trace().size(), 40u) << "only the run's own commands reached the drive";
}

}  // namespace
}  // namespace huzo
