// The history as the journal of updates under way: what each program makes of an update
// that began and did not finish (the window's box, --list, --unattended, --history), which
// update closes it, and the copies taken from a drive whose flash holds an update that did
// not end verified (named "incomplete", never announced as the previous firmware). The
// last case kills a real child process in the middle of the flash.
#include "mode_bench.h"

#include "app/exit_status.h"
#include "app/records/firmware_copy_file.h"
#include "app/window/form1.h"
#include "app/modes/headless_session.h"
#include "app/records/update_history.h"
#include "app/records/update_journal.h"
#include "platform/printable_text.h"
#include "sim/drive_defaults.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace huzo {
namespace {

using test::HistoryFields;
using test::ModeBench;

constexpr const char* Device = "/dev/sr0";
constexpr const char* Model = "HUZO    MQT-0140A";
constexpr const char* Firmware = "HUZO    MQT-0140A       1.00";
constexpr std::uint32_t T1 = 1797200000u, T2 = T1 + 600, T3 = T2 + 600;

HistoryEntry Began(std::uint32_t seconds, const std::string& copy, const char* revision = "0.90",
                   const char* model = Model) {
    HistoryEntry entry;
    entry.began = true;
    entry.seconds = seconds;
    entry.device = Device;
    entry.identification = model;
    entry.revision = revision;
    entry.firmware = Firmware;
    entry.backup = copy;
    return entry;
}

HistoryEntry Outcome(std::uint32_t seconds, int status, std::optional<std::uint32_t> began) {
    HistoryEntry entry = Began(seconds, "");
    entry.began = false;
    entry.status = status;
    entry.beganSeconds = began;
    return entry;
}

void WriteHistory(const ModeBench& bench, const std::vector<HistoryEntry>& entries) {
    std::ofstream file(bench.dataFolder + HistoryFileName, std::ios::binary);
    for (const HistoryEntry& entry : entries) file << HistoryLine(entry) << "\n";
}

std::vector<std::string> HistoryFileLines(const ModeBench& bench) {
    return test::SplitLines(test::ReadText(bench.dataFolder + HistoryFileName));
}

std::string UnfinishedText(std::uint32_t seconds, const char* model = Model) {
    return std::string("unfinished: ") + Device + " | " + model + " | " + HistoryTimeText(seconds) + " | " + Firmware;
}

// The box that says where the way back is, after an update.
std::string PlaceBox(const std::vector<std::string>& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->rfind("box: Information | ", 0) == 0) return *line;
    return {};
}

// The window's program logic over the bench's drives and data folder: the window's rules
// (a copy before every update, the history written), every box answered Ok but the
// restart offer and the questions named.
struct WindowRun {
    explicit WindowRun(ModeBench& bench)
        : dialogs([this](const std::string& line) { events.push_back(line); }),
          atapi(*bench.platform, dialogs, bench.platform->DeviceCallHook(), &watch),
          session(atapi, *bench.platform, dialogs, [this](const std::string& line) { events.push_back(line); },
                  bench.slots, watch) {
        dialogs.choose = [this](std::string_view text, std::string_view) {
            if (text == OfferRestartText) return ui::BoxAnswer::Cancel;
            for (const std::string& start : cancelled)
                if (text.rfind(start, 0) == 0) return ui::BoxAnswer::Cancel;
            return ui::BoxAnswer::Ok;
        };
        session.Form().copyRule.make = true;
        session.Form().historyRule.write = true;
    }
    std::vector<std::string> events;
    std::vector<std::string> cancelled;
    ui::ScriptedDialogs dialogs;
    CommandWatch watch;
    TAtapi atapi;
    HeadlessSession session;
};

// Lines read back as they were written; anything else is no line of this form (and is
// printed as it is, never taken for an update).
TEST(Journal, LinesReadBackAsWritten) {
    HistoryEntry began = Began(T1, "/b/HUZO_a.pkg");
    began.identification = std::string("HUZO|\x1b", 6);
    HistoryEntry outcome = Outcome(T2, ExitFailedAfterWriting, T1);
    outcome.backup = "C:\\users\\copy.pkg";
    for (const HistoryEntry& entry : {began, outcome, Outcome(T3, ExitVerified, std::nullopt)}) {
        const std::string line = HistoryLine(entry);
        HistoryEntry read;
        ASSERT_TRUE(ParseHistoryLine(line, read)) << line;
        EXPECT_EQ(read.seconds, entry.seconds);
        EXPECT_EQ(read.began, entry.began);
        EXPECT_EQ(read.identification, HistoryField(entry.identification));
        EXPECT_EQ(read.backup, PrintableText(entry.backup));
        EXPECT_EQ(read.beganSeconds, entry.beganSeconds);
        if (!entry.began) {
            EXPECT_EQ(read.status, entry.status);
        }
    }
    const std::string good = HistoryLine(began);
    const std::string notLines[] = {
        "",
        "added by hand",
        good.substr(0, good.size() - 4),                                    // seven fields
        "2026-02-31 00:00:00Z | d | i | r | f | none | verified | 0",      // no such day
        "2026-02-28 00:00:00 | d | i | r | f | none | verified | 0",       // no Z
        "2026-02-28 00:00:00Z | d | i | r | f | none | verified | x",      // status not a number
        "2026-02-28 00:00:00Z | d | i | r | f | none | began | 0",         // began with a status
        "2026-02-28 00:00:00Z | d | i | r | f | none | began | - | x",     // began with a ninth field
        "2026-02-28 00:00:00Z | d | i | r | f | none | verified | 0 | 2026-02-28 00:00:00Z",
    };
    for (const std::string& line : notLines) {
        HistoryEntry read;
        EXPECT_FALSE(ParseHistoryLine(line, read)) << line;
    }
    EXPECT_EQ(ReadJournalText(std::string(notLines[3]) + "\r\n" + good + "\n").printedLines,
              (std::vector<std::string>{notLines[3],
                                        good.substr(0, good.size() - std::string(" | began | -").size()) + " | did not finish | -"}));
}

// The revision a copy is named by: the history first, then the identity in the copy's own
// bank 0, which the drive's report does not override.
TEST(Journal, CopyRevisionComesFromTheHistoryAndTheCopysBankZero) {
    const PackageSlots carried = EmbeddedPackageSlots();
    std::vector<std::uint8_t> empty(PackageSlotSize, 0);
    struct Case {
        const char* name;
        const std::uint8_t* slot;
        const char* identification;
        bool knownIncomplete;
        const char* revision;
    };
    const Case cases[] = {
        {"bank 0 over the drive's report", carried.slot1, "HUZO    MQT-0140A       ", false, "1.00"},
        {"the history says incomplete", carried.slot1, "HUZO    MQT-0140A       ", true, "incomplete"},
        {"bank 0 of another model", carried.slot1, "HUZO    MQT-0150A       ", false, "incomplete"},
        {"no package in the copy", empty.data(), "HUZO    MQT-0140A       ", false, "0.90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveNow now;
        std::snprintf(now.Identification, sizeof now.Identification, "%s", c.identification);
        std::snprintf(now.Revision, sizeof now.Revision, "0.90");
        EXPECT_EQ(CopyRevision(c.slot, now, c.knownIncomplete), c.revision);
    }
}

// Each state of the journal through each program that reads it.
TEST(Journal, StatesThroughEachProgram) {
    const std::string copyA = "/backups/HUZO_MQT-0140A_0.90_a.pkg";
    const std::string copyB = "/backups/HUZO_MQT-0140A_incomplete_b.pkg";
    struct Case {
        const char* name;
        std::vector<HistoryEntry> entries;
        std::optional<std::uint32_t> unfinishedAt;  // this drive's update that did not finish
        std::vector<std::string> printed;           // the outcome of each line --history prints
        bool copyIncomplete;                        // the copy the next update takes
        std::string lastComplete;                   // the way back then (empty: none)
        const char* otherModel = nullptr;           // an unfinished update of another drive
    };
    const Case cases[] = {
        {"began only", {Began(T1, copyA)}, T1, {"did not finish"}, true, copyA},
        {"began and verified", {Began(T1, copyA), Outcome(T2, ExitVerified, T1)}, {}, {"verified"}, false, ""},
        {"began and failed",
         {Began(T1, copyA), Outcome(T2, ExitFailedAfterWriting, T1)},
         {},
         {"failed after writing"},
         true,
         copyA},
        // The second copy was taken from the half-written flash: the first is the way back.
        {"began twice", {Began(T1, copyA), Began(T2, copyB, "incomplete")}, T2, {"did not finish", "did not finish"},
         true, copyA},
        {"began twice without copies", {Began(T1, ""), Began(T2, "")}, T2, {"did not finish", "did not finish"}, true,
         ""},
        // A later Start refused by a gate is not the outcome of the update that was cut off.
        {"began, then a refusal",
         {Began(T1, copyA), Outcome(T2, ExitRefused, std::nullopt)},
         T1,
         {"did not finish", "refused"},
         true,
         copyA},
        // A failed update does not close it; the next verified one does.
        {"began, failed again, then verified",
         {Began(T1, copyA), Began(T2, copyB, "incomplete"), Outcome(T2 + 60, ExitFailedAfterWriting, T2),
          Began(T3, copyB, "incomplete"), Outcome(T3 + 60, ExitVerified, T3)},
         {},
         {"did not finish", "failed after writing", "verified"},
         false,
         ""},
        // Another drive model once at the same path: not this drive.
        {"another drive at the path", {Began(T1, copyA, "0.90", "HUZO    OTHER-1")}, {}, {"did not finish"}, false, "",
         "HUZO    OTHER-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> unfinishedLines;
        if (c.unfinishedAt) unfinishedLines.push_back(UnfinishedText(*c.unfinishedAt));
        if (c.otherModel) unfinishedLines.push_back(UnfinishedText(T1, c.otherModel));

        {
            SCOPED_TRACE("--history");
            ModeBench bench;
            WriteHistory(bench, c.entries);
            ASSERT_EQ(bench.Run({"--history"}), ExitVerified);
            std::vector<std::string> outcomes;
            for (const std::string& line : bench.lines) outcomes.push_back(HistoryFields(line).at(6));
            EXPECT_EQ(outcomes, c.printed);
            for (const std::string& line : bench.lines)
                if (HistoryFields(line)[6] == "did not finish") {
                    EXPECT_EQ(HistoryFields(line)[7], "-");
                }
        }
        {
            SCOPED_TRACE("--list");
            ModeBench bench;
            bench.AddDrive("revision=0.90");
            WriteHistory(bench, c.entries);
            ASSERT_EQ(bench.Run({"--list"}), ExitVerified);
            ASSERT_EQ(bench.lines.size(), unfinishedLines.size() + 2);  // the drive, the exit
            EXPECT_EQ(std::vector<std::string>(bench.lines.begin(), bench.lines.begin() + unfinishedLines.size()),
                      unfinishedLines);
            EXPECT_EQ(bench.lines[unfinishedLines.size()].rfind("drive: ", 0), 0u);
            EXPECT_TRUE(bench.errorLines.empty());
        }
        for (const bool window : {true, false}) {
            SCOPED_TRACE(window ? "window" : "--unattended");
            ModeBench bench;
            sim::SimulatedDrive& drive = bench.AddDrive("revision=0.90");
            WriteHistory(bench, c.entries);
            std::vector<std::string> lines;
            if (window) {
                WindowRun run(bench);
                ASSERT_EQ(run.session.StartUp(), HeadlessSession::StillOpen);
                // The box comes first, before the start-up warning.
                ASSERT_FALSE(run.dialogs.boxes.empty());
                const std::string& first = run.dialogs.boxes[0].text;
                if (unfinishedLines.empty()) {
                    EXPECT_EQ(first.rfind(StartUpWarningStart, 0), 0u) << first;
                } else {
                    EXPECT_EQ(first.rfind(UnfinishedBoxStart, 0), 0u) << first;
                    EXPECT_EQ(run.dialogs.boxes[0].caption, "WARNING");
                    EXPECT_EQ(run.dialogs.boxes[1].text.rfind(StartUpWarningStart, 0), 0u);
                    EXPECT_NE(first.find("again at once, from the same firmware file"), std::string::npos);
                    // A box for a person: its own line breaks stay line breaks.
                    EXPECT_NE(first.find("\n\nUpdate the drive again"), std::string::npos) << first;
                    EXPECT_EQ(first.find("\\n"), std::string::npos) << first;
                    for (const auto& text : {std::string(Device), HistoryTimeText(c.unfinishedAt.value_or(T1)),
                                             std::string(Firmware)})
                        EXPECT_NE(first.find(text), std::string::npos) << text << " in " << first;
                    if (c.unfinishedAt && c.entries.back().began && !c.entries.back().backup.empty()) {
                        EXPECT_NE(first.find("The copy taken before it"), std::string::npos) << first;
                    }
                    if (!c.lastComplete.empty()) {
                        EXPECT_NE(first.find(c.lastComplete), std::string::npos) << first;
                    } else if (c.unfinishedAt) {
                        EXPECT_NE(first.find("No complete copy"), std::string::npos) << first;
                    }
                }
                ASSERT_EQ(run.session.Start(), ExitVerified);
                lines = run.events;
            } else {
                ASSERT_EQ(bench.Run({"--unattended"}), ExitVerified);
                std::vector<std::string> expected;
                for (const std::string& line : unfinishedLines) expected.push_back("huzoflash: " + line);
                EXPECT_EQ(bench.errorLines, expected);
                lines = bench.lines;
            }
            EXPECT_EQ(drive.CommitCount(), 1);
            // The new outcome line: revision before and the copy's name.
            const std::vector<std::string> fields = HistoryFields(HistoryFileLines(bench).back());
            ASSERT_EQ(fields.size(), 9u);
            EXPECT_EQ(fields[3], c.copyIncomplete ? "incomplete" : "0.90");
            const std::string copyName = std::filesystem::path(fields[5]).filename().string();
            EXPECT_EQ(copyName.rfind(c.copyIncomplete ? "HUZO_MQT-0140A_incomplete_" : "HUZO_MQT-0140A_0.90_", 0), 0u)
                << copyName;
            const std::string place = PlaceBox(lines);
            if (!c.copyIncomplete) {
                EXPECT_EQ(place, "box: Information | " + std::string(CopyPlaceStart) + "\\n" + fields[5] +
                                     "\\n\\nTo go back to it, update the drive from that file. -> ok");
            } else {
                EXPECT_EQ(place.find(CopyPlaceStart + ("\\n" + fields[5])), std::string::npos) << place;
                EXPECT_EQ(place.rfind("box: Information | " + std::string(IncompleteCopyStart), 0), 0u) << place;
                EXPECT_NE(place.find(c.lastComplete.empty() ? std::string(NoCompleteCopyText)
                                                            : CopyPlaceStart + ("\\n" + c.lastComplete)),
                          std::string::npos)
                    << place;
            }
            // The verified update closed this drive's unfinished one: --list names only others.
            bench.NextRun();
            ASSERT_EQ(bench.Run({"--list"}), ExitVerified);
            EXPECT_EQ(bench.lines.size(), c.otherModel ? 3u : 2u);
            EXPECT_EQ(bench.lines[0].rfind(c.otherModel ? "unfinished: " : "drive: ", 0), 0u) << bench.lines[0];
        }
    }
}

// Two updates of one drive, each through the window's form (two Starts in one window) and
// through the modes (--unattended twice): the second copy's name, its history line's
// revision before, and the box after it, for each way the first one ended.
TEST(Journal, SecondUpdateAfterTheFirstEnded) {
    struct Case {
        const char* name;
        std::optional<sim::Fault> fault;
        const char* cancelled;  // the question the window's person cancels
        int firstStatus;
        const char* secondRevision;
        bool wayBackIsFirstCopy;  // else the second copy is the previous firmware
    };
    sim::Fault bankFails;
    bankFails.op = sim::Operation::WriteFlash;
    bankFails.occurrence = 2;
    bankFails.status = 2;
    sim::Fault copyFails;
    copyFails.op = sim::Operation::ReadFlash38;
    copyFails.occurrence = 1;
    copyFails.status = 2;
    const Case cases[] = {
        // The flash holds the new firmware; the drive still reports 0.90 until it restarts.
        {"verified, restart declined", std::nullopt, nullptr, ExitVerified, "1.00", false},
        {"failed after writing", bankFails, nullptr, ExitFailedAfterWriting, "incomplete", true},
        {"refused before writing", copyFails, CopyFailedQuestionStart, ExitRefused, "0.90", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool window : {true, false}) {
            SCOPED_TRACE(window ? "window" : "--unattended");
            ModeBench bench;
            sim::SimulatedDrive& drive = bench.AddDrive("revision=0.90");
            if (c.fault) drive.AddFault(*c.fault);
            std::vector<std::string> lines;
            if (window) {
                WindowRun run(bench);
                if (c.cancelled) run.cancelled.push_back(c.cancelled);
                ASSERT_EQ(run.session.StartUp(), HeadlessSession::StillOpen);
                ASSERT_EQ(run.session.Start(), c.firstStatus);
                const std::size_t before = run.events.size();
                ASSERT_EQ(run.session.Start(), ExitVerified);
                lines.assign(run.events.begin() + static_cast<long>(before), run.events.end());
            } else {
                ASSERT_EQ(bench.Run({"--unattended"}), c.firstStatus);
                bench.NextRun();
                ASSERT_EQ(bench.Run({"--unattended"}), ExitVerified);
                EXPECT_TRUE(bench.errorLines.empty()) << bench.errorLines[0];
                lines = bench.lines;
            }
            EXPECT_EQ(drive.CommitCount(), c.firstStatus == ExitVerified ? 2 : 1);
            // The first update's lines, then the second's (began and outcome).
            const std::vector<std::string> history = HistoryFileLines(bench);
            ASSERT_GE(history.size(), 3u);
            const std::vector<std::string> first = HistoryFields(history[history.size() - 3]);
            const std::vector<std::string> second = HistoryFields(history.back());
            ASSERT_EQ(second.size(), 9u);
            EXPECT_EQ(first[3], "0.90");
            EXPECT_EQ(second[3], c.secondRevision);
            EXPECT_NE(std::filesystem::path(second[5]).filename().string().find(std::string("_") + c.secondRevision + "_"),
                      std::string::npos)
                << second[5];
            const std::string place = PlaceBox(lines);
            if (c.wayBackIsFirstCopy) {
                EXPECT_EQ(place.rfind("box: Information | " + std::string(IncompleteCopyStart), 0), 0u) << place;
                EXPECT_NE(place.find(CopyPlaceStart + ("\\n" + first[5])), std::string::npos) << place;
            } else {
                EXPECT_EQ(place.rfind("box: Information | " + std::string(CopyPlaceStart) + "\\n" + second[5], 0), 0u)
                    << place;
            }
        }
    }
}

// A window whose history cannot be written, where the person chose to update without a
// record: what it could not add still counts for its next Start.
TEST(Journal, WindowCountsWhatItCouldNotRecord) {
    ModeBench bench;
    sim::SimulatedDrive& drive = bench.AddDrive("revision=0.90");
    sim::Fault bankFails;
    bankFails.op = sim::Operation::WriteFlash;
    bankFails.occurrence = 2;
    bankFails.status = 2;
    drive.AddFault(bankFails);
    std::filesystem::create_directories(bench.dataFolder + HistoryFileName);
    WindowRun run(bench);
    ASSERT_EQ(run.session.StartUp(), HeadlessSession::StillOpen);
    ASSERT_EQ(run.session.Start(), ExitFailedAfterWriting);
    const std::string first = run.session.Form().copyPath;
    EXPECT_EQ(std::filesystem::path(first).filename().string().rfind("HUZO_MQT-0140A_0.90_", 0), 0u) << first;
    const std::size_t before = run.events.size();
    ASSERT_EQ(run.session.Start(), ExitVerified);
    const std::string second = run.session.Form().copyPath;
    EXPECT_EQ(std::filesystem::path(second).filename().string().rfind("HUZO_MQT-0140A_incomplete_", 0), 0u) << second;
    const std::string place = PlaceBox(std::vector<std::string>(run.events.begin() + static_cast<long>(before),
                                                                run.events.end()));
    EXPECT_EQ(place.rfind("box: Information | " + std::string(IncompleteCopyStart), 0), 0u) << place;
    EXPECT_NE(place.find(CopyPlaceStart + ("\\n" + first)), std::string::npos) << place;
}

// The unattended mode in a child process, killed with SIGKILL while the drive takes bank
// 3 (the child's time is the simulated platform's): the history keeps the line written
// before the first write. The next run reports the update, the copy it takes before
// updating again is "incomplete", and its verified update closes the record.
TEST(Journal, UpdateKilledAfterBankThreeIsReportedAndItsCopyIsIncomplete) {
    ModeBench bench;
    int notify[2], go[2];
    ASSERT_EQ(::pipe(notify), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(notify[0]);
        ::close(go[1]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        const std::string notifyFd = std::to_string(notify[1]), goFd = std::to_string(go[0]);
        ::execl(HUZO_SIGNAL_CHILD, HUZO_SIGNAL_CHILD, "bank3", notifyFd.c_str(), goFd.c_str(), "-",
                bench.dataFolder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(notify[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(notify[0], &byte, 1), 1) << "the child reached bank 3";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(notify[0]);
    ::close(go[1]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::vector<std::string> left = HistoryFileLines(bench);
    ASSERT_EQ(left.size(), 1u) << "the began line alone";
    const std::vector<std::string> began = HistoryFields(left[0]);
    ASSERT_EQ(began.size(), 8u);
    EXPECT_EQ(began[6], "began");
    EXPECT_EQ(began[3], "1.00");
    ASSERT_NE(began[5], "none");
    EXPECT_TRUE(std::filesystem::is_regular_file(began[5])) << "the copy before the first write";

    // The same drive in the next run (it still reports its old revision).
    bench.AddDrive("area-state=differs");
    const std::string unfinished = "unfinished: /dev/sr0 | HUZO    MQT-0140A | " + began[0] + " | " + began[4];
    ASSERT_EQ(bench.Run({"--list"}), ExitVerified);
    ASSERT_EQ(bench.lines.size(), 3u);
    EXPECT_EQ(bench.lines[0], unfinished);
    ASSERT_EQ(bench.Run({"--history"}), ExitVerified);
    ASSERT_EQ(bench.lines.size(), 1u);
    EXPECT_EQ(HistoryFields(bench.lines[0])[6], "did not finish");

    bench.NextRun();
    ASSERT_EQ(bench.Run({"--unattended"}), ExitVerified);
    EXPECT_EQ(bench.errorLines, std::vector<std::string>{"huzoflash: " + unfinished});
    const std::vector<std::string> outcome = HistoryFields(HistoryFileLines(bench).back());
    ASSERT_EQ(outcome.size(), 9u);
    EXPECT_EQ(outcome[3], "incomplete");
    EXPECT_EQ(std::filesystem::path(outcome[5]).filename().string().rfind("HUZO_MQT-0140A_incomplete_", 0), 0u)
        << outcome[5];
    const std::string place = PlaceBox(bench.lines);
    EXPECT_EQ(place.rfind("box: Information | " + std::string(IncompleteCopyStart), 0), 0u) << place;
    EXPECT_NE(place.find(CopyPlaceStart + ("\\n" + began[5])), std::string::npos) << place;

    bench.NextRun();
    ASSERT_EQ(bench.Run({"--list"}), ExitVerified);
    EXPECT_EQ(bench.lines.size(), 2u);
    EXPECT_EQ(bench.lines[0].rfind("drive: ", 0), 0u);
}

}  // namespace
}  // namespace huzo
