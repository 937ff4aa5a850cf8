// The protection around an update: the window held and the computer kept from shutting
// down from before the first command of Start to after the last one, given back on every
// way out and before a restart is asked for; the battery refusal before anything reaches
// the drive.
#include "update/update_protection.h"

#include "app/window/registry_key_path.h"
#include "update_bench.h"

#include <cstdlib>
#include <ostream>
#include <stdexcept>

namespace huzo::test {
namespace {

using Op = sim::Operation;

bool Writes(const sim::TraceEntry& entry) {
    const Op op = sim::ClassifyCommand(entry.cdb);
    return op == Op::WriteFlash || op == Op::WriteArea;
}

// Index of the first command that writes, or the trace's size when none did.
std::size_t FirstWrite(const sim::SimulatedDrive& drive) {
    const auto& trace = drive.Trace();
    for (std::size_t i = 0; i < trace.size(); ++i)
        if (Writes(trace[i])) return i;
    return trace.size();
}

struct WayOut {
    const char* name;
    bool nt;
    std::vector<sim::Fault> faults;
    bool blockAvailable;       // whether the system grants the shutdown block
    BatteryStatus battery;
    bool wrote;                // a command that writes went out
    bool verified;
};

constexpr BatteryStatus NoBatteryInfo{};
constexpr BatteryStatus OnMains{true, false, 5};
constexpr BatteryStatus BatteryAtLimit{true, true, 25};

class ProtectionWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(ProtectionWayOut, HeldBeforeTheFirstWriteAndGivenBackAfterTheLastCommand) {
    const WayOut& c = GetParam();
    UpdateBench bench(c.nt);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    for (const sim::Fault& fault : c.faults) drive.AddFault(fault);
    bench.platform.SetShutdownBlockAvailable(c.blockAvailable);
    bench.platform.SetBattery(c.battery);
    bench.StartUp();
    ASSERT_TRUE(bench.platform.ProtectionEvents().empty());

    // The restart offer (verified updates only) is answered OK: the block must be gone by
    // the time the restart is asked for.
    bench.dialogs.answers.push_back(ui::BoxAnswer::Ok);
    bench.PressStart();

    const auto& events = bench.platform.ProtectionEvents();
    // A block the system did not grant is not given back; the update went on all the same.
    ASSERT_EQ(events.size(), c.blockAvailable ? 2u : 1u);
    EXPECT_EQ(events[0].kind, "block shutdown");
    EXPECT_EQ(events[0].commands, 0u) << "taken before Start's first command";
    EXPECT_NE(events[0].text.find("MQT-0140A"), std::string::npos) << events[0].text;
    EXPECT_NE(events[0].text.find(c.nt ? "(/dev/sr0)" : "(0:0:0)"), std::string::npos) << events[0].text;
    if (c.blockAvailable) {
        EXPECT_EQ(events[1].kind, "release shutdown block");
        EXPECT_EQ(events[1].commands, drive.Trace().size()) << "given back after the last command";
    }
    EXPECT_LE(events[0].commands, FirstWrite(drive));
    EXPECT_EQ(FirstWrite(drive) < drive.Trace().size(), c.wrote);
    EXPECT_FALSE(bench.platform.ShutdownBlocked());
    EXPECT_EQ(bench.window.updateRunningChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(bench.ControlsIdle());

    const bool offered = !bench.dialogs.boxes.empty() &&
                         bench.dialogs.boxes.back().text == "Reboot this computer right now ?";
    EXPECT_EQ(offered, c.verified);
    if (c.verified) {
        EXPECT_EQ(bench.platform.RestartRequests(), 1);
        if (c.blockAvailable) {
            EXPECT_EQ(events[1].restartsBefore, 0) << "released before the restart was asked for";
        }
    }
}

const WayOut WayOuts[] = {
    {"VerifiedNt", true, {}, true, NoBatteryInfo, true, true},
    {"VerifiedAspi", false, {}, true, NoBatteryInfo, true, true},
    {"VerifiedWithoutSessionManager", true, {}, false, NoBatteryInfo, true, true},
    {"VerifiedOnMainsNearlyEmpty", true, {}, true, OnMains, true, true},
    {"VerifiedOnBatteryAtTheLimit", true, {}, true, BatteryAtLimit, true, true},
    // The vendor-code gate refuses the drive: nothing written.
    {"FailedGateNt", true, {FaultWithSense(Op::Inquiry, 6, 2, 5, 0x24, 0)}, true, NoBatteryInfo, false, false},
    {"FailedGateAspi", false, {FaultWithSense(Op::Inquiry, 6, 2, 5, 0x24, 0)}, true, NoBatteryInfo, false, false},
    {"BankWriteFails", true, {FaultWithSense(Op::WriteFlash, 4, 2, 5, 0x24, 0)}, true, NoBatteryInfo, true, false},
    {"VerificationFails", false, {FaultOn(Op::ReadFlash38, 40, 2, true)}, true, NoBatteryInfo, true, false},
};
INSTANTIATE_TEST_SUITE_P(WayOuts, ProtectionWayOut, ::testing::ValuesIn(WayOuts),
                         [](const auto& info) { return std::string(info.param.name); });

// Every box that follows an update waits for the user with nothing of the update's
// protection left: no signal held back, the drive given back to the system and its polling
// running again, the computer free to shut down, the window free to close. A box during the
// update (the question when the copy cannot be made) comes with everything still held.
struct BoxAtTheEnd {
    const char* name;
    bool nt;
    std::vector<sim::Fault> faults;
    BatteryStatus battery;
    PlatformServices::DriveHoldResult hold;
    bool lateSeriesSettingOn;   // the older family's late W-series drive with auto-insert on
    bool throwsAfterFirstWrite; // an exception leaves the update from a message pass
    std::vector<const char*> heldBoxes;  // how the boxes shown during the update begin
    std::vector<const char*> freeBoxes;  // how the boxes after it begin, in order
};

void PrintTo(const BoxAtTheEnd& c, std::ostream* out) { *out << c.name; }

// What was held when a box appeared.
struct BoxMoment {
    std::string text;
    bool processEnd, drive, polling, shutdown, windowRunning;
    bool AllHeld() const { return processEnd && drive && polling && shutdown && windowRunning; }
};

class BoxesAtTheEnd : public ::testing::TestWithParam<BoxAtTheEnd> {};

TEST_P(BoxesAtTheEnd, WaitWithNothingOfTheUpdateHeld) {
    const BoxAtTheEnd& c = GetParam();
    pkg::SampleOptions sample;
    if (c.lateSeriesSettingOn) sample.code = "WM";
    UpdateBench bench(c.nt, sample);
    sim::SimulatedDrive& drive =
        bench.AddDrive(bench.FittingDrive(c.lateSeriesSettingOn ? sim::DriveClass::CdRw : sim::DriveClass::Writer));
    for (const sim::Fault& fault : c.faults) drive.AddFault(fault);
    bench.platform.SetBattery(c.battery);
    bench.platform.SetDriveHold(0, c.hold, "/media/disc");
    bench.platform.SetPollingPausable(true);
    bench.StartUp();
    if (c.lateSeriesSettingOn) {
        char path[DeviceKeyPathSize];
        BuildDeviceKeyPath(bench.atapi->DriveTable[0].Identification, bench.atapi->DriveTable[0].Revision, path,
                           sizeof path);
        sim::MemoryRegistry& registry = bench.platform.RegistryStore();
        registry.SetString(std::string(path) + "\\0000", "RevisionLevel", "1.00");
        registry.SetBinary(std::string(path) + "\\0000", "AutoInsertNotification", {1});
    }
    // The copy goes to a folder of the test's own; the simulated system has no data folder,
    // so the history cannot be written: asked about before the first write, said in a box at
    // the end.
    char pattern[] = "/tmp/huzo-boxes-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    bench.form->copyRule.make = true;
    bench.form->copyRule.file = folder + "/old.pkg";
    bench.form->historyRule.write = true;
    if (c.throwsAfterFirstWrite) {
        bench.platform.Pump().SetHook([&] {
            if (drive.BankWriteCount() > 0) throw std::runtime_error("drive gone");
        });
    }
    std::vector<BoxMoment> moments;
    const std::size_t startUpBoxes = bench.dialogs.boxes.size();
    bench.dialogs.onShow = [&](std::string_view text, std::string_view) {
        moments.push_back(BoxMoment{std::string(text), bench.platform.ProcessEndHeld(), bench.platform.DriveHeld(),
                                    bench.platform.PollingPaused(), bench.platform.ShutdownBlocked(),
                                    bench.window.updateRunning});
    };
    // The history's line that the update began cannot be written either: the update goes on
    // without it (that question comes before the first write, with everything held).
    bench.dialogs.choose = [](std::string_view text, std::string_view) {
        return text.rfind(BeganLineFailedStart, 0) == 0 ? ui::BoxAnswer::Ok : ui::BoxAnswer::Cancel;
    };
    bool thrown = false;
    try {
        bench.PressStart();
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    bench.platform.Pump().SetHook(nullptr);
    std::system(("rm -rf '" + folder + "'").c_str());

    EXPECT_EQ(thrown, c.throwsAfterFirstWrite);
    EXPECT_EQ(bench.platform.ProcessEndHolds(), 1);
    ASSERT_EQ(bench.dialogs.boxes.size() - startUpBoxes, moments.size()) << "no simple message";
    ASSERT_EQ(moments.size(), c.heldBoxes.size() + c.freeBoxes.size());
    for (std::size_t i = 0; i < moments.size(); ++i) {
        const BoxMoment& m = moments[i];
        const bool during = i < c.heldBoxes.size();
        const char* begins = during ? c.heldBoxes[i] : c.freeBoxes[i - c.heldBoxes.size()];
        EXPECT_EQ(m.text.rfind(begins, 0), 0u) << m.text;
        if (during) {
            EXPECT_TRUE(m.AllHeld()) << m.text;
        } else {
            EXPECT_FALSE(m.processEnd) << "signals held while this box waits: " << m.text;
            EXPECT_FALSE(m.drive) << "drive held while this box waits: " << m.text;
            EXPECT_FALSE(m.polling) << "polling paused while this box waits: " << m.text;
            EXPECT_FALSE(m.shutdown) << "shutdown blocked while this box waits: " << m.text;
            EXPECT_FALSE(m.windowRunning) << "window held while this box waits: " << m.text;
        }
    }
    // And nothing is held once Start has returned, however it ended.
    EXPECT_FALSE(bench.platform.ProcessEndHeld());
    EXPECT_FALSE(bench.platform.DriveHeld());
    EXPECT_FALSE(bench.platform.PollingPaused());
    EXPECT_FALSE(bench.platform.ShutdownBlocked());
    EXPECT_FALSE(bench.window.updateRunning);
}

using Hold = PlatformServices::DriveHoldResult;
const BoxAtTheEnd BoxesAtTheEndCases[] = {
    {"VerifiedNt", true, {}, NoBatteryInfo, Hold::Held, false, false, {BeganLineFailedStart}, {CopyPlaceStart, HistoryFailureStart, OfferRestartText}},
    {"VerifiedAspi", false, {}, NoBatteryInfo, Hold::Held, false, false, {BeganLineFailedStart}, {CopyPlaceStart, HistoryFailureStart, OfferRestartText}},
    {"BankWriteFailsNt", true, {FaultWithSense(Op::WriteFlash, 4, 2, 5, 0x24, 0)}, NoBatteryInfo, Hold::Held, false, false, {BeganLineFailedStart},
     {CopyPlaceStart, HistoryFailureStart}},
    {"BankWriteFailsAspi", false, {FaultWithSense(Op::WriteFlash, 4, 4, 5, 0x24, 0)}, NoBatteryInfo, Hold::Held, false, false, {BeganLineFailedStart},
     {CopyPlaceStart, HistoryFailureStart}},
    {"AreaWriteUnanswered", true, {Hang(Op::WriteArea, 1)}, NoBatteryInfo, Hold::Held, false, false, {BeganLineFailedStart},
     {CopyPlaceStart, HistoryFailureStart}},
    // Ready for the completion wait (judgement, one poll and the extra one), then never.
    {"VerificationFails", true,
     {FaultWithSense(Op::TestUnitReady, 1, 1, 0, 0, 0), FaultWithSense(Op::TestUnitReady, 2, 1, 0, 0, 0),
      FaultWithSense(Op::TestUnitReady, 3, 1, 0, 0, 0), FaultWithSense(Op::TestUnitReady, 4, 2, 2, 0x04, 0x01, true)},
     NoBatteryInfo, Hold::Held, false, false, {BeganLineFailedStart}, {CopyPlaceStart, HistoryFailureStart}},
    {"GateRefuses", true, {FaultWithSense(Op::Inquiry, 6, 2, 5, 0x24, 0)}, NoBatteryInfo, Hold::Held, false, false, {},
     {HistoryFailureStart}},
    {"CopyFailsAndIsDeclined", true, {FaultOn(Op::ReadFlash38, 3, 2)}, NoBatteryInfo, Hold::Held, false, false,
     {CopyFailedQuestionStart}, {HistoryFailureStart}},
    {"BatteryRefuses", true, {}, BatteryStatus{true, true, 10}, Hold::Held, false, false, {},
     {"The computer is running on its battery", HistoryFailureStart}},
    {"DriveMounted", true, {}, NoBatteryInfo, Hold::Mounted, false, false, {}, {"The drive /dev/sr0 is in use", HistoryFailureStart}},
    {"RestartForTheSetting", false, {}, NoBatteryInfo, Hold::Held, true, false, {BeganLineFailedStart},
     {HistoryFailureStart, RestartForSettingText, CopyPlaceStart}},
    {"ExceptionAfterTheFirstWrite", true, {}, NoBatteryInfo, Hold::Held, false, true, {BeganLineFailedStart}, {}},
};
INSTANTIATE_TEST_SUITE_P(Paths, BoxesAtTheEnd, ::testing::ValuesIn(BoxesAtTheEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On battery with less than a quarter left, Start refuses before any command, with a
// dialog, no log line, and everything given back.
TEST(Protection, LowBatteryRefusesBeforeAnyCommand) {
    for (const int percent : {0, 24}) {
        for (const bool nt : {true, false}) {
            UpdateBench bench(nt);
            sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
            bench.platform.SetBattery(BatteryStatus{true, true, percent});
            bench.StartUp();
            const std::vector<std::string> logBefore = bench.window.log;
            bench.PressStart();

            EXPECT_TRUE(drive.Trace().empty()) << percent << "% nt=" << nt;
            EXPECT_EQ(bench.window.log, logBefore);
            ASSERT_EQ(bench.dialogs.boxes.size(), 2u);  // the start-up warning, then the refusal
            const auto& box = bench.dialogs.boxes.back();
            EXPECT_EQ(box.caption, "WARNING");
            EXPECT_NE(box.text.find("Connect the charger"), std::string::npos) << box.text;
            EXPECT_NE(box.text.find(std::to_string(percent) + "%"), std::string::npos) << box.text;
            EXPECT_EQ(box.buttons, ui::BoxButtons::Ok);
            EXPECT_FALSE(bench.platform.ShutdownBlocked());
            EXPECT_FALSE(bench.window.updateRunning);
            EXPECT_TRUE(bench.ControlsIdle());
            EXPECT_EQ(drive.CommitCount(), 0);
            // The drive is untouched, and a second Start once on mains goes through.
            bench.platform.SetBattery(BatteryStatus{true, false, percent});
            bench.PressStart();
            EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
        }
    }
}

// The window cannot be closed by the user while an update runs; it can before and after.
TEST(Protection, WindowRefusesToCloseWhileTheUpdateRuns) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    std::vector<bool> closedDuringUpdate;
    bench.window.onLog = [&](const ui::HeadlessWindow&, const std::string&) {
        closedDuringUpdate.push_back(bench.window.RequestClose());
    };
    bench.PressStart();
    ASSERT_EQ(closedDuringUpdate.size(), 3u);  // "Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"
    for (bool closed : closedDuringUpdate) EXPECT_FALSE(closed);
    EXPECT_FALSE(bench.window.closed);
    EXPECT_TRUE(bench.window.RequestClose());
}

// An exception out of the update gives everything back too.
TEST(Protection, ExceptionGivesEverythingBack) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    try {
        UpdateProtection protection(*bench.form);
        ASSERT_TRUE(protection.Take());
        EXPECT_TRUE(bench.platform.ShutdownBlocked());
        EXPECT_EQ(bench.form->protection, &protection);
        throw std::runtime_error("drive gone");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(bench.platform.ShutdownBlocked());
    EXPECT_FALSE(bench.window.updateRunning);
    EXPECT_EQ(bench.form->protection, nullptr);
    EXPECT_EQ(bench.platform.ProtectionEvents().size(), 2u);
}

// Start pressed again while the first update passes messages: the second press does
// nothing at all (no command, no box, no change to the controls), and the first update
// keeps its protection to the end.
TEST(Protection, ASecondStartDuringAnUpdateIsRefusedAndTheFirstStaysProtected) {
    for (const bool nt : {true, false}) {
        UpdateBench bench(nt);
        sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
        bench.StartUp();
        int nested = 0;
        bool stillProtected = true;
        bench.platform.Pump().SetHook([&] {
            // Once the first bank write has gone out, press Start again.
            if (nested > 0 || drive.Trace().empty() || FirstWrite(drive) == drive.Trace().size()) return;
            ++nested;
            const std::size_t commands = drive.Trace().size();
            const std::size_t boxes = bench.dialogs.boxes.size();
            const std::size_t protectionEvents = bench.platform.ProtectionEvents().size();
            bench.form->BitBtn2Click();
            EXPECT_EQ(drive.Trace().size(), commands) << "nt=" << nt;
            EXPECT_EQ(bench.dialogs.boxes.size(), boxes) << "nt=" << nt;
            EXPECT_EQ(bench.platform.ProtectionEvents().size(), protectionEvents) << "nt=" << nt;
            stillProtected = bench.platform.ShutdownBlocked() && bench.window.updateRunning &&
                             bench.form->protection != nullptr;
        });
        bench.PressStart();
        bench.platform.Pump().SetHook(nullptr);
        EXPECT_EQ(nested, 1) << "nt=" << nt;
        EXPECT_TRUE(stillProtected) << "nt=" << nt;
        EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!") << "nt=" << nt;
        EXPECT_EQ(drive.CommitCount(), 1) << "nt=" << nt;
        const auto& events = bench.platform.ProtectionEvents();
        ASSERT_EQ(events.size(), 2u) << "nt=" << nt;
        EXPECT_EQ(events[1].kind, "release shutdown block");
        EXPECT_EQ(events[1].commands, drive.Trace().size()) << "given back after the last command";
        EXPECT_EQ(bench.window.updateRunningChanges, (std::vector<bool>{true, false}));
        EXPECT_TRUE(bench.ControlsIdle());
    }
}

// A second protection while one is in place takes nothing, refuses, and gives back
// nothing of the first one's when it ends.
TEST(Protection, ASecondTakeRefusesRatherThanReleasesTheFirst) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    UpdateProtection first(*bench.form);
    ASSERT_TRUE(first.Take());
    {
        UpdateProtection second(*bench.form);
        EXPECT_FALSE(second.Take());
        EXPECT_NE(std::string(second.RefusalText()).find("already running"), std::string::npos);
        EXPECT_FALSE(second.ShutdownBlocked());
        second.Release();
        EXPECT_TRUE(bench.platform.ShutdownBlocked());
        EXPECT_TRUE(bench.window.updateRunning);
    }
    EXPECT_TRUE(bench.platform.ShutdownBlocked());
    EXPECT_TRUE(bench.window.updateRunning);
    EXPECT_EQ(bench.form->protection, &first);
    EXPECT_EQ(bench.platform.ProtectionEvents().size(), 1u);
    first.Release();
    EXPECT_FALSE(bench.platform.ShutdownBlocked());
    EXPECT_FALSE(bench.window.updateRunning);
}

// The reason shown by the system: the drive's printable characters only.
TEST(Protection, ReasonShowsOnlyPrintableCharactersOfTheDriveName) {
    struct Case {
        const char* name;
        const char* path;
        const char* shown;
    };
    const Case cases[] = {
        {"HUZO    MQT-0140A       ", "/dev/sr0", "HUZO MQT-0140A (/dev/sr0)"},
        {"HUZO    MQT-0140A       ", "\\\\.\\E:", "HUZO MQT-0140A (\\\\.\\E:)"},
        {"  A\tB\x01\xff", "", "A?B??"},
        {"", "1:2:0", "an optical drive (1:2:0)"},
        {"    ", "", "an optical drive"},
    };
    for (const Case& c : cases) {
        char text[200];
        UpdateProtection::ShutdownReason(c.name, c.path, text, sizeof text);
        EXPECT_EQ(std::string(text), std::string("Updating the firmware of ") + c.shown +
                                         ": turning the computer off now would damage the drive");
    }
    char tiny[8];
    UpdateProtection::ShutdownReason("HUZO", "/dev/sr0", tiny, sizeof tiny);
    EXPECT_EQ(std::string(tiny), "Updatin");
}

}  // namespace
}  // namespace huzo::test
