// No command that writes, commits or stops can leave the recorder.
#include "app/records/record_gate.h"
#include "drive/tatapi.h"
#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace huzo {
namespace {

// A CommandObserver that only counts the commands it is told about. It stands behind the gate, so
// it shows what the gate passed on.
class Counting : public CommandObserver {
public:
    void AfterCommand(const CommandBlock&, const std::uint8_t*, std::uint32_t, std::uint8_t, std::uint8_t,
                      const SenseTriple&) override {
        ++seen;
    }
    int seen = 0;
};

// The nine operations the tests count as reads. Every command that reaches the drive, or that
// IsReadingCommand accepts, must be one of them.
const std::set<sim::Operation> Reads = {
    sim::Operation::TestUnitReady, sim::Operation::Inquiry,      sim::Operation::RequestSense,
    sim::Operation::ModeSenseCaps, sim::Operation::GetEventStatus, sim::Operation::ReadFlash32,
    sim::Operation::ReadFlash38,   sim::Operation::ReadAreaInfo, sim::Operation::ReadImage,
};

// Every command of the command set, through a TAtapi whose every command passes the gate:
// the drive receives the reads and nothing else.
TEST(RecordGate, OnlyReadsOfTheCommandSetReachTheDrive) {
    for (const char* driveClass : {"writer", "dvdrom"}) {
        sim::DriveConfig config;
        config.driveClass = std::string(driveClass) == "dvdrom" ? sim::DriveClass::DvdRom : sim::DriveClass::Writer;
        sim::SimulatedDrive drive(config);
        sim::SimPlatform platform;
        platform.AddDrive(drive);
        ui::ScriptedDialogs dialogs;
        Counting counting;
        // The gate is given to TAtapi as its fourth argument and forwards to the counting
        // observer.
        RecordGate gate(counting);
        TAtapi atapi(platform, dialogs, platform.DeviceCallHook(), &gate);
        ASSERT_EQ(atapi.DriveCount, 1);
        // The drive's trace is cleared after TAtapi's start-up scan, which removes the scan's
        // INQUIRY. The counting observer has still seen that command, which is why seen ends at 1
        // + 9.
        drive.ClearTrace();

        // 64 KiB is enough room for ReadImage's 0xFFFE bytes.
        std::uint8_t buffer[0x10000] = {};
        atapi.TestUnitReady();
        atapi.Inquiry(buffer);
        atapi.RequestSense(buffer);
        atapi.ModeSenseCaps(buffer);
        atapi.GetEventStatus(buffer, 0x10, 8);
        atapi.ReadFlash32(buffer, 1, 0x100);
        atapi.ReadFlash38(buffer, 1, 0x100);
        atapi.ReadAreaInfo(buffer);
        atapi.ReadImage(buffer, 0xFFFE);
        // The refusal count is taken here so that only the stops and writes below are counted.
        const long refusedBefore = gate.Refused();
        EXPECT_EQ(atapi.StopPlayScan(), 0);
        EXPECT_EQ(atapi.StopUnit(), 0);
        for (std::uint8_t bank = 0; bank < 8; ++bank) EXPECT_EQ(atapi.WriteFlash(buffer, 5, bank, 0x8000, 0), 0);
        // Four commit codes, each sent in modes 4 and 5, make eight commit attempts.
        for (std::uint8_t commit : {0xE1, 0xE8, 0xF1, 0xF8})
            for (std::uint8_t mode : {4, 5}) EXPECT_EQ(atapi.WriteFlash(buffer, mode, commit, 128, 0x1234), 0);
        EXPECT_EQ(atapi.WriteArea(buffer, 3, 0x100, 0x40), 0);
        // 2 stops + 8 bank writes + 8 commits + 1 area write = 19 refusals.
        EXPECT_EQ(gate.Refused() - refusedBefore, 2 + 8 + 8 + 1);

        // Exactly one trace entry for each of the nine read calls above.
        ASSERT_EQ(drive.Trace().size(), 9u) << driveClass << "\n" << drive.TraceText();
        for (const sim::TraceEntry& entry : drive.Trace())
            EXPECT_TRUE(Reads.count(sim::ClassifyCommand(entry.cdb))) << sim::TraceLine(entry);
        // None of the drive's write, commit or refused-commit counters may have moved.
        EXPECT_EQ(drive.BankWriteCount() + drive.AreaWriteCount() + drive.CommitCount() + drive.RefusedCommitCount(), 0);
        EXPECT_EQ(counting.seen, 1 + 9);  // the scan's INQUIRY too
    }
}

// Over every operation code, every vendor page and sub-command and every direction: what
// the gate lets through is a read as the drive understands it, in its own direction.
TEST(RecordGate, WhatPassesIsAReadAsTheDriveSeesIt) {
    int passed = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        // Only for opcode 0x5A are the page byte (byte 2) and the sub-command byte (byte 5) swept
        // through all 256 values. Every other opcode is tried with both bytes at 0.
        for (int page = 0; page < (opcode == 0x5A ? 256 : 1); ++page) {
            for (int sub = 0; sub < (opcode == 0x5A ? 256 : 1); ++sub) {
                for (bool vendor : {false, true}) {
                    for (std::uint8_t direction : {DirNone, DirIn, DirOut}) {
                        CommandBlock block;
                        block.bytes[0] = static_cast<std::uint8_t>(opcode);
                        block.bytes[1] = 0x01;
                        block.bytes[2] = static_cast<std::uint8_t>(page);
                        // The vendor case puts a fixed pair of values in bytes 3 and 4, so that
                        // commands with and without that marking are both tried.
                        block.bytes[3] = vendor ? 0x48 : 0;
                        block.bytes[4] = vendor ? 0x55 : 0;
                        block.bytes[5] = static_cast<std::uint8_t>(sub);
                        // Only combinations the gate lets through are checked. Each one must
                        // classify as a read and use the direction the simulated drive gives that
                        // operation.
                        if (!IsReadingCommand(block, direction)) continue;
                        ++passed;
                        const sim::Operation op = sim::ClassifyCommand(block.bytes);
                        ASSERT_TRUE(Reads.count(op)) << opcode << " " << page << " " << sub;
                        ASSERT_EQ(sim::SimulatedDrive::DirectionOf(op), direction) << sim::OperationName(op);
                    }
                }
            }
        }
    }
    // Requires that the sweep passed more than nine combinations, so the checks in the loop cannot
    // pass by seeing almost nothing.
    EXPECT_GT(passed, 9);
}

}  // namespace
}  // namespace huzo

#include "app/window/form1.h"
#include "sim/drive_defaults.h"
#include "ui/headless/reporting_window.h"

namespace huzo {
namespace {

// The window's log (--log) reports what a window shows with the same lines a headless
// window writes: start-up and a whole update through a window wrapped for reporting.
TEST(ReportingWindow, WritesTheHeadlessWindowsLines) {
    // Run 0 uses the headless window and the scripted dialogs directly. Run 1 uses the same pieces
    // wrapped for reporting.
    std::vector<std::string> lines[2];
    for (int reporting = 0; reporting < 2; ++reporting) {
        const PackageSlots slots = EmbeddedPackageSlots();
        sim::SimulatedDrive drive(sim::ResolveDrive(sim::DriveSpec{}, sim::FactsOf(slots)));
        sim::SimPlatform platform;
        platform.AddDrive(drive);
        const ui::EventSink sink = [&](const std::string& line) { lines[reporting].push_back(line); };
        // In the reporting run the inner dialogs and window get an empty sink, so every line in
        // that run comes from the wrappers.
        ui::ScriptedDialogs scripted(reporting ? ui::EventSink{} : sink);
        ui::HeadlessWindow headless(reporting ? ui::EventSink{} : sink);
        ui::ReportingDialogs reportingDialogs(scripted, sink);
        ui::ReportingWindow reportingWindow(headless, sink);
        ui::Dialogs& dialogs = reporting ? static_cast<ui::Dialogs&>(reportingDialogs) : scripted;
        ui::MainWindow& window = reporting ? static_cast<ui::MainWindow&>(reportingWindow) : headless;
        // The first dialog is answered Ok and the second Cancel, in both runs.
        scripted.answers = {ui::BoxAnswer::Ok, ui::BoxAnswer::Cancel};
        TAtapi atapi(platform, dialogs, platform.DeviceCallHook());
        TForm1 form(atapi, platform, window, dialogs, slots);
        // FormCreate must come first, for start-up; BitBtn2Click then drives the whole update.
        form.FormCreate();
        form.BitBtn2Click();
    }
    // Both runs must produce identical lines, and the update must have reached its verified log
    // line.
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_NE(std::find(lines[1].begin(), lines[1].end(), "log: Firmware Verify ok!!"), lines[1].end());
}

}  // namespace
}  // namespace huzo
