// The update's steps one at a time, on a drive the program has started up with: the
// parameter-area refresh, classification, the bank loop's edge cases, the readiness wait
// and the read-back.
#include "update_bench.h"

#include "update/bank_transfer.h"
#include "update/drive_checks.h"
#include "update/parameter_area.h"
#include "update/verification.h"

#include <algorithm>

namespace huzo::test {
namespace {

using Op = sim::Operation;

// One command from a drive's trace: its kind, the bytes it moved and, for flash reads and area
// writes, the address it named. Other commands keep address 0.
struct Sent {
    Op op;
    std::uint32_t length;
    std::uint32_t address;  // flash reads and area writes: the address field
};

std::vector<Sent> SentCommands(const sim::SimulatedDrive& drive) {
    std::vector<Sent> sent;
    for (const auto& entry : drive.Trace()) {
        const Op op = sim::ClassifyCommand(entry.cdb);
        std::uint32_t address = 0;
        // Addresses are big-endian over two CDB bytes: bytes 6 and 7 for either flash read, bytes
        // 8 and 9 for an area write. For example, 0x01 and 0x80 give 0x180.
        if (op == Op::ReadFlash32 || op == Op::ReadFlash38) address = entry.cdb[6] * 256u + entry.cdb[7];
        if (op == Op::WriteArea) address = entry.cdb[8] * 256u + entry.cdb[9];
        sent.push_back({op, entry.length, address});
    }
    return sent;
}

// Collects the addresses of one kind of command in the order the drive received them, so whole
// sequences can be compared.
std::vector<std::uint32_t> AddressesOf(const std::vector<Sent>& sent, Op op) {
    std::vector<std::uint32_t> addresses;
    for (const Sent& s : sent)
        if (s.op == op) addresses.push_back(s.address);
    return addresses;
}

// ---- Parameter area ----------------------------------------------------------------

struct AreaCase {
    // One parameter-area descriptor the drive reports: whether it is reported at all, plus its
    // bank, start and length. It also holds how the drive's area compares with the package and the
    // flash reads and area writes the refresh should send.
    const char* name;
    bool reported;
    std::uint8_t bank;
    std::uint16_t start, length;
    UpdateBench::Area state;
    std::vector<std::uint32_t> reads;   // flash read addresses
    std::vector<std::uint32_t> writes;  // area write offsets
};

class ParameterArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(ParameterArea, ReadsComparesAndRewritesFromTheStart) {
    const AreaCase& c = GetParam();
    UpdateBench bench(true);
    sim::DriveConfig config = bench.FittingDrive();
    config.areaReported = c.reported;
    config.areaBank = c.bank;
    config.areaStart = c.start;
    config.areaLength = c.length;
    sim::SimulatedDrive& drive = bench.AddDrive(config, c.state);
    bench.StartUp();
    // The drive is classified first because the refresh picks its flash read by the drive's flags.
    // The trace is then cleared so that only the refresh's commands are counted.
    ClassifyDrive(*bench.form);
    drive.ClearTrace();
    // Every case here ends the step with true, including those that send nothing.
    EXPECT_TRUE(RefreshParameterArea(*bench.form));
    const auto sent = SentCommands(drive);
    EXPECT_EQ(AddressesOf(sent, Op::ReadFlash38), c.reads);
    EXPECT_EQ(AddressesOf(sent, Op::WriteArea), c.writes);
    for (const Sent& s : sent) {
        if (s.op == Op::WriteArea) {
            // Each area write carries 128 bytes, including the last write of a length that is not
            // a multiple of 128.
            EXPECT_EQ(s.length, 128u);
        }
    }
    EXPECT_TRUE(bench.UpdateLog().empty());
    // After a rewrite the area holds the package's bytes (past the bank's size, the image
    // holds what the whole-group transform made of its zeros, so those are not compared).
    if (!c.writes.empty() && c.bank < 8) {
        const auto& flash = drive.Flash()[c.bank];
        const auto& plain = bench.PlainBanks()[c.bank];
        // The comparison runs to the descriptor's end or the plain bank's end, whichever comes
        // first.
        for (std::uint32_t k = c.start; k < c.start + c.length && k < plain.size(); ++k)
            ASSERT_EQ(flash[k], plain[k]) << "offset " << k;
    }
}

// Reads go in 256-byte steps from the start and stop at the first block that differs. Any
// difference rewrites the whole area in 128-byte chunks from the start. For 300 bytes at 0x100
// differing at the end: reads at 0x100 and 0x200, then writes at 0x100, 0x180 and 0x200, covering
// 384 bytes. The bank must be below 8 and the length nonzero. A start of 0xFF81 puts its only
// write's end at 0x10001, past the bank. 0xFF00 with 0x100 ends at exactly 0x10000 and is allowed.
const AreaCase AreaCases[] = {
    {"NoSignatureNothingSent", false, 3, 0x100, 0x40, UpdateBench::Area::DiffersFirst, {}, {}},
    {"BankEightEndsTheStep", true, 8, 0x100, 0x40, UpdateBench::Area::DiffersFirst, {}, {}},
    {"BankSevenIsAccepted", true, 7, 0x100, 0x40, UpdateBench::Area::DiffersFirst, {0x100}, {0x100}},
    {"LengthZeroEndsTheStep", true, 3, 0x100, 0, UpdateBench::Area::DiffersFirst, {}, {}},
    {"EqualAreaOnlyReads", true, 3, 0x100, 0x300, UpdateBench::Area::Same, {0x100, 0x200, 0x300}, {}},
    {"FirstByteDiffersOneReadThenEveryChunk", true, 3, 0x100, 300, UpdateBench::Area::DiffersFirst,
     {0x100}, {0x100, 0x180, 0x200}},
    {"LastPartialBlockDiffersAllReadsThenEveryChunk", true, 3, 0x100, 300, UpdateBench::Area::DiffersLast,
     {0x100, 0x200}, {0x100, 0x180, 0x200}},
    {"Length128OneWrite", true, 3, 0x100, 128, UpdateBench::Area::DiffersFirst, {0x100}, {0x100}},
    {"Length129TwoWrites", true, 3, 0x100, 129, UpdateBench::Area::DiffersFirst, {0x100}, {0x100, 0x180}},
    // The last 128-byte write would run past the bank: nothing is read or written.
    {"TailPastTheBankEndsTheStep", true, 3, 0xFF81, 0x7F, UpdateBench::Area::DiffersFirst, {}, {}},
    {"LastChunkEndingAtTheBankEndIsWritten", true, 3, 0xFF00, 0x100, UpdateBench::Area::DiffersFirst,
     {0xFF00}, {0xFF00, 0xFF80}},
};
// Each instance takes its case's name field.
INSTANTIATE_TEST_SUITE_P(Descriptors, ParameterArea, ::testing::ValuesIn(AreaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A DVD-ROM-only drive has its area read through ReadFlash32 at the same address, and no
// ReadFlash38 is sent.
TEST(ParameterAreaReads, DvdRomOnlyDriveUsesTheOtherFlashRead) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive(sim::DriveClass::DvdRom));
    bench.StartUp();
    ClassifyDrive(*bench.form);
    ASSERT_TRUE(bench.form->flags.DvdRomOnly);
    drive.ClearTrace();
    RefreshParameterArea(*bench.form);
    const auto sent = SentCommands(drive);
    EXPECT_EQ(AddressesOf(sent, Op::ReadFlash32), (std::vector<std::uint32_t>{0x100}));
    EXPECT_TRUE(AddressesOf(sent, Op::ReadFlash38).empty());
}

// The first area read fails. The refresh still ends with true but writes nothing.
TEST(ParameterAreaReads, AFailedReadWritesNothing) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    drive.AddFault(FaultWithSense(Op::ReadFlash38, 1, 2, 5, 0x24, 0));
    drive.ClearTrace();
    EXPECT_TRUE(RefreshParameterArea(*bench.form));
    EXPECT_EQ(drive.AreaWriteCount(), 0);
}

// A descriptor the drive refuses means a drive without an area: the step ends with true.
// One that came back short, or never came, may be a drive with an area all the same: the
// step ends with false and its line, before anything is read or written. Both families.
struct DescriptorCase {
    // The back end, the fault put on the descriptor request, the step's expected result and its
    // expected log lines.
    const char* name;
    bool nt;
    sim::Fault fault;
    bool result;
    std::vector<std::string> log;
};

// A fault on the area-descriptor request that moves only the given number of bytes; the cases use
// 12 and 0 of 16.
sim::Fault ShortDescriptor(int moved) {
    sim::Fault fault = FaultOn(Op::ReadAreaInfo, 1, 1);
    fault.length = moved;
    return fault;
}

class ParameterAreaDescriptor : public ::testing::TestWithParam<DescriptorCase> {};

// Whatever the descriptor's answer, it is the only command sent, and no area write follows.
TEST_P(ParameterAreaDescriptor, OnlyARefusalMeansNoArea) {
    const DescriptorCase& c = GetParam();
    UpdateBench bench(c.nt);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive(), UpdateBench::Area::DiffersFirst);
    bench.StartUp();
    ClassifyDrive(*bench.form);
    drive.AddFault(c.fault);
    drive.ClearTrace();
    EXPECT_EQ(RefreshParameterArea(*bench.form), c.result);
    EXPECT_EQ(bench.UpdateLog(), c.log);
    ASSERT_EQ(drive.Trace().size(), 1u) << "the descriptor only";
    EXPECT_EQ(drive.Occurrences(Op::ReadAreaInfo), 1);
    EXPECT_EQ(drive.AreaWriteCount(), 0);
}

// A refusal ends the step with true and logs nothing. A short or missing answer logs one line
// whose status is the back end's: 0x0 on NT, 0x4 on ASPI.
const DescriptorCase DescriptorCases[] = {
    {"RefusedNt", true, FaultWithSense(Op::ReadAreaInfo, 1, 2, 5, 0x24, 0), true, {}},
    {"RefusedAspi", false, FaultWithSense(Op::ReadAreaInfo, 1, 4, 5, 0x24, 0), true, {}},
    {"TwelveOfSixteenNt", true, ShortDescriptor(12), false, {"Status:0x0 ; Err:Parameter area write has problems."}},
    {"TwelveOfSixteenAspi", false, ShortDescriptor(12), false,
     {"Status:0x4 ; Err:Parameter area write has problems."}},
    {"NothingMovedNt", true, ShortDescriptor(0), false, {"Status:0x0 ; Err:Parameter area write has problems."}},
    {"NothingMovedAspi", false, ShortDescriptor(0), false, {"Status:0x4 ; Err:Parameter area write has problems."}},
    {"NeverAnsweredNt", true, Hang(Op::ReadAreaInfo, 1), false, {"Status:0x0 ; Err:Parameter area write has problems."}},
    {"NeverAnsweredAspi", false, Hang(Op::ReadAreaInfo, 1), false,
     {"Status:0x4 ; Err:Parameter area write has problems."}},
};
INSTANTIATE_TEST_SUITE_P(Answers, ParameterAreaDescriptor, ::testing::ValuesIn(DescriptorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Classification ------------------------------------------------------------------

struct CodeCase {
    // The two code bytes put into code[0] and code[1], and whether WSeriesLate should follow from
    // them.
    char c38, c39;
    bool late;
};

// The cases bound the rule. The first byte must be exactly 'W', since lower-case 'w' fails. The
// second must lie from 'M' through 'Z': 'L' just below and '[' just above fail, as does a digit.
TEST(Classification, LateSeriesCodes) {
    const CodeCase cases[] = {{'W', 'M', true}, {'W', 'Z', true}, {'W', 'L', false},
                              {'W', '[', false}, {'w', 'M', false}, {'W', '0', false}};
    for (const CodeCase& c : cases) {
        UpdateBench bench(true);
        sim::DriveConfig config = bench.FittingDrive();
        config.code[0] = c.c38;
        config.code[1] = c.c39;
        bench.AddDrive(config);
        bench.StartUp();
        ClassifyDrive(*bench.form);
        EXPECT_EQ(bench.form->flags.WSeriesLate, c.late) << c.c38 << c.c39;
    }
}

TEST(Classification, FlagsByDriveClass) {
    // A drive class, the first code byte and the three flags expected. CD-RW sets none of them.
    struct { sim::DriveClass driveClass; char code; bool dvdRomOnly, combo, writer; } cases[] = {
        {sim::DriveClass::DvdRom, 'B', true, false, false},
        {sim::DriveClass::Combo, 'B', false, true, false},
        {sim::DriveClass::Combo, 'C', false, false, false},  // a combo drive must report 'B'
        {sim::DriveClass::Writer, 'B', false, false, true},
        {sim::DriveClass::CdRw, 'B', false, false, false},
    };
    for (const auto& c : cases) {
        UpdateBench bench(true);
        sim::DriveConfig config = bench.FittingDrive(c.driveClass);
        config.code[0] = c.code;
        bench.AddDrive(config);
        bench.StartUp();
        ClassifyDrive(*bench.form);
        EXPECT_EQ(bench.form->flags.DvdRomOnly, c.dvdRomOnly) << static_cast<int>(c.driveClass) << c.code;
        EXPECT_EQ(bench.form->flags.ComboDrive, c.combo) << static_cast<int>(c.driveClass) << c.code;
        EXPECT_EQ(bench.form->flags.DvdWriter, c.writer) << static_cast<int>(c.driveClass) << c.code;
    }
}

TEST(Classification, EveryStartBeginsFromClearedFlags) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive(sim::DriveClass::Combo));
    bench.AddDrive(bench.FittingDrive(sim::DriveClass::Writer));
    bench.AddDrive(bench.FittingDrive(sim::DriveClass::DvdRom));
    bench.StartUp();
    // Drives are classified in the order 0, 2, 1, 2. Each call clears the flags before setting
    // them, so no flag carries over from the drive before.
    struct Step { int drive; bool dvdRomOnly, combo, writer; } steps[] = {
        {0, false, true, false},
        // A DVD-ROM-only drive after a combo drive: nothing of the combo drive is left.
        {2, true, false, false},
        {1, false, false, true},
        // ... nor of a writer.
        {2, true, false, false},
    };
    for (const Step& step : steps) {
        bench.atapi->SelectDrive(step.drive);
        ClassifyDrive(*bench.form);
        EXPECT_EQ(bench.form->flags.DvdRomOnly, step.dvdRomOnly) << "drive " << step.drive;
        EXPECT_EQ(bench.form->flags.ComboDrive, step.combo) << "drive " << step.drive;
        EXPECT_EQ(bench.form->flags.DvdWriter, step.writer) << "drive " << step.drive;
    }
    // The DVD-ROM-only drive is still asked only once for its capabilities.
    bench.drives[2]->ClearTrace();
    bench.atapi->SelectDrive(2);
    ClassifyDrive(*bench.form);
    // Reclassifying drive 2 sends one capabilities query and one Inquiry, the capabilities query
    // first.
    EXPECT_EQ(bench.Operations(2), (std::vector<std::string>{"ModeSenseCaps", "Inquiry"}));
}

// When both queries are refused, all four flags stay clear.
TEST(Classification, FailedRepliesGiveNoFlags) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive(sim::DriveClass::Combo));
    bench.StartUp();
    drive.AddFault(FaultWithSense(Op::ModeSenseCaps, 0, 2, 5, 0x24, 0));
    drive.AddFault(FaultWithSense(Op::Inquiry, 0, 2, 5, 0x24, 0));
    ClassifyDrive(*bench.form);
    EXPECT_FALSE(bench.form->flags.DvdRomOnly);
    EXPECT_FALSE(bench.form->flags.ComboDrive);
    EXPECT_FALSE(bench.form->flags.DvdWriter);
    EXPECT_FALSE(bench.form->flags.WSeriesLate);
}

TEST(Classification, LateSeriesTrueAtOneStartAndFalseAtTheNext) {
    pkg::SampleOptions sample;
    sample.code = "WM";
    UpdateBench bench(true, sample);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    ClassifyDrive(*bench.form);
    EXPECT_TRUE(bench.form->flags.WSeriesLate);
    // A failed Inquiry at the second call clears the WSeriesLate that the first call set.
    drive.AddFault(FaultWithSense(Op::Inquiry, 0, 2, 5, 0x24, 0));
    ClassifyDrive(*bench.form);
    EXPECT_FALSE(bench.form->flags.WSeriesLate);
}

// ---- The bank loop -------------------------------------------------------------------

std::vector<std::pair<int, std::uint32_t>> BankWrites(const sim::SimulatedDrive& drive) {
    // Each flash write's bank byte (CDB byte 7) and length, in trace order.
    std::vector<std::pair<int, std::uint32_t>> writes;
    for (const auto& entry : drive.Trace())
        if (sim::ClassifyCommand(entry.cdb) == Op::WriteFlash) writes.emplace_back(entry.cdb[7], entry.length);
    return writes;
}

// With no banks the loop sends only the commit: one 128-byte write with bank byte 0xE0. The
// progress bar is still set.
TEST(BankLoop, NoBanksGoesStraightToTheCommitWithBankByteE0) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    bench.form->package.header.BankCount = 0;
    std::vector<int> positions;
    bench.window.SetProgressPosition(20);
    const long setsBefore = bench.window.progressSets;
    EXPECT_TRUE(FlashBanks(*bench.form));
    EXPECT_EQ(BankWrites(drive), (std::vector<std::pair<int, std::uint32_t>>{{0xE0, 128}}));
    EXPECT_GT(bench.window.progressSets, setsBefore);
}

// Three banks give three bank writes, then the commit with 0xE3. The commit's bank byte is 0xE0
// plus the bank count, and bank 3's size is never used.
TEST(BankLoop, ThreeBanksLeaveTheOthersUnread) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    ActiveHeader& header = bench.form->package.header;
    header.BankCount = 3;
    header.BankSize[3] = 0xFFFF;  // would be wrong if read
    EXPECT_TRUE(FlashBanks(*bench.form));
    const auto writes = BankWrites(drive);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[3].first, 0xE3);
}

// A count above eight is refused before any write: false, with a log line.
TEST(BankLoop, MoreThanEightBanksNeverReachTheLoop) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    bench.form->package.header.BankCount = 9;
    EXPECT_FALSE(FlashBanks(*bench.form));
    EXPECT_TRUE(BankWrites(drive).empty());
    EXPECT_FALSE(bench.UpdateLog().empty());
}

// When bank 1 is 0xE000 bytes long, no flash read is sent to preserve the drive's bytes.
TEST(BankLoop, LargeBankOneNeedsNoPreservationRead) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    bench.form->package.header.BankSize[1] = 0xE000;
    FlashBanks(*bench.form);
    EXPECT_EQ(drive.Occurrences(Op::ReadFlash38), 0);
}

// Run for a writer and for a combo drive. Each time, one flash read fetches the drive's bytes at
// bank 1, 0xE000. Only the combo drive's bank 1 write is 0xF000 bytes long; the writer's is the
// header's bank size.
TEST(BankLoop, PreservedBytesTravelOnlyWithTheComboLength) {
    for (const bool combo : {false, true}) {
        UpdateBench bench(true);
        sim::SimulatedDrive& drive =
            bench.AddDrive(bench.FittingDrive(combo ? sim::DriveClass::Combo : sim::DriveClass::Writer));
        // Mark the drive's own bytes at bank 1, 0xE000.
        for (int k = 0; k < 16; ++k) drive.Flash()[1][0xE000 + k] = static_cast<std::uint8_t>(0xC0 + k);
        bench.StartUp();
        ClassifyDrive(*bench.form);
        ASSERT_EQ(bench.form->flags.ComboDrive, combo);
        EXPECT_TRUE(FlashBanks(*bench.form));
        EXPECT_EQ(drive.Occurrences(Op::ReadFlash38), 1);
        const auto writes = BankWrites(drive);
        EXPECT_EQ(writes[1].second, combo ? 0xF000u : bench.Header().BankSize[1]);
        // Either way the drive keeps its 16 bytes: sent back with the combo length, not
        // sent at all otherwise. With the combo length the zeros around them are sent too.
        for (int k = 0; k < 16; ++k) EXPECT_EQ(drive.Flash()[1][0xE000 + k], 0xC0 + k);
        if (combo) {
            // The combo-length write also carries zeros just past the 16 preserved bytes.
            EXPECT_EQ(drive.Flash()[1][0xE010], 0);
        }
    }
}

// ---- Readiness and read-back -----------------------------------------------------------

struct PollCase {
    // Poll faults, tray state, and the expected result and TEST UNIT READY count for one readiness
    // wait.
    const char* name;
    bool nt;
    std::vector<sim::Fault> faults;  // on the TEST UNIT READY polls
    bool trayOpen;
    bool ready;
    int polls;  // TEST UNIT READY commands sent
};

class Readiness : public ::testing::TestWithParam<PollCase> {};

TEST_P(Readiness, EndsOnTheFirstPollThatShowsTheDriveUp) {
    const PollCase& c = GetParam();
    UpdateBench bench(c.nt);
    sim::DriveConfig config = bench.FittingDrive();
    // The drive reports a medium normally, so only the case's faults and tray state shape the
    // polls.
    config.reportNoMedium = false;
    config.trayOpen = c.trayOpen;
    sim::SimulatedDrive& drive = bench.AddDrive(config);
    bench.StartUp();
    for (const auto& fault : c.faults) drive.AddFault(fault);
    drive.ClearTrace();
    EXPECT_EQ(WaitDriveReady(*bench.form), c.ready);
    EXPECT_EQ(drive.Occurrences(Op::TestUnitReady), c.polls);
}

// Unit attention twice and then no medium (2/3A/02) ends the wait on the third poll as ready. A
// drive that reports becoming ready on every poll, or whose tray is open, is never ready after 300
// polls. A fault whose only nonzero value is the qualifier counts as ready at once. On ASPI,
// becoming ready and then no medium ends on the second poll.
const PollCase PollCases[] = {
    {"UnitAttentionThenNoMedium", true,
     {FaultWithSense(Op::TestUnitReady, 1, 2, 6, 0x29, 0), FaultWithSense(Op::TestUnitReady, 2, 2, 6, 0x28, 0),
      FaultWithSense(Op::TestUnitReady, 3, 2, 2, 0x3A, 0x02)},
     false, true, 3},
    {"BusyForeverFailsAfter300Polls", true, {FaultWithSense(Op::TestUnitReady, 1, 2, 2, 0x04, 0x01, true)},
     false, false, 300},
    {"QualifierIgnored", true, {FaultWithSense(Op::TestUnitReady, 1, 2, 0, 0, 0x01)}, false, true, 1},
    {"UpperFlagBitIsNotReady", true,
     {FaultWithSense(Op::TestUnitReady, 1, 2, 0x20, 0, 0), FaultWithSense(Op::TestUnitReady, 2, 1, 0, 0, 0)},
     false, true, 2},
    {"TrayOpenIsNotReady", true, {}, true, false, 300},
    // A poll without an answer shows nothing, whatever its cleared or fresh sense says: the
    // wait goes on to the next poll, up to its 300.
    {"UnansweredPollsAreNotReady", true,
     {Hang(Op::TestUnitReady, 1), Hang(Op::TestUnitReady, 2)}, false, true, 3},
    {"NeverAnsweredIsNeverReady", true, {Hang(Op::TestUnitReady, 1, true)}, false, false, 300},
    {"AspiUnansweredPollIsNotReady", false, {Hang(Op::TestUnitReady, 1)}, false, true, 2},
    {"AspiAsksRequestSense", false,
     {FaultWithSense(Op::TestUnitReady, 1, 4, 2, 0x04, 0x01), FaultWithSense(Op::TestUnitReady, 2, 4, 2, 0x3A, 0x00)},
     false, true, 2},
};
INSTANTIATE_TEST_SUITE_P(Polls, Readiness, ::testing::ValuesIn(PollCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On ASPI each poll of this writer drive is three commands in order: TEST UNIT READY, REQUEST
// SENSE and the event query. Here the first poll ends the wait.
TEST(Readiness, AspiPollSendsUnitReadyRequestSenseAndEventStatusInOrder) {
    pkg::SampleOptions sample;
    sample.product = "MQT-0170A";
    UpdateBench bench(false, sample);
    sim::DriveConfig config = bench.FittingDrive(sim::DriveClass::Writer);
    config.reportNoMedium = false;
    sim::SimulatedDrive& drive = bench.AddDrive(config);
    bench.StartUp();
    drive.ClearTrace();
    EXPECT_TRUE(WaitDriveReady(*bench.form));
    EXPECT_EQ(bench.Operations(), (std::vector<std::string>{"TestUnitReady", "RequestSense", "GetEventStatus"}));
}

// A combo drive gets no event query, so its open tray goes unseen and the wait succeeds.
TEST(Readiness, ComboDriveIsNotAskedForEvents) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive(sim::DriveClass::Combo));
    bench.StartUp();
    ClassifyDrive(*bench.form);
    drive.SetTrayOpen(true);  // not asked, so not seen
    drive.ClearTrace();
    EXPECT_TRUE(WaitDriveReady(*bench.form));
    EXPECT_EQ(drive.Occurrences(Op::GetEventStatus), 0);
}

// With REQUEST SENSE failing on every poll, the drive never counts as ready, and all 300 polls are
// sent.
TEST(Readiness, AFailedRequestSenseIsNotReady) {
    pkg::SampleOptions sample;
    sample.product = "MQT-0170A";
    UpdateBench bench(false, sample);
    sim::DriveConfig config = bench.FittingDrive(sim::DriveClass::Writer);
    config.reportNoMedium = false;
    sim::SimulatedDrive& drive = bench.AddDrive(config);
    bench.StartUp();
    drive.AddFault(FaultOn(Op::RequestSense, 0, 4, true));
    drive.ClearTrace();
    EXPECT_FALSE(WaitDriveReady(*bench.form));
    EXPECT_EQ(drive.Occurrences(Op::TestUnitReady), 300);
}

// A failed event query reads as its cleared reply (tray closed): the sense alone decides,
// whichever way the query fails and whichever back end carries it.
struct EventCase {
    // How the event query fails for one back end, and how many polls report becoming ready first.
    const char* name;
    bool nt;
    bool designMarker;  // ASPI: the sense comes from the request's sense area
    bool withoutCommand;  // the drive lacks the command (5/20/00); otherwise a forced fault
    std::uint8_t faultStatus;
    int busyPolls;  // TEST UNIT READY polls that answer "becoming ready" first
};

class FailedEventQuery : public ::testing::TestWithParam<EventCase> {};

TEST_P(FailedEventQuery, LeavesTheDecisionToTheSense) {
    const EventCase& c = GetParam();
    pkg::SampleOptions sample;
    if (!c.designMarker) sample.product = "MQT-0170A";
    sample.designMarker = c.designMarker;
    UpdateBench bench(c.nt, sample);
    sim::DriveConfig config = bench.FittingDrive(sim::DriveClass::Writer);
    config.eventStatus = !c.withoutCommand;
    sim::SimulatedDrive& drive = bench.AddDrive(config);
    bench.StartUp();
    ASSERT_EQ(bench.form->flags.DesignMarker, c.designMarker);
    // A forced fault with the case's status is added on every event query, but only for a drive
    // that has the command.
    if (!c.withoutCommand) drive.AddFault(FaultOn(Op::GetEventStatus, 0, c.faultStatus));
    if (c.busyPolls > 0)
        drive.AddFault(FaultWithSense(Op::TestUnitReady, 1, c.nt ? 2 : 4, 2, 0x04, 0x01, true));
    ClassifyDrive(*bench.form);
    drive.ClearTrace();
    // Busy for ever: never ready, however the event query fails.
    EXPECT_EQ(WaitDriveReady(*bench.form), c.busyPolls == 0);
    // Each poll sends exactly one event query, so both counts are 1 when ready at once and 300
    // when busy throughout.
    EXPECT_EQ(drive.Occurrences(Op::TestUnitReady), c.busyPolls == 0 ? 1 : 300);
    EXPECT_EQ(drive.Occurrences(Op::GetEventStatus), c.busyPolls == 0 ? 1 : 300);
}

const EventCase EventCases[] = {
    {"NtWithoutCommand", true, false, true, 0, 0},
    {"NtWithoutCommandBusy", true, false, true, 0, 1},
    {"NtCallFails", true, false, false, 0, 0},
    {"NtBusyStatus", true, false, false, 8, 0},
    {"AspiWithoutCommand", false, false, true, 0, 0},
    {"AspiWithoutCommandBusy", false, false, true, 0, 1},
    {"AspiLayerError", false, false, false, 4, 0},
    // No disc in the drive: the TEST UNIT READY's own sense replaces the refusal's.
    {"AspiDesignMarkerWithoutCommand", false, true, true, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Queries, FailedEventQuery, ::testing::ValuesIn(EventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bank 0 is cut to 0x110 bytes over 0x200 bytes of ones. Two 256-byte reads are sent, yet only
// 0x100 + 0x10 bytes are summed, giving 0x110. The bar's maximum is the bank size, and its last
// position is the last piece's start, 0x100.
TEST(ReadBack, CountsOnlyTheBankSizeOfTheLastPiece) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    ActiveHeader& header = bench.form->package.header;
    header.BankCount = 1;
    header.BankSize[0] = 0x110;
    for (int k = 0; k < 0x200; ++k) drive.Flash()[0][k] = 1;
    drive.ClearTrace();
    bool ok = false;
    EXPECT_EQ(ReadBackChecksum(*bench.form, ok), 0x110);
    EXPECT_TRUE(ok);
    EXPECT_EQ(drive.Occurrences(Op::ReadFlash38), 2);
    EXPECT_EQ(bench.window.progressMax, 0x110);
    EXPECT_EQ(bench.window.progressPosition, 0x100);
}

// Run with a package checksum of 0x1234 and of 0. A read fault must fail verification even when
// the package's sum is zero.
TEST(ReadBack, AFailedReadInTheThirdBankFailsVerificationEvenWithChecksumZero) {
    for (const std::uint16_t checksum : {std::uint16_t{0x1234}, std::uint16_t{0}}) {
        UpdateBench bench(true);
        sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
        bench.StartUp();
        bench.form->package.header.Checksum = checksum;
        // Reads are counted from 1, and each bank takes its size rounded up to 256-byte reads.
        // Sizes 0x110 and 0x200 give 1 + 2 + 2 = 5, the first read of bank 2.
        const int firstOfBank2 = 1 + (bench.Header().BankSize[0] + 255) / 256 + (bench.Header().BankSize[1] + 255) / 256;
        drive.AddFault(FaultWithSense(Op::ReadFlash38, firstOfBank2, 2, 5, 0x24, 0));
        bool ok = true;
        // The read-back stops at the failed read: it returns 0, clears ok and sends no further
        // reads.
        EXPECT_EQ(ReadBackChecksum(*bench.form, ok), 0);
        EXPECT_FALSE(ok);
        EXPECT_EQ(drive.Occurrences(Op::ReadFlash38), firstOfBank2);
        EXPECT_FALSE(VerifyFlash(*bench.form)) << checksum;
        EXPECT_EQ(bench.UpdateLog().back(), "Err:Verify NG !!");
    }
}

}  // namespace
}  // namespace huzo::test

namespace huzo::test {
namespace {

// ---- Firmware marker scan ----------------------------------------------------------------

TEST(MarkerScan, FindsAMarkerEndingAtTheLastByteReadButNotOneNeedingMore) {
    // An odd-form marker at 0xFFE8 is found, but one at 0xFFE9 is not; a marker near the start, at
    // offset 1, is found too.
    struct { std::uint32_t offset; bool found; } cases[] = {{0xFFE8, true}, {0xFFE9, false}, {1, true}};
    for (const auto& c : cases) {
        UpdateBench bench(true);
        sim::DriveConfig config = bench.FittingDrive();
        config.firmware = sim::FirmwareMarker::Odd;
        config.markerOffset = c.offset;
        bench.AddDrive(config);
        bench.StartUp();
        // The package has no Design marker: the check passes exactly when no marker is found.
        EXPECT_EQ(CheckFirmwareMarker(*bench.form), !c.found) << c.offset;
        // Every position up to the stop was shown on the bar.
        EXPECT_EQ(bench.window.progressMax, 0xFFFD);
        // The bar's position stops at the marker's offset when one is found and at 0xFFFD
        // otherwise.
        EXPECT_EQ(bench.window.progressPosition, c.found ? static_cast<int>(c.offset) : 0xFFFD);
    }
}

TEST(MarkerScan, ProcessesMessagesAtEveryPosition) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    const int before = bench.platform.ProcessMessagesPasses();
    EXPECT_TRUE(CheckFirmwareMarker(*bench.form));
    // One message pass per scanned position: 0xFFFE passes for positions 0 through 0xFFFD.
    EXPECT_EQ(bench.platform.ProcessMessagesPasses() - before, 0xFFFE);
}

}  // namespace
}  // namespace huzo::test
