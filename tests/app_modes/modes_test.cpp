// --list, --unattended and --record over simulated drives.
#include "mode_bench.h"

#include "app/exit_status.h"
#include "app/firmware_file.h"
#include "app/records/record_gate.h"
#include "package/firmware_identity.h"
#include "drive/drive_profile.h"
#include "ui/headless/headless_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace huzo {
namespace {

using test::ModeBench;

// Index of the first line equal to text as a whole, or -1 when none is.
int Find(const std::vector<std::string>& lines, const std::string& text) {
    const auto at = std::find(lines.begin(), lines.end(), text);
    return at == lines.end() ? -1 : static_cast<int>(at - lines.begin());
}

// Index of the first line that begins with start (rfind at position 0 tests only the prefix), or
// -1.
int FindStart(const std::vector<std::string>& lines, const std::string& start) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(start, 0) == 0) return static_cast<int>(i);
    return -1;
}

// The 24-character identity the package expects: resize pads the vendor to 8 and the product to 16
// with spaces, or cuts a longer one. For example, a 4-character vendor gets four trailing spaces.
std::string Identity(ModeBench& bench) {
    const sim::PackageFacts facts = sim::FactsOf(bench.slots);
    std::string vendor = facts.vendor, product = facts.product;
    vendor.resize(8, ' ');
    product.resize(16, ' ');
    return vendor + product;
}

// False as soon as the trace holds a flash write, an area write, a stop unit, a stop play/scan or
// any command the simulator cannot classify.
bool OnlyReads(const sim::SimulatedDrive& drive) {
    for (const sim::TraceEntry& entry : drive.Trace()) {
        const sim::Operation op = sim::ClassifyCommand(entry.cdb);
        if (op == sim::Operation::WriteFlash || op == sim::Operation::WriteArea || op == sim::Operation::StopUnit ||
            op == sim::Operation::StopPlayScan || op == sim::Operation::Unknown)
            return false;
    }
    return true;
}

// Four drives, one line each: sr0 fits; sr1's vendor breaks the identity, so its code is never
// checked ("-"); sr2 keeps the identity but fails the code check; sr3's product holds the
// separator and a control byte.
TEST(ListMode, OneLinePerDriveAndWhetherTheFirmwareFits) {
    ModeBench bench;
    bench.AddDrive("default");
    bench.AddDrive("vendor=ACME");
    bench.AddDrive("code=XY");
    // "A|B\x01" is padded to 16 raw bytes (4 plus 12 spaces) before the listing escapes '|' as
    // \x7c and the control byte as \x01, so the field separator stays unambiguous.
    bench.AddDrive(std::string("product=") + "A|B\x01");
    const sim::PackageFacts facts = sim::FactsOf(bench.slots);
    const std::string identity = Identity(bench);
    // One fitting drive is enough for status 0.
    EXPECT_EQ(bench.Run({"--list"}), ExitVerified);
    const std::vector<std::string> expected = {
        "drive: /dev/sr0 | " + identity + " | " + facts.revision + " | identity yes | code yes | fits",
        "drive: /dev/sr1 | ACME    " + identity.substr(8) + " | " + facts.revision + " | identity no | code - | no",
        "drive: /dev/sr2 | " + identity + " | " + facts.revision + " | identity yes | code no | no",
        "drive: /dev/sr3 | " + identity.substr(0, 8) + "A\\x7cB\\x01             | " + facts.revision +
            " | identity no | code - | no",
        "exit: 0",
    };
    EXPECT_EQ(bench.lines, expected);
    // Nothing but the scan's INQUIRY and the vendor-code INQUIRY.
    for (const auto& drive : bench.drives)
        for (const sim::TraceEntry& entry : drive->Trace())
            EXPECT_EQ(sim::ClassifyCommand(entry.cdb), sim::Operation::Inquiry);
}

// With no drive at all the only line is the exit line; a drive whose product differs does not fit
// either, so both end with status 1.
TEST(ListMode, StatusSaysWhetherADriveFits) {
    ModeBench none;
    EXPECT_EQ(none.Run({"--list"}), ExitNoFittingDrive);
    EXPECT_EQ(none.lines, std::vector<std::string>{"exit: 1"});
    ModeBench other;
    other.AddDrive("product=OTHER");
    EXPECT_EQ(other.Run({"--list"}), ExitNoFittingDrive);
}

// sr0 (ACME) does not fit, so the first fitting drive is sr1, and only it is committed.
TEST(UnattendedMode, UpdatesTheFirstFittingDriveWithTheRunnersEventLines) {
    ModeBench bench;
    bench.AddDrive("vendor=ACME");
    sim::SimulatedDrive& drive = bench.AddDrive("default");
    EXPECT_EQ(bench.Run({"--unattended", "--reinstall"}), ExitVerified);
    const std::string identity = Identity(bench);
    EXPECT_EQ(bench.lines.front(), "title: HUZOFlash V1.12");
    EXPECT_GE(FindStart(bench.lines, "box: WARNING | This flash tool only supports"), 0);
    // The warning box is answered without a display; its line ends with the answer given.
    EXPECT_TRUE(bench.lines[static_cast<std::size_t>(FindStart(bench.lines, "box: WARNING"))].ends_with("-> ok"));
    EXPECT_GE(Find(bench.lines, "log: Firmware Verify ok!!"), 0);
    // The restart offer is declined without --restart.
    EXPECT_EQ(bench.lines[bench.lines.size() - 2], "box: Warning | Reboot this computer right now ? -> cancel");
    EXPECT_EQ(bench.lines.back(), "exit: 0");
    EXPECT_EQ(bench.platform->RestartRequests(), 0);
    EXPECT_EQ(drive.CommitCount(), 1);
    EXPECT_EQ(bench.drives[0]->CommitCount(), 0);
}

// Both drives fit; --device overrides picking the first one, and --restart answers the offer with
// ok, giving one restart request.
TEST(UnattendedMode, DevicePicksTheDriveAndRestartAcceptsTheOffer) {
    ModeBench bench;
    bench.AddDrive("default");
    bench.AddDrive("default");
    EXPECT_EQ(bench.Run({"--unattended", "--device", "/dev/sr1", "--restart", "--reinstall"}),
              ExitVerified);
    EXPECT_EQ(bench.drives[0]->CommitCount(), 0);
    EXPECT_EQ(bench.drives[1]->CommitCount(), 1);
    EXPECT_GE(Find(bench.lines, "box: Warning | Reboot this computer right now ? -> ok"), 0);
    EXPECT_EQ(bench.platform->RestartRequests(), 1);
}

// Each case gets its own bench; the expected status is set by the drive description and arguments,
// from no drive or an absent --device through a refused firmware to a log path in a missing
// directory.
TEST(UnattendedMode, StatusesOfTheWaysItEnds) {
    struct Case {
        std::vector<std::string> drives;
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{}, {"--unattended"}, ExitNoFittingDrive},
        {{"default"}, {"--unattended", "--device", "/dev/sr7"}, ExitNoFittingDrive},
        {{"firmware=odd,revision=0.90"}, {"--unattended"}, ExitRefused},
        {{"default"}, {"--unattended", "--device", "/dev/sr0", "--log", "/nonexistent/dir/log"}, ExitBadUsage},
        {{"busy=100000,revision=0.90"}, {"--unattended"}, ExitFailedAfterWriting},
    };
    for (const Case& c : cases) {
        ModeBench bench;
        for (const std::string& spec : c.drives) bench.AddDrive(spec);
        // The first drive description is streamed with a failure so the failing case can be told
        // apart.
        EXPECT_EQ(bench.Run(c.arguments), c.status) << (c.drives.empty() ? "" : c.drives[0]);
        // The bad-usage case ends before any event line is written and before any command reaches
        // the drive it added.
        if (c.status == ExitBadUsage) {
            // A log that cannot be opened ends it before anything else.
            EXPECT_TRUE(bench.lines.empty());
            EXPECT_TRUE(bench.drives[0]->Trace().empty());
        } else {
            ASSERT_FALSE(bench.lines.empty());
            EXPECT_EQ(bench.lines.back(), "exit: " + std::to_string(c.status));
        }
    }
}

// The lock is taken on the platform before Run, as another running copy would hold it. Both modes
// then stop with status 5 and the two lines shown.
TEST(UnattendedMode, AnotherCopyHoldsTheLock) {
    for (const char* mode : {"--unattended", "--list"}) {
        ModeBench bench;
        bench.AddDrive("default");
        ASSERT_TRUE(bench.platform->AcquireSingleInstance(InstanceLockName));
        EXPECT_EQ(bench.Run({mode}), ExitAnotherCopy);
        EXPECT_EQ(bench.lines, (std::vector<std::string>{"error: another copy is running", "exit: 5"}));
        EXPECT_TRUE(bench.drives[0]->Trace().empty()) << "nothing sent before the lock";
    }
}

// Two runs append to one log: an update with --trace, then a listing. The log must carry a header,
// drive lines, the same event lines as standard output and the traced commands.
TEST(LogFile, AppendsStampedLinesWithTheVersionPackageDriveEventsAndCommands) {
    const std::string path = test::TempPath("unattended.log");
    // A log left by an earlier run would add lines, since the log appends.
    std::remove(path.c_str());
    ModeBench bench;
    bench.AddDrive("default");
    ASSERT_EQ(bench.Run({"--unattended", "--reinstall", "--log", path, "--trace"}), ExitVerified);
    ModeBench listing;
    listing.AddDrive("default");
    ASSERT_EQ(listing.Run({"--list", "--log", path}), ExitVerified);
    const std::vector<std::string> log = test::SplitLines(test::ReadText(path));
    ASSERT_GT(log.size(), 10u);
    std::vector<std::string> texts;
    for (const std::string& line : log) {
        // "YYYY-MM-DD HH:MM:SSZ " before every line.
        ASSERT_GT(line.size(), 21u);
        // Spot checks of the stamp's fixed positions: the date dash, the space before the time and
        // the closing Z.
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[10], ' ');
        EXPECT_EQ(line[19], 'Z');
        texts.push_back(line.substr(21));
    }
    const sim::PackageFacts facts = sim::FactsOf(bench.slots);
    EXPECT_EQ(texts[0], "version: huzoflash 1.12");
    // The second line names the package's slot number, identity and revision, then a checksum that
    // is not compared.
    EXPECT_EQ(texts[1].rfind("package: 1 " + Identity(bench) + facts.revision + " checksum ", 0), 0u) << texts[1];
    EXPECT_GE(Find(texts, "drive: " + Identity(bench) + " " + facts.revision + " at /dev/sr0"), 0);
    // The event lines of both runs, in order, as they went to standard output.
    std::vector<std::string> expected = bench.lines;
    expected.insert(expected.end(), listing.lines.begin(), listing.lines.end());
    std::vector<std::string> events;
    for (const std::string& text : texts) {
        // Header lines, "drive: ... at /dev/" lines and command lines are dropped; what is left
        // must equal both runs' standard output, concatenated in order.
        const bool header = text.rfind("version: ", 0) == 0 || text.rfind("package: ", 0) == 0;
        const bool driveAt = text.rfind("drive: ", 0) == 0 && text.find(" at /dev/") != std::string::npos;
        if (!header && !driveAt && text.rfind("cmd: ", 0) != 0) events.push_back(text);
    }
    EXPECT_EQ(events, expected);
    // Commands: block, direction, length, status, sense; a bank write is there, its data is not.
    int writes = 0;
    for (const std::string& text : texts) {
        // A bank write is counted by its command prefix and its outgoing 32768-byte length.
        if (text.rfind("cmd: 5a00384855a0", 0) == 0 && text.find(" out 32768 ") != std::string::npos) ++writes;
        // No line may hold the word "data", and none may reach 200 characters, so no written data
        // is dumped into the log.
        EXPECT_EQ(text.find("data"), std::string::npos);
        EXPECT_LT(text.size(), 200u);
    }
    EXPECT_GE(writes, 1);
    // A command that failed is logged with its status and sense bytes as well.
    EXPECT_GE(Find(texts, "cmd: 000000000000000000000000 none 0 status 2 sense 02/3a/01"), 0);
    // The --list run appended after it.
    EXPECT_EQ(texts[texts.size() - 1], "exit: 0");
    EXPECT_EQ(FindStart(texts, "drive: /dev/sr0 | "), static_cast<int>(texts.size()) - 2);
    std::remove(path.c_str());
}

// An ACME drive that does not fit and a fitting combo drive; recording must pick sr1 and send
// either drive only reads, leaving the flash as it was.
TEST(RecordMode, WritesAProfileOfReadsOnly) {
    const std::string path = test::TempPath("record.profile");
    ModeBench bench;
    bench.AddDrive("vendor=ACME");
    sim::SimulatedDrive& drive = bench.AddDrive("class=combo");
    const auto flashBefore = drive.Flash();
    EXPECT_EQ(bench.Run({"--record", path}), ExitVerified);
    EXPECT_EQ(bench.lines.back(), "exit: 0");
    EXPECT_TRUE(OnlyReads(drive));
    EXPECT_TRUE(OnlyReads(*bench.drives[0]));
    EXPECT_EQ(drive.Flash(), flashBefore);
    DriveProfile profile;
    std::string error;
    ASSERT_TRUE(ReadDriveProfile(path, profile, error)) << error;
    EXPECT_EQ(profile.device, "/dev/sr1");
    // The whole flash read back, 256 bytes a read.
    int flashReads = 0;
    for (const ProfileEntry& entry : profile.entries)
        if (sim::ClassifyCommand(entry.block.bytes) == sim::Operation::ReadFlash38 && entry.data.size() == 256) ++flashReads;
    // At least 8 × 256 = 2048 reads of 256 bytes each, i.e. 512 KiB read back.
    EXPECT_GE(flashReads, 8 * 256);
    std::remove(path.c_str());

    // Without a fitting drive the mode ends with status 1; the path was removed above, so any file
    // found there was made by this run.
    ModeBench none;
    none.AddDrive("code=XY");
    EXPECT_EQ(none.Run({"--record", path}), ExitNoFittingDrive);
    // No profile is left behind.
    std::FILE* left = std::fopen(path.c_str(), "r");
    EXPECT_EQ(left, nullptr);
    if (left != nullptr) std::fclose(left);
}

}  // namespace
}  // namespace huzo

namespace huzo {
namespace {

// The window's log names every drive the scan found, with its device.
TEST(LogFile, WindowLogNamesEveryScannedDrive) {
    // Any log left by an earlier run is removed first, so the file holds only this test's lines.
    const std::string path = test::TempPath("window.log");
    std::remove(path.c_str());
    ModeBench bench;
    bench.AddDrive("default");
    bench.AddDrive("vendor=ACME");
    ui::ScriptedDialogs dialogs;
    // TAtapi scans the platform's drives through the same device call hook the modes use.
    TAtapi atapi(*bench.platform, dialogs, bench.platform->DeviceCallHook());
    {
        // The log lives only in this block, so it is closed before the file is read.
        LogFile log;
        std::string why;
        ASSERT_TRUE(log.Open(path, why)) << why;
        LogScannedDrives(log, atapi);
    }
    const std::vector<std::string> lines = test::SplitLines(test::ReadText(path));
    // Two scanned drives give exactly two lines, in device order.
    ASSERT_EQ(lines.size(), 2u);
    const std::string revision = sim::FactsOf(bench.slots).revision;
    // substr(21) drops the 21-character time stamp.
    EXPECT_EQ(lines[0].substr(21), "drive: " + Identity(bench) + " " + revision + " at /dev/sr0");
    EXPECT_EQ(lines[1].substr(21), "drive: ACME    " + Identity(bench).substr(8) + " " + revision + " at /dev/sr1");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace huzo

namespace huzo {
namespace {

// Stricter than OnlyReads: the first 12 bytes of each traced block are judged, with the transfer
// direction, by IsReadingCommand.
bool OnlyReadingCommands(const sim::SimulatedDrive& drive) {
    for (const sim::TraceEntry& entry : drive.Trace()) {
        CommandBlock block;
        std::memcpy(block.bytes, entry.cdb, 12);
        if (!IsReadingCommand(block, entry.direction)) return false;
    }
    return true;
}

// --backup alone: a copy of the drive's firmware with reading commands only, a package that
// names the drive; a failed flash read leaves no file and ends with status 3.
TEST(BackupMode, CopiesTheDrivesFirmwareWithReadingCommandsOnly) {
    test::ModeBench bench;
    sim::SimulatedDrive& drive = bench.AddDrive("revision=0.90");
    const std::string file = test::TempPath("copy.pkg");
    ASSERT_EQ(bench.Run({"--backup", file}), ExitVerified);
    EXPECT_TRUE(OnlyReadingCommands(drive));
    EXPECT_EQ(drive.BankWriteCount() + drive.AreaWriteCount() + drive.CommitCount(), 0);
    EXPECT_EQ(bench.lines.back(), "exit: 0");
    EXPECT_EQ(bench.lines[bench.lines.size() - 2], "backup: /dev/sr0 to " + file);
    const std::string bytes = test::ReadText(file);
    // The copy is exactly one package slot in size.
    ASSERT_EQ(bytes.size(), PackageSlotSize);
    PackageState state;
    // The copied bytes are loaded as slot 1, and their identity is derived as the program would
    // derive it.
    state.slots.slot1 = reinterpret_cast<const std::uint8_t*>(bytes.data());
    LoadActiveHeader(state, 1);
    bool marker = false;
    DeriveIdentity(state, marker);
    // Characters 24 onward follow the 8 vendor and 16 product characters; here they are the
    // drive's revision, "0.90".
    EXPECT_EQ(std::string(state.identity.Text).substr(24), "0.90");
    std::remove(file.c_str());

    test::ModeBench failing;
    sim::SimulatedDrive& bad = failing.AddDrive("default");
    sim::Fault fault;
    fault.op = sim::Operation::ReadFlash38;
    // The 40th flash read returns status 2; the backup is refused with status 3, no file is
    // created and even the failed attempt sends only reading commands.
    fault.occurrence = 40;
    fault.status = 2;
    bad.AddFault(fault);
    EXPECT_EQ(failing.Run({"--backup", file}), ExitRefused);
    EXPECT_NE(::access(file.c_str(), F_OK), 0);
    EXPECT_TRUE(OnlyReadingCommands(bad));
}

// --unattended copies before it writes: by default into the data folder's backups, and a
// copy that cannot be made refuses the update with nothing written.
TEST(BackupMode, UnattendedCopiesFirstAndRefusesWithoutACopy) {
    test::ModeBench bench;
    bench.AddDrive("revision=0.90");
    ASSERT_EQ(bench.Run({"--unattended"}), ExitVerified);
    bool placeShown = false;
    for (const std::string& line : bench.lines)
        placeShown = placeShown || line.find(bench.dataFolder + "backups/HUZO_MQT-0140A_") != std::string::npos;
    EXPECT_TRUE(placeShown);

    test::ModeBench failing;
    sim::SimulatedDrive& drive = failing.AddDrive("revision=0.90");
    sim::Fault fault;
    fault.op = sim::Operation::ReadFlash38;
    // Failing the very first flash read stops the copy, so the update is refused before any bank
    // or area write or commit.
    fault.occurrence = 1;
    fault.status = 2;
    drive.AddFault(fault);
    EXPECT_EQ(failing.Run({"--unattended"}), ExitRefused);
    EXPECT_EQ(drive.BankWriteCount() + drive.AreaWriteCount() + drive.CommitCount(), 0);
    // --no-backup: the update runs as before (the failing read was the copy's).
    test::ModeBench plain;
    sim::SimulatedDrive& same = plain.AddDrive("revision=0.90");
    // The same fault is added to a fresh drive.
    same.AddFault(fault);
    EXPECT_EQ(plain.Run({"--unattended", "--no-backup"}), ExitVerified);
}

// The way back through huzoflash itself: --backup, an update with the carried package,
// then --unattended --package with the copy gives the old flash back over the package's
// banks, byte for byte.
TEST(BackupMode, RestoreFromTheCopyWithPackage) {
    test::ModeBench bench;
    sim::SimulatedDrive& drive = bench.AddDrive("revision=0.90");
    const auto before = drive.Flash();
    const std::string copy = test::TempPath("restore.pkg");
    ASSERT_EQ(bench.Run({"--backup", copy}), ExitVerified);
    // Each Run after the first needs a new platform, since the old one keeps the instance lock as
    // a process would.
    bench.NextRun();
    ASSERT_EQ(bench.Run({"--unattended", "--no-backup"}), ExitVerified);
    // The update with the carried package must have changed the flash, or the restore below would
    // prove nothing.
    ASSERT_NE(drive.Flash(), before);

    FirmwareFile file;
    std::string problem;
    // Loads the copy as the package into bench.slots, so the header read below is the copy's and
    // not the carried package's.
    ASSERT_EQ(FirmwareOfOptions(copy, EmbeddedPackageSlots(), file, bench.slots, problem), 0) << problem;
    bench.NextRun();
    ASSERT_EQ(bench.Run({"--unattended", "--no-backup", "--package", copy}), ExitVerified);
    EXPECT_GE(Find(bench.lines, "log: Firmware Verify ok!!"), 0);
    PackageState restored;
    restored.slots = bench.slots;
    LoadActiveHeader(restored, 1);
    // The header must list 8 banks; each bank's first BankSize bytes are then compared with the
    // flash before the update.
    ASSERT_EQ(restored.header.BankCount, 8);
    for (int bank = 0; bank < restored.header.BankCount; ++bank) {
        const auto& now = drive.Flash()[static_cast<std::size_t>(bank)];
        const auto& old = before[static_cast<std::size_t>(bank)];
        const std::size_t size = restored.header.BankSize[bank];
        // Flash bytes past a bank's size in the header are not compared.
        EXPECT_TRUE(std::equal(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(size), old.begin()))
            << "bank " << bank;
    }
    std::remove(copy.c_str());
}

}  // namespace
}  // namespace huzo
