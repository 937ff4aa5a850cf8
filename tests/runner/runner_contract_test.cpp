// huzoflash-sim run as a separate program: its output lines, in order, for the runs the
// contract describes.
#include "sim_process.h"

#include "package/firmware_identity.h"
#include "package/package.h"
#include "package/package_scan.h"
#include "package_builder.h"
#include "sample_firmware.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace huzo {
namespace {

using test::SparseFile;
using test::SimResult;

// A list item the list lacks is bad usage: no drive is updated in its place.
TEST(RunnerContract, SelectingAMissingItemUpdatesNoDrive) {
    // A run without --start updates nothing, so its flash-sum line is the drive's untouched flash,
    // used below as the reference the refused run must still show.
    const SimResult idle = test::RunSim({"--drive", "default"});
    // The list holds one item, so index 3 is out of range and the runner must treat it as bad
    // usage with status 2.
    const SimResult result = test::RunSim({"--drive", "default", "--select", "3", "--start"});
    EXPECT_EQ(result.exitCode, 2);
    ASSERT_EQ(result.errorLines.size(), 1u);
    EXPECT_EQ(result.errorLines[0], "huzoflash-sim: --select 3: the list has 1 items");
    // FindLine gives the index of the first equal line, or -1 when there is none, so this demands
    // that "exit: 2" is the last stdout line and appears nowhere earlier.
    EXPECT_EQ(test::FindLine(result.lines, "exit: 2"), static_cast<int>(result.lines.size()) - 1);
    // The drive's flash is what it was.
    ASSERT_GE(idle.lines.size(), 3u);
    // In the idle run the flash-sum line sits just before the elapsed and exit closing lines; with
    // 7 lines, for example, it is at index 4.
    const std::string flashSum = idle.lines[idle.lines.size() - 3];
    // rfind with position 0 only matches at the start, so this is a starts-with check that the
    // picked line really is drive 0's flash sum.
    ASSERT_EQ(flashSum.rfind("drive 0: flash-sum ", 0), 0u);
    // The refused run printing the very same flash-sum line shows its drive was never written.
    EXPECT_GE(test::FindLine(result.lines, flashSum), 0);
}

using test::FindLine;
using test::RunSim;
// Formats as at least four lowercase, zero-padded hex digits, matching the checksum text of the
// flash-sum lines; for example 0x3a gives "003a". A uint16_t never needs more than four digits, so
// the 8-byte buffer always holds the result.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// The embedded package: its checksum and the list item of a drive that fits it.
struct Embedded {
    // Four hex digits from Hex4, compared against the tail of "drive N: flash-sum " lines.
    std::string checksum;
    // The 28-character identity split as its first 24 characters, a space, then its last 4, so the
    // item is 29 characters long.
    std::string item;
};

// Reads the package embedded in the test binary through the same package code the program uses: at
// least one package must be found, its header is loaded and the identity is derived from it. The
// design flag DeriveIdentity sets is not used here.
Embedded EmbeddedFacts() {
    PackageState state;
    state.slots = EmbeddedPackageSlots();
    EXPECT_GE(CountPackages(state.slots), 1);
    LoadActiveHeader(state, 1);
    bool design = false;
    DeriveIdentity(state, design);
    const std::string identity = state.identity.Text;
    // EXPECT rather than ASSERT, so a wrong size is reported and the function still goes on to
    // build the result.
    EXPECT_EQ(identity.size(), 28u);
    return {Hex4(state.header.Checksum), identity.substr(0, 24) + " " + identity.substr(24)};
}

// Keeps only stdout lines that begin with the prefix, in output order; stderr lines are not
// searched.
std::vector<std::string> LinesStartingWith(const SimResult& result, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : result.lines)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// The closing lines end every run: elapsed on the clock in use, then exit: N, and the
// process ends with the same N.
void ExpectClosing(const SimResult& result, int status = 0) {
    // An ASSERT inside a void helper only returns from the helper; the calling test goes on, with
    // the failure already recorded.
    ASSERT_GE(result.lines.size(), 2u);
    EXPECT_EQ(result.lines.back(), "exit: " + std::to_string(status));
    // The second-to-last line must be "elapsed: " and whole digits, with an optional dot and one
    // to three fractional digits.
    EXPECT_TRUE(std::regex_match(result.lines[result.lines.size() - 2],
                                 std::regex(R"(elapsed: \d+(\.\d{1,3})?)")))
        << result.lines[result.lines.size() - 2];
    // The process status must equal the N on the exit line, and any run that closes normally
    // writes nothing to stderr.
    EXPECT_EQ(result.exitCode, status);
    EXPECT_TRUE(result.errorLines.empty());
}

// Lines must appear in this order (others may come between).
void ExpectInOrder(const SimResult& result, const std::vector<std::string>& lines) {
    // Index from which the next expected line is searched for; it only ever moves forward.
    int at = 0;
    for (const std::string& line : lines) {
        const int found = FindLine(result.lines, line, at);
        ASSERT_GE(found, 0) << "missing, or out of order: " << line;
        // Searching from one past the match means each expected line must come strictly after the
        // previous one, so a line listed twice needs two separate occurrences; a match at index 4
        // makes the next search start at 5.
        at = found + 1;
    }
}

TEST(RunnerContract, WholeUpdateOfOneFittingDrive) {
    // Read before the run, so the expected list item and checksum come from the package rather
    // than being written into the test.
    const Embedded embedded = EmbeddedFacts();
    const SimResult result = RunSim({"--drive", "default", "--start"});
    ExpectClosing(result);
    const std::vector<std::string> expected = {
        "title: HUZOFlash V1.12",
        "list: " + embedded.item,
    };
    // The title and the single list line must be exactly the first two lines; the rest are only
    // checked for order.
    ASSERT_GE(result.lines.size(), 2u);
    EXPECT_EQ(result.lines[0], expected[0]);
    EXPECT_EQ(result.lines[1], expected[1]);
    ExpectInOrder(result, {"status: " + embedded.item, "log: Important Notice: ", "log: Flashing ..",
                           "log: Flash Complete!!", "log: Firmware Verify ok!!",
                           "box: Warning | Reboot this computer right now ? -> ok",
                           "restart: requested", "drive 0: flash-sum " + embedded.checksum});
    // No log line of the run may start with "Err", even where other lines lie between the expected
    // ones.
    EXPECT_TRUE(LinesStartingWith(result, "log: Err").empty());
    // Without --trace no command lines are expected at all.
    EXPECT_TRUE(LinesStartingWith(result, "cmd: ").empty()) << "commands only with --trace";
    // The run passes no --family, and no registry lines are expected from it.
    EXPECT_TRUE(LinesStartingWith(result, "registry: ").empty()) << "no registry on the NT family";
}

// Eight runs in all: both families times four drive classes, each with two --answer values given
// in order.
TEST(RunnerContract, EveryClassUpdatesOnBothFamilies) {
    const Embedded embedded = EmbeddedFacts();
    // Each pair must close with status 0, verify and leave the package's checksum in drive 0's
    // flash.
    for (const char* family : {"nt", "9x"}) {
        for (const char* driveClass : {"dvdrom", "combo", "writer", "cdrw"}) {
            const SimResult result = RunSim({"--family", family, "--drive", std::string("class=") + driveClass,
                                             "--answer", "ok", "--answer", "cancel", "--start"});
            ExpectClosing(result);
            EXPECT_GE(FindLine(result.lines, "log: Firmware Verify ok!!", 0), 0) << family << " " << driveClass;
            EXPECT_GE(FindLine(result.lines, "drive 0: flash-sum " + embedded.checksum, 0), 0)
                << family << " " << driveClass;
        }
    }
}

TEST(RunnerContract, AccessDeniedShowsTheSystemText) {
    // The fault applies to the third Inquiry and reports status 0; the run must still close
    // normally with status 0.
    const SimResult result = RunSim({"--drive", "default", "--fault", "Inquiry#3:status=0", "--start"});
    ExpectClosing(result);
    // The doubled backslash in the C++ literal means the program prints a backslash followed by n,
    // not a line break.
    EXPECT_GE(FindLine(result.lines, "dialog: Permission denied\\n", 0), 0);
}

TEST(RunnerContract, BadArgumentsEndWithStatusTwoAndOneLine) {
    // Each case is malformed in one way, and every one must be refused before anything runs.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--drive"},
        {"--drive", "colour=blue"},
        {"--drive", "vendor=NINECHARS"},
        {"--drive", "area=100:0:10"},
        {"--drive", "events=none"},
        {"--drive", "default", "--fault", "WriteFlash:status=256"},
        {"--drive", "default", "--fault", "writeflash:status=2"},
        {"--drive", "default", "--fault", "WriteFlash#0:hang"},
        {"--drive", "default", "--fault", "1/WriteFlash:hang"},
        {"--drive", "default", "--fault", "WriteFlash:sense=5/24/0"},
        {"--family", "95"},
        {"--auto-insert", "2"},
        {"--answer", "yes"},
        {"--select", "-1"},
        // Files that never end or are far too large: refused at once, unread.
        {"--drive", "profile=/dev/zero"},
        {"--drive", "profile=" + SparseFile()},
        // A value left out or empty.
        {"--drive", ""},
        {"--drive", "default", "--select", "--start"},
        {"--package"},
    };
    // Every case must give status 2, an empty stdout (not even title or exit lines) and exactly
    // one non-empty stderr line.
    for (const std::vector<std::string>& arguments : cases) {
        const SimResult result = RunSim(arguments);
        // The last argument labels the failing case; cases that share a last argument are told
        // apart by the argument vectors in the failure output.
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.lines.empty());
        ASSERT_EQ(result.errorLines.size(), 1u);
        EXPECT_FALSE(result.errorLines[0].empty());
    }
}

// --help and --version: text on stdout, nothing on stderr, status 0, nothing run; wherever
// they stand, the arguments before them are still checked.
TEST(RunnerContract, HelpAndVersionAnswerOnStdoutWithStatusZero) {
    // --help alone, and --help placed among valid options followed by --start; in both the usage
    // text replaces the run.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"--drive", "default", "--help", "--start"}}) {
        const SimResult result = RunSim(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.errorLines.empty());
        ASSERT_FALSE(result.lines.empty());
        EXPECT_EQ(result.lines[0], "usage: huzoflash-sim [OPTION]...");
        // No "exit: 0" line shows that no run took place.
        EXPECT_EQ(FindLine(result.lines, "exit: 0"), -1);
    }
    const SimResult version = RunSim({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.errorLines.empty());
    // The version output is exactly one line, built from the HUZOFLASH_VERSION macro that the
    // build defines.
    EXPECT_EQ(version.lines, std::vector<std::string>{std::string("huzoflash-sim ") + HUZOFLASH_VERSION});

    // An unknown option that comes before --help still wins: status 2 and one error line rather
    // than the help text.
    const SimResult bad = RunSim({"--bogus", "--help"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.errorLines.size(), 1u);
}

// Every option the help names is one the runner takes.
TEST(RunnerContract, HelpNamesOnlyOptionsTheRunnerTakes) {
    const SimResult help = RunSim({"--help"});
    // Matches help lines that start with two spaces and an option, with an optional value token
    // after one space; a line such as "  --family nt|9x" gives "--family" and "nt|9x".
    const std::regex optionLine(R"(^  (--[a-z-]+)(?: (\S+))?)");
    int named = 0;
    for (const std::string& line : help.lines) {
        std::smatch match;
        if (!std::regex_search(line, match, optionLine)) continue;
        const std::string option = match[1];
        // These two only print text and end the program, so trying them adds nothing here.
        if (option == "--help" || option == "--version") continue;
        // Counts the options found, so the check below can tell whether the regex matched the help
        // text at all.
        ++named;
        // A value the option accepts: the first of a list, or one of these.
        std::string value = match[2];
        // Keeps the text before the first '|', the first choice of a list; with no '|', find
        // returns npos and the whole token is kept.
        value = value.substr(0, value.find('|'));
        // These options take values that the help shows only as placeholders, so a value the
        // runner accepts is put in instead.
        if (option == "--drive") value = "default";
        if (option == "--package") value = "/nonexistent/package.pkg";
        if (option == "--fault") value = "Inquiry#9:status=0";
        if (option == "--select") value = "0";
        std::vector<std::string> arguments = {"--drive", "default", option};
        // The value is added only when the help line showed one; an option without a value token
        // is passed on its own.
        if (!match[2].str().empty()) arguments.push_back(value);
        // Runs with a drive present so that options which need one do not fail for that reason.
        const SimResult result = RunSim(arguments);
        SCOPED_TRACE(line);
        // Other errors, such as the missing package file, are allowed; only an "unknown argument"
        // error would mean the help names an option the runner lacks.
        for (const std::string& error : result.errorLines)
            EXPECT_EQ(error.find("unknown argument"), std::string::npos) << error;
    }
    // At least ten options must be named, so a change in the help layout that the regex no longer
    // matches makes the test fail rather than pass with nothing checked.
    EXPECT_GE(named, 10);
}

TEST(RunnerContract, InjectedFaultFailsTheFlash) {
    const Embedded embedded = EmbeddedFacts();
    // The first WriteFlash returns status 2 with sense data, failing the update once writing is
    // under way.
    const SimResult result =
        RunSim({"--drive", "default", "--fault", "WriteFlash#1:status=2,sense=5/24/0", "--start"});
    // The parameter area was already rewritten: failed after writing began.
    ExpectClosing(result, 4);
    ExpectInOrder(result, {"log: Flashing ..", "log: Err:Flash Fail!!"});
    // After the failure there is no completion line, no restart and no package checksum in the
    // drive's flash.
    EXPECT_EQ(FindLine(result.lines, "log: Flash Complete!!"), -1);
    EXPECT_EQ(FindLine(result.lines, "restart: requested"), -1);
    EXPECT_EQ(FindLine(result.lines, "drive 0: flash-sum " + embedded.checksum), -1);
}

TEST(RunnerContract, ABankWriteThatTimesOutIsNeverCommitted) {
    // The third WriteFlash hangs; --trace is needed to see which bank writes were sent.
    const SimResult result =
        RunSim({"--drive", "default", "--fault", "WriteFlash#3:hang", "--start", "--trace"});
    // Failed after writing began.
    ExpectClosing(result, 4);
    ExpectInOrder(result, {"log: Flashing ..", "log: Status:0x0 ; Err:Flash command(M) has problems.",
                           "log: Err:Flash Fail!!"});
    EXPECT_EQ(FindLine(result.lines, "log: Flash Complete!!"), -1);
    // The third bank write (bank 2) was the last write: no commit (bank byte E0h and up).
    std::vector<std::string> writes;
    // Keeps only lines with the bank-write prefix, cut to 21 characters: "cmd: " plus the first 16
    // hex digits, i.e. the first 8 bytes of the command block.
    for (const std::string& line : LinesStartingWith(result, "cmd: 5a00384855a0")) writes.push_back(line.substr(0, 21));
    // Exactly three writes whose eighth byte counts 00, 01, 02: the hung third write is the last
    // command of its kind to be sent.
    EXPECT_EQ(writes, (std::vector<std::string>{"cmd: 5a00384855a00500", "cmd: 5a00384855a00501",
                                                "cmd: 5a00384855a00502"}));
    EXPECT_EQ(FindLine(result.lines, "restart: requested"), -1);
}

TEST(RunnerContract, FaultGoesToTheNamedDriveOnly) {
    const Embedded embedded = EmbeddedFacts();
    // Two identical drives; the "0/" prefix aims the fault only at drive 0, while --select 1 picks
    // the second list item, so the faulty drive is never flashed.
    const SimResult result = RunSim({"--drive", "default", "--drive", "default", "--fault",
                                     "0/WriteFlash:status=2", "--select", "1", "--start"});
    // Status 0 shows the fault was never triggered by the update of drive 1.
    ExpectClosing(result);
    ExpectInOrder(result, {"log: Firmware Verify ok!!", "drive 1: flash-sum " + embedded.checksum});
    EXPECT_EQ(FindLine(result.lines, "drive 0: flash-sum " + embedded.checksum), -1);
}

TEST(RunnerContract, TraceShowsEveryCommandInItsPlace) {
    const SimResult result = RunSim({"--drive", "default", "--trace", "--start"});
    ExpectClosing(result);
    // Each trace line is "cmd: ", 24 hex digits (a 12-byte command block), a direction and a data
    // length in decimal.
    const std::regex cmd(R"(cmd: [0-9a-f]{24} (none|in|out) \d+)");
    const std::vector<std::string> commands = LinesStartingWith(result, "cmd: ");
    ASSERT_FALSE(commands.empty());
    for (const std::string& line : commands) EXPECT_TRUE(std::regex_match(line, cmd)) << line;
    // The device scan's INQUIRY comes before the window shows anything.
    EXPECT_EQ(result.lines[0].substr(0, 7), "cmd: 12");
    // Bank writes (data out) go between "Flashing .." and "Flash Complete!!".
    const int flashing = FindLine(result.lines, "log: Flashing ..");
    const int complete = FindLine(result.lines, "log: Flash Complete!!");
    ASSERT_GE(flashing, 0);
    ASSERT_GT(complete, flashing);
    int writes = 0;
    // Counts data-out commands strictly between the two markers.
    for (int i = flashing; i < complete; ++i) {
        const std::string& line = result.lines[static_cast<std::size_t>(i)];
        if (line.rfind("cmd: ", 0) == 0 && line.find(" out ") != std::string::npos) ++writes;
    }
    // At least eight, which matches the eight bank sizes that EmbeddedBankSizes reads from the
    // package header.
    EXPECT_GE(writes, 8);
}

TEST(RunnerContract, AreaStateDecidesTheRefresh) {
    // Data-out commands before "Flashing .." are the parameter-area writes (128 bytes each).
    struct Case {
        const char* drive;
        int areaWrites;
    };
    // Each drive description paired with the number of data-out commands expected before "Flashing
    // ..".
    const Case cases[] = {
        {"area-state=same", 0},
        {"default", 1},
        {"area-state=differs-last", 1},
        {"area=2:1000:200,area-state=differs-last", 4},
        {"area=2:1000:200,area-state=same", 0},
        {"area=none", 0},
    };
    for (const Case& c : cases) {
        const SimResult result = RunSim({"--drive", c.drive, "--trace", "--start"});
        ExpectClosing(result);
        const int flashing = FindLine(result.lines, "log: Flashing ..");
        ASSERT_GE(flashing, 0) << c.drive;
        int writes = 0;
        // Only lines before "Flashing .." are scanned, so bank writes are never counted here.
        for (int i = 0; i < flashing; ++i) {
            const std::string& line = result.lines[static_cast<std::size_t>(i)];
            if (line.rfind("cmd: ", 0) == 0 && line.find(" out ") != std::string::npos) {
                ++writes;
                // Each such write must end with " out 128"; substr of the last 8 characters is
                // exactly that text.
                EXPECT_EQ(line.substr(line.size() - 8), " out 128") << c.drive;
            }
        }
        // The count must match the table, and every case must still verify, so a skipped refresh
        // never blocks the update.
        EXPECT_EQ(writes, c.areaWrites) << c.drive;
        EXPECT_GE(FindLine(result.lines, "log: Firmware Verify ok!!"), 0) << c.drive;
    }
}

TEST(RunnerContract, DrivesAreListedInScanOrderWhenTheyFit) {
    const Embedded embedded = EmbeddedFacts();
    // The item's first 25 characters (identity and space) followed by "2.00": the list item of the
    // drive given revision=2.00.
    const std::string revision2 = embedded.item.substr(0, 25) + "2.00";
    // Four drives; only drive 0 and drive 2 are expected in the list, and --select 1 picks the
    // second item, which is drive 2.
    const SimResult result = RunSim({"--drive", "default", "--drive", "vendor=ACME", "--drive",
                                     "revision=2.00", "--drive", "code=XY", "--select", "1", "--start"});
    ExpectClosing(result);
    // Exactly two list lines, in scan order; the ACME and XY drives are absent.
    EXPECT_EQ(LinesStartingWith(result, "list: "),
              (std::vector<std::string>{"list: " + embedded.item, "list: " + revision2}));
    ExpectInOrder(result, {"status: " + embedded.item, "status: " + revision2,
                           "log: Firmware Verify ok!!"});
    // The second list item is the third drive: only its flash now holds the package.
    EXPECT_EQ(FindLine(result.lines, "drive 2: flash-sum " + embedded.checksum),
              static_cast<int>(result.lines.size()) - 4);
    for (const char* other : {"drive 0: flash-sum ", "drive 1: flash-sum ", "drive 3: flash-sum "})
        EXPECT_EQ(FindLine(result.lines, other + embedded.checksum), -1) << other;
}

TEST(RunnerContract, CancelledWarningAndMissingDriveCloseTheWindow) {
    // Cancelling the warning ends with status 3, before any log line; the cancelled warning is the
    // only box.
    const SimResult cancelled = RunSim({"--drive", "default", "--answer", "cancel", "--start"});
    ExpectClosing(cancelled, 3);
    EXPECT_TRUE(LinesStartingWith(cancelled, "log: ").empty());
    EXPECT_EQ(LinesStartingWith(cancelled, "box: ").size(), 1u);

    // No --drive at all: status 1, and the error box must be the third stdout line.
    const SimResult none = RunSim({"--start"});
    ExpectClosing(none, 1);
    EXPECT_EQ(FindLine(none.lines, "box: ERROR | Can't find the device to upgrade !! -> ok"), 2);
    EXPECT_TRUE(LinesStartingWith(none, "log: ").empty());
    // No drive lines, since there is no drive whose flash could be summed.
    EXPECT_TRUE(LinesStartingWith(none, "drive ").empty());
}

// Every way a run can end has its own status, on the exit: line and as the process's.
TEST(RunnerContract, ExitStatusTellsHowTheRunEnded) {
    // The process id in the name keeps concurrent test processes from writing the same file.
    const std::string zeros = (std::filesystem::temp_directory_path() /
                               ("huzoflash-runner-zero-" + std::to_string(::getpid()) + ".pkg"))
                                  .string();
    // One slot's worth of zero bytes, which the runner must treat as a file holding no package.
    std::ofstream(zeros, std::ios::binary).write(std::string(PackageSlotSize, '\0').data(),
                                                 static_cast<std::streamsize>(PackageSlotSize));
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // Each argument list paired with the status that both the exit line and the process must show.
    const Case cases[] = {
        {{"--drive", "default", "--start"}, 0},
        {{"--drive", "default"}, 0},  // no Start: nothing went wrong
        {{"--drive", "vendor=ACME", "--start"}, 1},
        {{"--drive", "default", "--answer", "cancel", "--start"}, 3},
        // The marker gate refuses before anything is written.
        {{"--drive", "firmware=odd", "--start"}, 3},
        {{"--drive", "default", "--fault", "WriteFlash#3:status=2,sense=5/24/0", "--start"}, 4},
        {{"--drive", "default", "--fault", "ReadFlash38#100+:status=2", "--start"}, 4},
        // The last Start counts.
        {{"--drive", "default", "--fault", "ReadAreaInfo#1:status=0", "--start", "--start"}, 0},
    };
    // The arguments, joined with spaces, label whichever case fails.
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        // ExpectClosing also demands an empty stderr and a well-formed elapsed line in every case.
        ExpectClosing(RunSim(c.arguments), c.status);
    }
    // A file without a package: an error line and the status of an unusable file.
    const SimResult noPackage = RunSim({"--package", zeros, "--drive", "default", "--start"});
    EXPECT_EQ(noPackage.exitCode, 8);
    EXPECT_EQ(noPackage.lines.back(), "exit: 8");
    // Removed after the checks; EXPECT failures do not return early, so this line is reached.
    std::filesystem::remove(zeros);
}

// A parameter-area descriptor that came back short (12 of its 16 bytes, reported good)
// is no drive without an area: the update ends with the refresh's line and the status of
// a refusal, with neither the area nor a bank written. A refused one still means no area,
// and the update goes on. Both families.
TEST(RunnerContract, AShortAreaDescriptorEndsTheUpdateBeforeAnythingIsWritten) {
    // The same two runs under the default family and under --family 9x.
    for (const bool olderFamily : {false, true}) {
        SCOPED_TRACE(olderFamily ? "9x" : "nt");
        // Builds the runner arguments around one fault; for the older family, --family 9x is put
        // at the front.
        const auto run = [olderFamily](const std::string& fault) {
            std::vector<std::string> arguments = {"--drive", "area-state=differs", "--trace", "--fault", fault,
                                                  "--start"};
            if (olderFamily) arguments.insert(arguments.begin(), {"--family", "9x"});
            return RunSim(arguments);
        };
        // The area descriptor read reports status 1 and a 12-byte length.
        const SimResult result = run("ReadAreaInfo:status=1,len=12");
        ExpectClosing(result, 3);
        // The descriptor read as traced: its command block and "in 16".
        const int descriptor = FindLine(result.lines, "cmd: 5a00384855a3000000000000 in 16");
        ASSERT_GE(descriptor, 0);
        // The very next line must be the area error, whose status text differs between the two
        // families.
        EXPECT_EQ(result.lines[static_cast<std::size_t>(descriptor) + 1],
                  olderFamily ? "log: Status:0x4 ; Err:Parameter area write has problems."
                              : "log: Status:0x0 ; Err:Parameter area write has problems.");
        // Nothing went to the drive after the descriptor: no area write (a2), no bank (a0).
        EXPECT_EQ(LinesStartingWith(result, "cmd: ").back(), "cmd: 5a00384855a3000000000000 in 16");
        EXPECT_TRUE(LinesStartingWith(result, "cmd: 5a00384855a2").empty());
        EXPECT_TRUE(LinesStartingWith(result, "cmd: 5a00384855a0").empty());
        // FindLine's -1 for a missing line is what makes EXPECT_LT against 0 pass.
        EXPECT_LT(FindLine(result.lines, "log: Flashing .."), 0);

        // Each family gets its own refusal status, both with the same sense data.
        const SimResult refused =
            run(olderFamily ? "ReadAreaInfo:status=4,sense=5/24/0" : "ReadAreaInfo:status=2,sense=5/24/0");
        // A refused descriptor counts as no area, so the run goes on to a full update with status
        // 0.
        ExpectClosing(refused, 0);
        EXPECT_TRUE(LinesStartingWith(refused, "cmd: 5a00384855a2").empty()) << "no area: none written";
        // Bank writes do happen in this case.
        EXPECT_FALSE(LinesStartingWith(refused, "cmd: 5a00384855a0").empty());
        EXPECT_GE(FindLine(refused.lines, "log: Firmware Verify ok!!"), 0);
    }
}

TEST(RunnerContract, DamagedPackageShowsOneBoxSendsNothingAndEndsWithSix) {
    // A huzoflash-sim whose carried package has one content byte of bank 5 changed: a copy of
    // the program with that byte changed in its image.
    std::ifstream built(HUZOFLASH_SIM_PATH, std::ios::binary);
    // Reads the whole built program into memory, byte by byte.
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
    // Exactly one package must be found in the image, so the offset below is the carried package.
    const FoundPackages found = FindPackages(image.data(), image.size());
    ASSERT_EQ(found.count, 1);
    // Skips the header and five banks to reach bank 5, then 0x40 bytes into it; XOR with 0x80
    // flips that byte's top bit.
    image[found.offset[0] + PackageHeaderSize + 5 * BankBytes + 0x40] ^= 0x80;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("huzoflash-runner-damaged-" + std::to_string(::getpid())))
                                 .string();
    // Writes the changed image to a temporary file named with the process id; mode 0700 makes it
    // executable by its owner.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    ::chmod(path.c_str(), 0700);
    // Runs the changed copy rather than HUZOFLASH_SIM_PATH, with two drives and tracing on.
    const SimResult result = test::RunProgram(path, {"--drive", "default", "--drive", "class=combo", "--trace", "--start"});
    // Removed right after the run, before any ASSERT below could end the test early and leave the
    // file behind.
    std::filesystem::remove(path);

    EXPECT_EQ(result.exitCode, 6);
    ASSERT_FALSE(result.lines.empty());
    EXPECT_EQ(result.lines.back(), "exit: 6");
    EXPECT_TRUE(result.errorLines.empty());
    // Exactly one box line must appear.
    const std::vector<std::string> boxes = LinesStartingWith(result, "box: ");
    ASSERT_EQ(boxes.size(), 1u) << "no start-up warning";
    EXPECT_EQ(boxes[0],
              "box: ERROR | The firmware inside this program is damaged !!\\n\\nNothing has been written to any "
              "drive. Please get the update tool again. -> ok");
    EXPECT_TRUE(LinesStartingWith(result, "log: ").empty());
    EXPECT_TRUE(LinesStartingWith(result, "list: ").empty());
    // The drive scan's commands come before the box; nothing after it reaches a drive.
    const int box = FindLine(result.lines, boxes[0]);
    // From the box to the last line, no line may be a command line.
    for (int i = box; i < static_cast<int>(result.lines.size()); ++i)
        EXPECT_NE(result.lines[static_cast<std::size_t>(i)].substr(0, 5), "cmd: ") << result.lines[static_cast<std::size_t>(i)];
    // Command lines must exist, so the check above shows where they stop rather than passing on a
    // run that traced nothing.
    EXPECT_FALSE(LinesStartingWith(result, "cmd: ").empty());
}

// The command block of a cmd: line (24 hex digits) and its data length.
struct TracedCommand {
    // Characters 5 to 28 of a "cmd: " line.
    std::string cdb;
    // The text between the block and the last space: "none", "in" or "out".
    std::string direction;
    // The decimal number after the last space.
    unsigned long length = 0;
};

// Parses command lines in the half-open range [from, to); to is also capped at the line count, so
// passing the full size is safe. A line "cmd: <24 hex digits> out 128" gives direction "out" and
// length 128.
std::vector<TracedCommand> TracedBetween(const SimResult& result, int from, int to) {
    std::vector<TracedCommand> commands;
    for (int i = from; i < to && i < static_cast<int>(result.lines.size()); ++i) {
        const std::string& line = result.lines[static_cast<std::size_t>(i)];
        if (line.rfind("cmd: ", 0) != 0) continue;
        TracedCommand command;
        command.cdb = line.substr(5, 24);
        const std::size_t space = line.rfind(' ');
        // Index 30 is 5 for "cmd: ", plus 24 hex digits, plus one space.
        command.direction = line.substr(30, space - 30);
        command.length = std::stoul(line.substr(space + 1));
        commands.push_back(command);
    }
    return commands;
}

bool IsBankWrite(const TracedCommand& c) {
    // Besides the prefix, the eighth byte (hex digits 14 and 15) must be below 8; for
    // "...a00502..." that byte is 02, so it counts, while bytes of 8 and above are not counted.
    return c.cdb.rfind("5a00384855a0", 0) == 0 && std::stoi(c.cdb.substr(14, 2), nullptr, 16) < 8;
}
// Matches on the prefix alone, whatever its later bytes.
bool IsAreaWrite(const TracedCommand& c) { return c.cdb.rfind("5a00384855a2", 0) == 0; }

// The first eight BankSize entries of the embedded package's header, widened to unsigned long for
// comparison with traced lengths.
std::vector<unsigned long> EmbeddedBankSizes() {
    PackageState state;
    state.slots = EmbeddedPackageSlots();
    LoadActiveHeader(state, 1);
    return std::vector<unsigned long>(state.header.BankSize, state.header.BankSize + 8);
}

TEST(RunnerContract, SelectAppliesToTheStartsThatFollowIt) {
    // A combo drive, then a DVD-ROM-only drive of the same model, in one run: the second
    // gets the package's bank sizes, nothing of the combo drive's lengths.
    const Embedded embedded = EmbeddedFacts();
    // Each --select applies to the --start after it: first item 0, the combo drive, then item 1,
    // the DVD-ROM-only drive.
    const SimResult result = RunSim({"--drive", "class=combo", "--drive", "class=dvdrom", "--trace", "--select",
                                     "0", "--start", "--select", "1", "--start"});
    ExpectClosing(result);
    // Both drives must list the same item, since they are the same model, each verifying in turn;
    // ExpectInOrder needs the two status and flashing lines to occur separately.
    ExpectInOrder(result, {"status: " + embedded.item, "log: Flashing ..", "log: Firmware Verify ok!!",
                           "status: " + embedded.item, "log: Flashing ..", "log: Firmware Verify ok!!",
                           "drive 0: flash-sum " + embedded.checksum, "drive 1: flash-sum " + embedded.checksum});
    // Each search starts from the previous marker, which splits the trace into the first and the
    // second flashing window.
    const int first = FindLine(result.lines, "log: Flashing ..");
    const int firstDone = FindLine(result.lines, "log: Flash Complete!!", first);
    const int second = FindLine(result.lines, "log: Flashing ..", firstDone);
    const int secondDone = FindLine(result.lines, "log: Flash Complete!!", second);
    ASSERT_GT(secondDone, second);
    std::vector<unsigned long> comboLengths, dvdLengths;
    for (const TracedCommand& c : TracedBetween(result, first, firstDone))
        if (IsBankWrite(c)) comboLengths.push_back(c.length);
    for (const TracedCommand& c : TracedBetween(result, second, secondDone))
        if (IsBankWrite(c)) dvdLengths.push_back(c.length);
    // The combo drive's bank writes carry these fixed lengths, whatever the package says.
    EXPECT_EQ(comboLengths, (std::vector<unsigned long>{0xFFFE, 0xF000, 0xF000, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE}));
    // The second drive's lengths must equal the header's bank sizes, with nothing carried over
    // from the first start.
    EXPECT_EQ(dvdLengths, EmbeddedBankSizes());
}

TEST(RunnerContract, MarkerGateRefusalWritesNothing) {
    // The carried package has no design marker; the drive's firmware carries the ODD one.
    for (const char* family : {"nt", "9x"}) {
        SCOPED_TRACE(family);
        // Read once per family; it is the same value each time.
        const Embedded embedded = EmbeddedFacts();
        const SimResult result = RunSim({"--family", family, "--drive", "firmware=odd", "--trace", "--start"});
        ExpectClosing(result, 3);  // refused before anything was written
        // The refusal must appear in the log, and flashing must never start.
        const int refused = FindLine(result.lines, "log: This firmware doesn't support !!(10)");
        ASSERT_GE(refused, 0);
        EXPECT_EQ(FindLine(result.lines, "log: Flashing .."), -1);
        // Across the whole trace: no area write and no data-out command of any kind.
        for (const TracedCommand& c : TracedBetween(result, 0, static_cast<int>(result.lines.size()))) {
            EXPECT_FALSE(IsAreaWrite(c)) << c.cdb;
            EXPECT_NE(c.direction, "out") << c.cdb;
        }
        // The drive's flash is left without the package.
        EXPECT_EQ(FindLine(result.lines, "drive 0: flash-sum " + embedded.checksum), -1);
    }
}

TEST(RunnerContract, DriveWithoutEventStatusVerifies) {
    const Embedded embedded = EmbeddedFacts();
    for (const char* family : {"nt", "9x"}) {
        for (const char* driveClass : {"writer", "dvdrom", "cdrw"}) {
            SCOPED_TRACE(std::string(family) + " " + driveClass);
            // events=no is combined with each class, under both families.
            const SimResult result = RunSim({"--family", family, "--drive",
                                             std::string("events=no,class=") + driveClass, "--trace", "--start"});
            ExpectClosing(result);
            ExpectInOrder(result, {"log: Flash Complete!!", "log: Firmware Verify ok!!",
                                   "drive 0: flash-sum " + embedded.checksum});
            // Commands whose block starts with 4a, the opcode of GET EVENT STATUS NOTIFICATION in
            // the MMC command set.
            int eventQueries = 0;
            for (const TracedCommand& c : TracedBetween(result, 0, static_cast<int>(result.lines.size())))
                if (c.cdb.rfind("4a", 0) == 0) ++eventQueries;
            // At least one was sent, so the drive's refusal was met and the update still verified.
            EXPECT_GT(eventQueries, 0) << "asked, and refused";
        }
    }
}

TEST(RunnerContract, DescriptorsTheProgramMustIgnoreRunToTheEnd) {
    const Embedded embedded = EmbeddedFacts();
    // Four area descriptors that the program must not act on.
    for (const char* area : {"area=8:0:80", "area=FF:100:40", "area=3:FFC0:80", "area=7:FFFF:FFFF"}) {
        SCOPED_TRACE(area);
        const SimResult result = RunSim({"--drive", area, "--trace", "--start"});
        ExpectClosing(result);
        const int flashing = FindLine(result.lines, "log: Flashing ..");
        ASSERT_GE(flashing, 0);
        // None of them may lead to an area write before flashing, and the update must still verify
        // and leave the package in flash.
        for (const TracedCommand& c : TracedBetween(result, 0, flashing)) EXPECT_FALSE(IsAreaWrite(c)) << c.cdb;
        ExpectInOrder(result, {"log: Firmware Verify ok!!", "drive 0: flash-sum " + embedded.checksum});
    }
}

TEST(RunnerContract, RealTimeClock) {
    // --real-time switches to the clock in use for elapsed; cancelling keeps the run short.
    const SimResult result = RunSim({"--drive", "default", "--answer", "cancel", "--real-time"});
    ExpectClosing(result, 3);
    // The elapsed value must begin with the digit 0.
    EXPECT_EQ(result.lines[result.lines.size() - 2].substr(0, 10), "elapsed: 0");
}

// The older family with a package whose vendor code marks the late W series, so that the
// auto-insert switch applies.
class OlderFamily : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A sample package with vendor code "WM", built from generated banks.
        pkg::SampleOptions sample;
        sample.code = "WM";
        const std::array<pkg::Bytes, 8> banks = pkg::MakeSampleBanks(sample);
        pkg::Bytes package;
        std::string error;
        // If building fails, ASSERT returns from SetUpTestSuite with the error; packagePath stays
        // empty, and the tests then fail on the missing package.
        ASSERT_TRUE(pkg::BuildPackage(std::vector<pkg::Bytes>(banks.begin(), banks.end()), true,
                                      package, error))
            << error;
        // Process id in the name, as with the other temporary files.
        packagePath = (std::filesystem::temp_directory_path() /
                       ("huzoflash-runner-wm-" + std::to_string(::getpid()) + ".pkg"))
                          .string();
        std::ofstream(packagePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
        // Little-endian 16-bit checksum at package bytes 32 and 33; bytes 0x34 and 0x12 give
        // 0x1234 and "1234".
        checksum = Hex4(static_cast<std::uint16_t>(package[32] | package[33] << 8));
    }
    // Deletes the file once all tests of the suite have run.
    static void TearDownTestSuite() { std::filesystem::remove(packagePath); }

    // Puts the package and a default drive ahead of each test's own arguments, so every run uses
    // the WM package on one drive.
    static SimResult Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--package", packagePath, "--drive", "default"});
        return RunSim(arguments);
    }

    // Static inline, so both values are set once and shared by every test of the suite.
    static inline std::string packagePath;
    static inline std::string checksum;
};

// The box line without its answer; each test appends "ok" or "cancel". The double space before
// "->" is part of the expected text.
const std::string SettingBox =
    "box: Warning | The OS will be Rebooted.\\n after restart finish, Don't forget to execute this "
    "update tool again!!  -> ";

TEST_F(OlderFamily, SettingOnAsksForARestartAndFlashesNothing) {
    // With the setting on (1), the first start must turn it off and ask for a restart instead of
    // flashing.
    const SimResult result = Run({"--family", "9x", "--auto-insert", "1", "--start"});
    ExpectClosing(result, 7);
    const int box = FindLine(result.lines, SettingBox + "ok");
    ASSERT_GE(box, 0);
    // The restart request is the line right after the box answered ok.
    EXPECT_EQ(result.lines[static_cast<std::size_t>(box) + 1], "restart: requested");
    EXPECT_EQ(FindLine(result.lines, "log: Flashing .."), -1);
    EXPECT_EQ(FindLine(result.lines, "drive 0: flash-sum " + checksum), -1);
    // The only registry line sets the value to 0.
    EXPECT_EQ(LinesStartingWith(result, "registry: "),
              std::vector<std::string>{"registry: AutoInsertNotification=0"});
}

TEST_F(OlderFamily, WholeSettingCycleOverTwoStarts) {
    // Start 1 switches the setting off (restart refused); start 2 flashes and switches it on.
    const SimResult result =
        Run({"--family", "9x", "--auto-insert", "1", "--answer", "ok", "--answer", "cancel",
             "--start", "--start"});
    ExpectClosing(result);
    // The first answer cancels the setting box (no restart); the second start flashes, its reboot
    // box takes the next answer, and the setting is set to 1 again.
    ExpectInOrder(result, {SettingBox + "cancel", "log: Flashing ..", "log: Firmware Verify ok!!",
                           "box: Warning | Reboot this computer right now ? -> ok", "restart: requested",
                           "drive 0: flash-sum " + checksum, "registry: AutoInsertNotification=1"});
    // The setting box is never answered ok, and only one restart line appears, from the second
    // start.
    EXPECT_EQ(FindLine(result.lines, SettingBox + "ok"), -1);
    EXPECT_EQ(LinesStartingWith(result, "restart: ").size(), 1u);
}

TEST_F(OlderFamily, RegistryVariants) {
    struct Case {
        std::vector<std::string> arguments;
        bool flashed;
        std::vector<std::string> inOrder;
        std::vector<std::string> registry;
        int status;
    };
    // Each case gives its arguments, whether the drive gets flashed, lines expected in order, the
    // exact registry lines and the closing status.
    const Case cases[] = {
        {{"--family", "9x", "--auto-insert", "0", "--start"}, true,
         {"log: Flashing ..", "log: Firmware Verify ok!!"}, {"registry: AutoInsertNotification=1"}, 0},
        {{"--family", "9x", "--auto-insert", "none", "--start"}, true,
         {"log: Flashing ..", "log: Firmware Verify ok!!"}, {"registry: AutoInsertNotification=1"}, 0},
        {{"--family", "9x", "--auto-insert", "nokey", "--start"}, false,
         {"dialog: Enum\\SCSI\\ Error", "log: Err:Change Setting Error."}, {}, 4},  // area rewritten
        {{"--family", "nt", "--auto-insert", "1", "--start"}, true,
         {"log: Flashing ..", "log: Firmware Verify ok!!"}, {}, 0},
    };
    for (const Case& c : cases) {
        // Arguments 1 and 3 are the family and the --auto-insert value, which label the case.
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments[3]);
        const SimResult result = Run(c.arguments);
        ExpectClosing(result, c.status);
        ExpectInOrder(result, c.inOrder);
        // Compared as a bool: the flash-sum line with the package checksum appears only for
        // flashed cases.
        EXPECT_EQ(FindLine(result.lines, "drive 0: flash-sum " + checksum) >= 0, c.flashed);
        // Must equal the expected registry lines exactly, so the nt case and the nokey case must
        // print none.
        EXPECT_EQ(LinesStartingWith(result, "registry: "), c.registry);
    }
}

}  // namespace
}  // namespace huzo
