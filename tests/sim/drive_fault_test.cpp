// Injected faults: which occurrences they hit and what they do instead of the drive.
#include "command_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace huzo::sim {
namespace {

using namespace test;

// An occurrence of 0 faults every command of the operation, n faults only the nth counting from 1,
// andAfter extends it to every later one, and an occurrence beyond the commands sent never fires.
TEST(DriveFaults, OccurrenceSelection) {
    struct Case {
        int occurrence;
        bool andAfter;
        std::string hits;  // of eight TEST UNIT READY commands: 'x' faulted, '.' normal
    } cases[] = {
        {3, false, "..x....."},
        {3, true, "..xxxxxx"},
        {0, false, "xxxxxxxx"},
        {1, false, "x......."},
        {9, false, "........"},
    };
    for (const Case& c : cases) {
        // A new drive per case, so occurrence counts start from zero each time.
        SimulatedDrive drive{DriveConfig{}};
        Fault fault;
        fault.op = Operation::TestUnitReady;
        fault.occurrence = c.occurrence;
        fault.andAfter = c.andAfter;
        fault.status = 8;  // BUSY
        drive.AddFault(fault);
        std::string hits;
        for (int i = 0; i < 8; ++i) {
            const Reply r = Exec(drive, TestUnitReadyBlock());
            hits += r.kind == Reply::Kind::Forced ? 'x' : '.';
            if (r.kind == Reply::Kind::Forced) {
                EXPECT_EQ(r.forcedStatus, 8);
            }
            // Other operations keep their own count and are not touched.
            EXPECT_EQ(Exec(drive, StopPlayScanBlock()).kind, Reply::Kind::Completed);
        }
        EXPECT_EQ(hits, c.hits) << c.occurrence << (c.andAfter ? "+" : "");
        // Faulted commands count too: eight, not eight minus the hits.
        EXPECT_EQ(drive.Occurrences(Operation::TestUnitReady), 8);
    }
}

// Faults are tried in the order added: the occurrence-2 fault only matches the second INQUIRY, so
// the first and third fall through to the every-time fault with status 4.
TEST(DriveFaults, FirstMatchingFaultWins) {
    SimulatedDrive drive{DriveConfig{}};
    Fault second;
    second.op = Operation::Inquiry;
    second.occurrence = 2;
    second.status = 2;
    Fault every;
    every.op = Operation::Inquiry;
    every.status = 4;
    drive.AddFault(second);
    drive.AddFault(every);
    std::uint8_t reply[50];
    EXPECT_EQ(Exec(drive, InquiryBlock(), reply, 50, In).forcedStatus, 4);
    EXPECT_EQ(Exec(drive, InquiryBlock(), reply, 50, In).forcedStatus, 2);
    EXPECT_EQ(Exec(drive, InquiryBlock(), reply, 50, In).forcedStatus, 4);
    // Both faults go, so the fourth INQUIRY runs as the drive would.
    drive.ClearFaults();
    EXPECT_EQ(Exec(drive, InquiryBlock(), reply, 50, In).kind, Reply::Kind::Completed);
}

TEST(DriveFaults, ForcedStatusWithSenseMovesNoDataAndBecomesThePendingSense) {
    SimulatedDrive drive{DriveConfig{}};
    Fault fault;
    fault.op = Operation::ReadFlash38;
    fault.status = 2;
    fault.hasSense = true;
    fault.senseKey = 0x25;  // a key byte with a flag bit set is kept whole
    fault.asc = 0x11;
    fault.ascq = 0x05;
    drive.AddFault(fault);
    std::uint8_t reply[256];
    // The 0xEE fill shows any byte the drive would have written.
    std::memset(reply, 0xEE, sizeof reply);
    const Reply r = Exec(drive, ReadFlash38Block(0, 0), reply, 256, In);
    EXPECT_EQ(r.kind, Reply::Kind::Forced);
    EXPECT_EQ(r.forcedStatus, 2);
    EXPECT_TRUE(r.hasSense);
    // 0x70 leads the built sense, with key, ASC and ASCQ in bytes 2, 12 and 13.
    EXPECT_EQ(r.sense[0], 0x70);
    EXPECT_EQ(SenseOf(r), (Triple{0x25, 0x11, 0x05}));
    EXPECT_EQ(r.transferred, 0u);
    EXPECT_EQ(reply[0], 0xEE);
    std::uint8_t sense[14] = {};
    // A later REQUEST SENSE returns the injected triple, so the fault replaced whatever sense the
    // drive held.
    Exec(drive, RequestSenseBlock(), sense, 14, In);
    EXPECT_EQ(sense[2], 0x25);
    EXPECT_EQ(sense[12], 0x11);
    EXPECT_EQ(sense[13], 0x05);
}

// Status 1 with a length cuts the data phase at that length: a read hands over only that many
// bytes, and a write reports them transferred but the drive drops the command.
TEST(DriveFaults, StatusOneWithALengthCutsReadsAndKeepsWritesFromActing) {
    SimulatedDrive drive{DriveConfig{}};
    Fault shortRead;
    shortRead.op = Operation::ReadImage;
    shortRead.status = 1;
    shortRead.length = 100;
    Fault shortWrite;
    shortWrite.op = Operation::WriteFlash;
    // Occurrence 1 limits the cut to the first bank write; the second runs untouched.
    shortWrite.occurrence = 1;
    shortWrite.status = 1;
    shortWrite.length = 0x800;
    drive.AddFault(shortRead);
    drive.AddFault(shortWrite);

    std::vector<std::uint8_t> image(0x10000, 0);
    Reply r = Exec(drive, ReadImageBlock(), image.data(), 0xFFFE, In);
    EXPECT_EQ(r.kind, Reply::Kind::Forced);
    EXPECT_EQ(r.forcedStatus, 1);
    EXPECT_EQ(r.transferred, 100u);
    // The first 100 bytes are the drive's image; the 0 fill after them stays.
    EXPECT_EQ(0, std::memcmp(image.data(), drive.Image().data(), 100));
    EXPECT_EQ(image[100], 0) << "nothing past the cut";

    std::vector<std::uint8_t> bank = BankPattern(0);
    r = Exec(drive, WriteFlashBlock(5, 0, 0x1000, 0), bank.data(), 0x1000, Out);
    EXPECT_EQ(r.forcedStatus, 1);
    EXPECT_EQ(r.transferred, 0x800u);
    EXPECT_EQ(drive.StagedBankCount(), 0) << "a cut write is not acted on";
    EXPECT_EQ(drive.BankWriteCount(), 0);
    // The second bank write is not faulted and stages as usual.
    r = Exec(drive, WriteFlashBlock(5, 0, 0x1000, 0), bank.data(), 0x1000, Out);
    EXPECT_EQ(r.kind, Reply::Kind::Completed);
    EXPECT_EQ(drive.StagedBankCount(), 1);
}

// Without a length the command runs in full and only the reported kind and status change.
TEST(DriveFaults, StatusOneWithoutALengthRunsTheCommandNormally) {
    SimulatedDrive drive{DriveConfig{}};
    Fault fault;
    fault.op = Operation::WriteFlash;
    fault.status = 1;
    drive.AddFault(fault);
    std::vector<std::uint8_t> bank = BankPattern(0);
    Reply r = Exec(drive, WriteFlashBlock(5, 0, 0x1000, 0), bank.data(), 0x1000, Out);
    EXPECT_EQ(r.kind, Reply::Kind::Forced);
    EXPECT_EQ(r.transferred, 0x1000u);
    EXPECT_EQ(drive.StagedBankCount(), 1);
    // Even a commit the drive refuses reports status 1 through the transport.
    r = Exec(drive, WriteFlashBlock(4, 0xE5, 128, 0), bank.data(), 128, Out);
    EXPECT_EQ(r.forcedStatus, 1);
    EXPECT_FALSE(r.hasSense);
    EXPECT_EQ(drive.CommitCount(), 0);
}

// The second WriteFlash is the commit; whether it hangs or gets status 0, 2 or 8, nothing is
// programmed and the staged bank stays.
TEST(DriveFaults, AFaultedCommandDoesNothing) {
    struct Case {
        bool hang;
        std::uint8_t status;
    } cases[] = {{true, 1}, {false, 0}, {false, 2}, {false, 8}};
    for (const Case& c : cases) {
        DriveConfig config;
        // With two busy polls a real commit would make the next TEST UNIT READY not ready, so
        // status 0 there proves none took place.
        config.busyPolls = 2;
        SimulatedDrive drive(config);
        Fault commitFault;
        commitFault.op = Operation::WriteFlash;
        commitFault.occurrence = 2;
        commitFault.hang = c.hang;
        commitFault.status = c.status;
        drive.AddFault(commitFault);
        std::vector<std::uint8_t> bank = BankPattern(0);
        Exec(drive, WriteFlashBlock(5, 0, 0x1000, 0), bank.data(), 0x1000, Out);
        const Reply r = Exec(drive, WriteFlashBlock(4, 0xE1, 128, 0), bank.data(), 128, Out);
        EXPECT_EQ(r.kind, c.hang ? Reply::Kind::Hang : Reply::Kind::Forced);
        EXPECT_EQ(r.transferred, 0u);
        EXPECT_FALSE(r.hasSense);
        EXPECT_EQ(drive.CommitCount(), 0);
        EXPECT_EQ(drive.StagedBankCount(), 1);
        EXPECT_EQ(Exec(drive, TestUnitReadyBlock()).scsiStatus, 0) << "no busy time without a commit";
        // Three traced commands: the bank write, the faulted commit and the TEST UNIT READY.
        EXPECT_EQ(drive.Trace().size(), 3u) << "faulted commands are traced too";
    }
}

TEST(DriveFaults, FaultedTestUnitReadyDoesNotUseUpTheBusyTime) {
    DriveConfig config;
    config.busyPolls = 2;
    SimulatedDrive drive(config);
    Fault fault;
    fault.op = Operation::TestUnitReady;
    fault.occurrence = 1;
    fault.status = 2;
    fault.hasSense = true;
    fault.senseKey = 6;
    fault.asc = 0x29;
    drive.AddFault(fault);
    std::vector<std::uint8_t> commit(128, 0);
    // 0xE0 names zero staged banks, matching the empty staging, so this commit is accepted and
    // starts two busy polls.
    Exec(drive, WriteFlashBlock(4, 0xE0, 128, 0), commit.data(), 128, Out);
    // The injected reply comes first; ascq, left at its default, reads as 0.
    EXPECT_EQ(SenseOf(Exec(drive, TestUnitReadyBlock())), (Triple{6, 0x29, 0}));
    // Both busy polls still follow, so the faulted poll did not count against them.
    EXPECT_EQ(SenseOf(Exec(drive, TestUnitReadyBlock())), (Triple{2, 0x04, 0x01}));
    EXPECT_EQ(SenseOf(Exec(drive, TestUnitReadyBlock())), (Triple{2, 0x04, 0x01}));
    EXPECT_EQ(Exec(drive, TestUnitReadyBlock()).scsiStatus, 0);
}

}  // namespace
}  // namespace huzo::sim
