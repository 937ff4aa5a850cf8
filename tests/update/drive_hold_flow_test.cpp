// The drive kept from other programs during an update: held and its media polling paused
// before the first command that writes, both given back after the last command on every
// way out; a drive another program has is refused at Start with a box, before any command.
#include "update/update_protection.h"

#include "update_bench.h"

#include <stdexcept>

namespace huzo::test {
namespace {

using Op = sim::Operation;
using Hold = PlatformServices::DriveHoldResult;

std::vector<std::string> Kinds(const std::vector<sim::SimPlatform::ProtectionEvent>& events) {
    std::vector<std::string> kinds;
    for (const auto& event : events) kinds.push_back(event.kind + " " + event.text);
    return kinds;
}

struct WayOut {
    const char* name;
    bool nt;
    std::vector<sim::Fault> faults;
    Hold hold;         // what the system answers to the hold
    bool pausable;     // whether the program may pause the polling
    bool verified;
};

class DriveHoldWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(DriveHoldWayOut, HeldAndPausedFromStartToAfterTheLastCommand) {
    const WayOut& c = GetParam();
    UpdateBench bench(c.nt);
    bench.AddDrive(bench.FittingDrive());
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    for (const sim::Fault& fault : c.faults) drive.AddFault(fault);
    bench.platform.SetDriveHold(1, c.hold);
    bench.platform.SetPollingPausable(c.pausable);
    bench.StartUp();
    bench.window.SetDeviceListIndex(1);  // the second drive
    bench.form->SelDeviceChange();
    bench.dialogs.answers.push_back(ui::BoxAnswer::Ok);  // the restart offer, when made
    const std::size_t before = bench.platform.DriveCommands();
    bench.PressStart();

    const std::string path = bench.atapi->DriveTable[1].DevicePath;
    ASSERT_FALSE(path.empty());
    const auto& events = bench.platform.DriveEvents();
    std::vector<std::string> expected{"hold drive " + path, "pause polling " + path};
    if (c.pausable) expected.push_back("resume polling " + path);
    if (c.hold == Hold::Held) expected.push_back("release drive " + path);
    ASSERT_EQ(Kinds(events), expected);
    EXPECT_EQ(events[0].commands, before) << "held before Start's first command";
    EXPECT_EQ(events[1].commands, before) << "paused before Start's first command";
    for (std::size_t i = 2; i < events.size(); ++i) {
        EXPECT_EQ(events[i].commands, bench.platform.DriveCommands()) << "given back after the last command";
        EXPECT_EQ(events[i].restartsBefore, 0) << "given back before the restart is asked for";
    }
    EXPECT_FALSE(bench.platform.DriveHeld());
    EXPECT_FALSE(bench.platform.PollingPaused());
    EXPECT_EQ(bench.UpdateLog().back() == "Firmware Verify ok!!", c.verified);
    EXPECT_EQ(bench.platform.RestartRequests(), c.verified ? 1 : 0);
    EXPECT_TRUE(bench.ControlsIdle());
}

const WayOut WayOuts[] = {
    {"VerifiedNt", true, {}, Hold::Held, true, true},
    {"VerifiedAspi", false, {}, Hold::Held, true, true},
    // No exclusive hold to be had, no right to pause the polling: the update goes on.
    {"VerifiedWithoutHold", true, {}, Hold::NotHeld, true, true},
    {"VerifiedWithoutThePollingRight", true, {}, Hold::Held, false, true},
    {"FailedGate", true, {FaultWithSense(Op::Inquiry, 6, 2, 5, 0x24, 0)}, Hold::Held, true, false},
    {"BankWriteFails", true, {FaultWithSense(Op::WriteFlash, 4, 2, 5, 0x24, 0)}, Hold::Held, true, false},
    {"VerificationFails", false, {FaultOn(Op::ReadFlash38, 40, 2, true)}, Hold::Held, true, false},
};
INSTANTIATE_TEST_SUITE_P(WayOuts, DriveHoldWayOut, ::testing::ValuesIn(WayOuts),
                         [](const auto& info) { return std::string(info.param.name); });

// A drive that is mounted or held by another program: refused at Start before any command,
// a box saying what has it and what to do, no log line, everything given back.
TEST(DriveHold, DriveAnotherProgramHasIsRefusedBeforeAnyCommand) {
    struct Case {
        Hold hold;
        const char* holder;
        std::vector<std::string> said;
    } cases[] = {
        {Hold::Mounted, "/media/alice/BACKUP 2019",
         {"/dev/sr0 is in use", "mounted at\n/media/alice/BACKUP 2019\n", "Eject the disc", "press Start again"}},
        {Hold::InUse, "", {"/dev/sr0 is in use by another program", "Close that program", "press Start again"}},
    };
    for (const Case& c : cases) {
        UpdateBench bench(true);
        sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
        bench.platform.SetDriveHold(0, c.hold, c.holder);
        bench.StartUp();
        const std::vector<std::string> logBefore = bench.window.log;
        const std::size_t traceBefore = drive.Trace().size();
        bench.PressStart();

        EXPECT_EQ(drive.Trace().size(), traceBefore) << "no command after Start";
        EXPECT_EQ(bench.window.log, logBefore);
        ASSERT_EQ(bench.dialogs.boxes.size(), 2u);  // the start-up warning, then the refusal
        const auto& box = bench.dialogs.boxes.back();
        EXPECT_EQ(box.buttons, ui::BoxButtons::Ok);
        for (const std::string& text : c.said) EXPECT_NE(box.text.find(text), std::string::npos) << box.text;
        EXPECT_EQ(Kinds(bench.platform.DriveEvents()), std::vector<std::string>{"hold drive /dev/sr0"});
        EXPECT_FALSE(bench.platform.ShutdownBlocked());
        EXPECT_FALSE(bench.window.updateRunning);
        EXPECT_TRUE(bench.ControlsIdle());

        // Once the other program lets go, Start goes through.
        bench.platform.SetDriveHold(0, Hold::Held);
        bench.PressStart();
        EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
        EXPECT_FALSE(bench.platform.DriveHeld());
    }
}

TEST(DriveHold, ExceptionGivesTheDriveBack) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    try {
        UpdateProtection protection(*bench.form);
        ASSERT_TRUE(protection.Take());
        EXPECT_TRUE(protection.DriveHeld());
        EXPECT_TRUE(bench.platform.DriveHeld());
        EXPECT_TRUE(bench.platform.PollingPaused());
        throw std::runtime_error("drive gone");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(bench.platform.DriveHeld());
    EXPECT_FALSE(bench.platform.PollingPaused());
    EXPECT_EQ(bench.platform.DriveEvents().size(), 4u);
}

}  // namespace
}  // namespace huzo::test
