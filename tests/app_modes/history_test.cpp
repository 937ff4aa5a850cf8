// The history of updates: the lines each update adds (the line before its first write and
// its outcome: verified, refused by a gate, failed after writing), a history that cannot be
// written, and --history.
#include "mode_bench.h"

#include "app/exit_status.h"
#include "app/records/firmware_copy_file.h"
#include "app/window/form1.h"
#include "app/modes/headless_session.h"
#include "app/records/update_history.h"
#include "sim/drive_defaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace huzo {
namespace {

using test::HistoryFields;
using test::ModeBench;

std::vector<std::string> HistoryLines(const ModeBench& bench) {
    return test::SplitLines(test::ReadText(bench.dataFolder + HistoryFileName));
}

TEST(History, OneLinePerUpdateWithHowItEnded) {
    struct Case {
        const char* drive;
        std::vector<std::string> arguments;
        int status;
        const char* outcome;
        bool copied;
        bool began;  // the gates passed: a line before the first write
    };
    const Case cases[] = {
        {"revision=0.90", {"--unattended"}, ExitVerified, "verified", true, true},
        // The identity gate refuses it: nothing written, no copy made.
        {"firmware=odd,revision=0.90", {"--unattended"}, ExitRefused, "refused", false, false},
        // The drive never becomes ready after the commit.
        {"busy=100000,revision=0.90", {"--unattended", "--no-backup"}, ExitFailedAfterWriting, "failed after writing",
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        ModeBench bench;
        bench.AddDrive(c.drive);
        ASSERT_EQ(bench.Run(c.arguments), c.status);
        const std::vector<std::string> lines = HistoryLines(bench);
        ASSERT_EQ(lines.size(), c.began ? 2u : 1u);
        const std::vector<std::string> fields = HistoryFields(lines.back());
        ASSERT_EQ(fields.size(), c.began ? 9u : 8u) << lines.back();
        if (c.began) {
            // The began line: the same drive, firmware and copy, before the outcome.
            const std::vector<std::string> began = HistoryFields(lines[0]);
            ASSERT_EQ(began.size(), 8u) << lines[0];
            EXPECT_EQ(std::vector<std::string>(began.begin() + 1, began.begin() + 6),
                      std::vector<std::string>(fields.begin() + 1, fields.begin() + 6));
            EXPECT_EQ(began[6], "began");
            EXPECT_EQ(began[7], "-");
            EXPECT_EQ(fields[8], "began " + began[0]);
        }
        EXPECT_EQ(fields[0], UtcTimeText(bench.platform->WallClockSeconds()) + "Z");
        EXPECT_EQ(fields[1], "/dev/sr0");
        EXPECT_EQ(fields[2], "HUZO    MQT-0140A");
        EXPECT_EQ(fields[3], "0.90");
        EXPECT_EQ(fields[4].substr(0, 17), "HUZO    MQT-0140A");
        EXPECT_NE(fields[4].find("1.00"), std::string::npos) << "the firmware written, not the drive's";
        if (c.copied) {
            EXPECT_EQ(fields[5].rfind(bench.dataFolder + "backups/HUZO_MQT-0140A_0.90_", 0), 0u) << fields[5];
            EXPECT_TRUE(std::filesystem::is_regular_file(fields[5]));
        } else {
            EXPECT_EQ(fields[5], "none");
        }
        EXPECT_EQ(fields[6], c.outcome);
        EXPECT_EQ(fields[7], std::to_string(c.status));
        EXPECT_TRUE(bench.errorLines.empty());
    }
}

// A drive that leaves the bus after the commit: back after 5 s under a new node, the update
// is verified there and the history names the new node; never back, the modes end with
// their own status and outcome, and say once on standard error (not in the log, not as an
// event line) that the firmware was written and could not be checked, and what to do.
TEST(History, DriveThatLeavesAfterTheCommit) {
    struct Case {
        const char* drive;
        int status;
        const char* outcome;
        const char* device;
        bool told;
    };
    const Case cases[] = {
        {"leave=5,revision=0.90", ExitVerified, "verified", "/dev/sr1", false},
        {"leave=never,revision=0.90", ExitWrittenNotVerified, "written, not verified", "/dev/sr0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        ModeBench bench;
        bench.AddDrive(c.drive);
        ASSERT_EQ(bench.Run({"--unattended", "--no-backup"}), c.status);
        EXPECT_EQ(bench.lines.back(), "exit: " + std::to_string(c.status));
        // The line that the update began (at the node it began on), then its outcome.
        const std::vector<std::string> lines = HistoryLines(bench);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(HistoryFields(lines[0])[1], "/dev/sr0");
        const std::vector<std::string> fields = HistoryFields(lines[1]);
        ASSERT_EQ(fields.size(), 9u) << lines[1];
        EXPECT_EQ(fields[1], c.device);
        EXPECT_EQ(fields[6], c.outcome);
        EXPECT_EQ(fields[7], std::to_string(c.status));
        const std::string told = std::string("huzoflash: ") + NotVerifiedText + " " + NotVerifiedAdvice;
        EXPECT_EQ(bench.errorLines, c.told ? std::vector<std::string>{told} : std::vector<std::string>{});
        for (const std::string& line : bench.lines) EXPECT_EQ(line.find("could not be checked"), std::string::npos) << line;
    }
}

// Bytes from the drive cannot break the line: control bytes and the separator are escaped.
TEST(History, DriveTextIsEscaped) {
    ModeBench bench;
    sim::DriveSpec spec;
    spec.revision = std::string("\x1b|\n\x01", 4);
    std::string failure;
    bench.drives.push_back(sim::MakeDrive(spec, sim::FactsOf(bench.slots), bench.slots, failure));
    ASSERT_TRUE(bench.drives.back()) << failure;
    bench.platform->AddDrive(*bench.drives.back());
    ASSERT_EQ(bench.Run({"--unattended"}), ExitVerified);
    const std::vector<std::string> lines = HistoryLines(bench);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = HistoryFields(line);
        ASSERT_GE(fields.size(), 8u) << line;
        EXPECT_EQ(fields[3], "\\x1b\\x7c\\x0a\\x01");
    }
    EXPECT_EQ(HistoryFields(lines[1])[6], "verified");
}

// A history that cannot be written (a folder in its place): the line before the first
// write cannot be either, so the unattended mode refuses before anything is written, as for
// a copy that cannot be made; standard error says the history could not be read and, once,
// that it could not be written.
TEST(History, UnwritableHistoryRefusesTheUpdateBeforeItWrites) {
    ModeBench bench;
    sim::SimulatedDrive& drive = bench.AddDrive("default");
    std::filesystem::create_directories(bench.dataFolder + HistoryFileName);
    ASSERT_EQ(bench.Run({"--unattended"}), ExitRefused);
    EXPECT_EQ(drive.AreaWriteCount(), 0);
    EXPECT_EQ(drive.BankWriteCount(), 0);
    EXPECT_EQ(drive.CommitCount(), 0);
    int refusals = 0;
    for (const std::string& line : bench.lines)
        if (line.rfind(std::string("box: ERROR | ") + BeganLineFailedStart + ": " + bench.dataFolder + HistoryFileName,
                       0) == 0) {
            ++refusals;
            EXPECT_NE(line.find("Nothing was written to the drive."), std::string::npos) << line;
        }
    EXPECT_EQ(refusals, 1);
    ASSERT_EQ(bench.errorLines.size(), 2u);
    EXPECT_EQ(bench.errorLines[0], "huzoflash: cannot read the history of updates: " + bench.dataFolder +
                                       HistoryFileName + ": it is a directory");
    EXPECT_EQ(bench.errorLines[1].rfind(std::string("huzoflash: ") + HistoryFailureStart, 0), 0u);
    EXPECT_NE(bench.errorLines[1].find(bench.dataFolder + HistoryFileName), std::string::npos);
    EXPECT_EQ(bench.lines.back(), "exit: 3");
}

// The window: each Start asks before its first write whether to update without a record
// (Cancel writes nothing); the failure is told in one box after the update, once however
// many updates follow; the lines are written for every Start.
TEST(History, WindowAsksBeforeWritingAndTellsOnceInABoxAfterTheUpdate) {
    ModeBench bench;
    sim::SimulatedDrive& drive = bench.AddDrive("default");
    std::vector<std::string> events;
    ui::ScriptedDialogs dialogs([&events](const std::string& line) { events.push_back(line); });
    dialogs.choose = [](std::string_view, std::string_view) { return ui::BoxAnswer::Ok; };
    CommandWatch watch;
    TAtapi atapi(*bench.platform, dialogs, bench.platform->DeviceCallHook(), &watch);
    HeadlessSession session(atapi, *bench.platform, dialogs, [&events](const std::string& line) { events.push_back(line); },
                            bench.slots, watch);
    session.Form().historyRule.write = true;
    ASSERT_EQ(session.StartUp(), HeadlessSession::StillOpen);
    // Written while it can be.
    ASSERT_EQ(session.Start(), ExitVerified);
    ASSERT_EQ(HistoryLines(bench).size(), 2u);
    std::filesystem::remove(bench.dataFolder + HistoryFileName);
    std::filesystem::create_directories(bench.dataFolder + HistoryFileName);
    // Cancel: nothing written; the failure to write the history is told after it.
    dialogs.choose = [](std::string_view text, std::string_view) {
        return text.rfind(BeganLineFailedStart, 0) == 0 ? ui::BoxAnswer::Cancel : ui::BoxAnswer::Ok;
    };
    const long writesBefore = watch.Writes();
    const std::size_t beforeCancel = events.size();
    ASSERT_EQ(session.Start(), ExitRefused);
    EXPECT_EQ(watch.Writes(), writesBefore);
    EXPECT_EQ(drive.CommitCount(), 1);
    ASSERT_EQ(events.size(), beforeCancel + 2) << "the question and the failure box";
    EXPECT_EQ(events[beforeCancel].rfind(std::string("box: WARNING | ") + BeganLineFailedStart, 0), 0u);
    EXPECT_NE(events[beforeCancel].find("Cancel: nothing is written to the drive. -> cancel"), std::string::npos);
    EXPECT_EQ(events[beforeCancel + 1].rfind(std::string("box: WARNING | ") + HistoryFailureStart, 0), 0u);
    dialogs.choose = [](std::string_view, std::string_view) { return ui::BoxAnswer::Ok; };
    for (int start = 0; start < 2; ++start) {
        const std::size_t before = events.size();
        ASSERT_EQ(session.Start(), ExitVerified);
        int failureBoxes = 0, questions = 0, logLines = 0, verifiedAt = -1, boxAt = -1, questionAt = -1;
        for (std::size_t i = before; i < events.size(); ++i) {
            const std::string& line = events[i];
            if (line.rfind(std::string("box: WARNING | ") + BeganLineFailedStart, 0) == 0) {
                ++questions;
                questionAt = static_cast<int>(i);
            }
            if (line.rfind(std::string("box: WARNING | ") + HistoryFailureStart, 0) == 0) {
                ++failureBoxes;
                boxAt = static_cast<int>(i);
            }
            if (line.rfind("log: ", 0) == 0 && line.find("history") != std::string::npos) ++logLines;
            if (line == "log: Firmware Verify ok!!") verifiedAt = static_cast<int>(i);
        }
        // The first (refused) Start already told that the history cannot be written.
        EXPECT_EQ(failureBoxes, 0) << "start " << start;
        EXPECT_EQ(boxAt, -1);
        EXPECT_EQ(questions, 1) << "start " << start;
        EXPECT_LT(questionAt, verifiedAt);
        EXPECT_EQ(logLines, 0) << "not a line of the update's log";
    }
    EXPECT_EQ(drive.CommitCount(), 3);
}

TEST(History, HistoryOptionPrintsTheFile) {
    ModeBench bench;
    bench.AddDrive("revision=0.90");
    // None yet: nothing printed, status 0.
    ASSERT_EQ(bench.Run({"--history"}), ExitVerified);
    EXPECT_TRUE(bench.lines.empty());
    EXPECT_TRUE(bench.errorLines.empty());
    ASSERT_EQ(bench.Run({"--unattended"}), ExitVerified);
    bench.NextRun();
    ASSERT_EQ(bench.Run({"--unattended", "--no-backup"}), ExitVerified);
    // A line someone added by hand is escaped on the way out.
    {
        std::ofstream file(bench.dataFolder + HistoryFileName, std::ios::app | std::ios::binary);
        file << "added \x1b[2J by hand\r\n";
    }
    ASSERT_EQ(bench.Run({"--history"}), ExitVerified);
    // One line per update: the outcome line stands for the began line before it.
    const std::vector<std::string> lines = HistoryLines(bench);
    ASSERT_EQ(lines.size(), 5u);
    ASSERT_EQ(bench.lines.size(), 3u);
    EXPECT_EQ(bench.lines[0], lines[1]);
    EXPECT_EQ(bench.lines[1], lines[3]);
    EXPECT_EQ(HistoryFields(bench.lines[1])[5], "none");
    EXPECT_EQ(bench.lines[2], "added \\x1b[2J by hand");
    EXPECT_EQ(bench.drives[0]->CommitCount(), 2);

    // Unreadable: one clear error, status 3.
    std::filesystem::remove(bench.dataFolder + HistoryFileName);
    std::filesystem::create_directories(bench.dataFolder + HistoryFileName);
    EXPECT_EQ(bench.Run({"--history"}), ExitRefused);
    EXPECT_TRUE(bench.lines.empty());
    ASSERT_EQ(bench.errorLines.size(), 1u);
    EXPECT_EQ(bench.errorLines[0], "huzoflash: cannot read the history of updates: " + bench.dataFolder +
                                       HistoryFileName + ": it is a directory");
    // It reads only: it takes no other option.
    EXPECT_EQ(bench.Run({"--history", "--unattended"}), ExitBadUsage);
}

}  // namespace
}  // namespace huzo
