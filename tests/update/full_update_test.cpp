// Whole updates through TForm1 on each back end and each drive class: the log, the flash,
// the commands in order, the waits.
#include "update_bench.h"

#include <algorithm>
#include <cstring>

namespace huzo::test {
namespace {

struct ClassCase {
    bool nt;
    sim::DriveClass driveClass;
    const char* name;
};

class FullUpdate : public ::testing::TestWithParam<ClassCase> {};

std::vector<std::string> Slice(const std::vector<std::string>& all, std::size_t from, std::size_t count) {
    return std::vector<std::string>(all.begin() + static_cast<long>(from),
                                    all.begin() + static_cast<long>(std::min(all.size(), from + count)));
}

TEST_P(FullUpdate, ProgramsThePackageAndVerifiesIt) {
    const ClassCase c = GetParam();
    UpdateBench bench(c.nt);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive(c.driveClass));
    bench.StartUp();
    ASSERT_EQ(bench.window.items.size(), 1u);
    bench.PressStart();

    EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"}));
    ASSERT_FALSE(bench.dialogs.boxes.empty());
    EXPECT_EQ(bench.dialogs.boxes.back().text, "Reboot this computer right now ?");
    EXPECT_TRUE(bench.ControlsIdle());

    // The flash holds the plain banks; the commit carried the checksum.
    const ActiveHeader& header = bench.Header();
    for (int i = 0; i < header.BankCount; ++i) {
        ASSERT_EQ(bench.PlainBanks()[i].size(), header.BankSize[i]);
        EXPECT_EQ(0, std::memcmp(drive.Flash()[i].data(), bench.PlainBanks()[i].data(), header.BankSize[i]))
            << "bank " << i;
    }
    EXPECT_EQ(bench.FlashSum(), header.Checksum);
    EXPECT_EQ(drive.CommitCount(), 1);
    EXPECT_EQ(drive.LastCommitWord(), header.Checksum);
    EXPECT_EQ(drive.LastCommitBank(), 0xE8);
    const bool aspiMode5 = !c.nt && c.driveClass == sim::DriveClass::Writer;
    EXPECT_EQ(drive.LastCommitMode(), aspiMode5 ? 5 : 4);

    // Commands in order. Classification: a DVD-ROM-only drive is asked once, others three
    // times with the combo rule's INQUIRY; then the late-series INQUIRY.
    const bool dvdRomOnly = c.driveClass == sim::DriveClass::DvdRom;
    std::vector<std::string> expected = {"ModeSenseCaps"};
    if (!dvdRomOnly) expected.insert(expected.end(), {"Inquiry", "ModeSenseCaps", "ModeSenseCaps"});
    const std::string read = dvdRomOnly ? "ReadFlash32" : "ReadFlash38";
    expected.insert(expected.end(), {"Inquiry", "StopPlayScan", "StopUnit",
                                     // legacy gate and vendor code
                                     "Inquiry", "Inquiry",
                                     // the marker model's firmware check, which only reads
                                     "ReadImage",
                                     // parameter area: 0x40 bytes differ in the first byte
                                     "ReadAreaInfo", read, "WriteArea",
                                     // banks, with the bank-1 preservation read
                                     "WriteFlash", read, "WriteFlash", "WriteFlash", "WriteFlash", "WriteFlash",
                                     "WriteFlash", "WriteFlash", "WriteFlash",
                                     // commit
                                     "WriteFlash"});
    const std::vector<std::string> ops = bench.Operations();
    ASSERT_GE(ops.size(), expected.size());
    EXPECT_EQ(Slice(ops, 0, expected.size()), expected);

    // Bank write lengths: a combo drive writes 0xFFFE, or 0xF000 for banks 1 and 2.
    std::vector<std::uint32_t> lengths;
    for (const auto& entry : drive.Trace())
        if (sim::ClassifyCommand(entry.cdb) == sim::Operation::WriteFlash && entry.cdb[7] < 8)
            lengths.push_back(entry.length);
    ASSERT_EQ(lengths.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t want = c.driveClass == sim::DriveClass::Combo ? (i == 1 || i == 2 ? 0xF000u : 0xFFFEu)
                                                                          : header.BankSize[i];
        EXPECT_EQ(lengths[static_cast<std::size_t>(i)], want) << "bank " << i;
    }

    // After the commit: the judgement, the completion wait and the readiness polls, then
    // one 256-byte read per piece of every bank.
    std::size_t reads = 0;
    const std::size_t commitAt = expected.size() - 1;
    for (std::size_t k = commitAt + 1; k < ops.size(); ++k) {
        if (ops[k] == read) {
            ++reads;
        } else if (reads > 0) {
            ADD_FAILURE() << "command after the read-back: " << ops[k];
        }
    }
    std::size_t wantReads = 0;
    for (int i = 0; i < 8; ++i) wantReads += (header.BankSize[i] + 255u) / 256u;
    EXPECT_EQ(reads, wantReads);
    for (std::size_t k = commitAt + 1; k < ops.size() - reads; ++k) {
        const bool allowed = ops[k] == "TestUnitReady" || ops[k] == "RequestSense" || ops[k] == "GetEventStatus";
        EXPECT_TRUE(allowed) << ops[k];
        if (c.driveClass == sim::DriveClass::Combo) {
            EXPECT_NE(ops[k], "GetEventStatus");
        }
    }
}

const ClassCase Classes[] = {
    {true, sim::DriveClass::DvdRom, "NtDvdRom"},   {true, sim::DriveClass::Combo, "NtCombo"},
    {true, sim::DriveClass::Writer, "NtWriter"},   {true, sim::DriveClass::CdRw, "NtCdRw"},
    {false, sim::DriveClass::DvdRom, "AspiDvdRom"}, {false, sim::DriveClass::Combo, "AspiCombo"},
    {false, sim::DriveClass::Writer, "AspiWriter"}, {false, sim::DriveClass::CdRw, "AspiCdRw"},
};
INSTANTIATE_TEST_SUITE_P(EachBackEndAndClass, FullUpdate, ::testing::ValuesIn(Classes),
                         [](const auto& info) { return std::string(info.param.name); });

// Bank write lengths the drive received, bank writes only.
std::vector<std::uint32_t> BankWriteLengths(const sim::SimulatedDrive& drive) {
    std::vector<std::uint32_t> lengths;
    for (const auto& entry : drive.Trace())
        if (sim::ClassifyCommand(entry.cdb) == sim::Operation::WriteFlash && entry.cdb[7] < 8)
            lengths.push_back(entry.length);
    return lengths;
}

TEST(SecondStart, DvdRomOnlyDriveAfterAComboDriveGetsThePackageLengths) {
    for (const bool nt : {true, false}) {
        SCOPED_TRACE(nt ? "nt" : "aspi");
        UpdateBench bench(nt);
        sim::SimulatedDrive& combo = bench.AddDrive(bench.FittingDrive(sim::DriveClass::Combo));
        sim::SimulatedDrive& dvd = bench.AddDrive(bench.FittingDrive(sim::DriveClass::DvdRom));
        bench.StartUp();
        ASSERT_EQ(bench.window.items.size(), 2u);
        bench.PressStart();
        ASSERT_EQ(combo.CommitCount(), 1);
        EXPECT_EQ(BankWriteLengths(combo)[0], 0xFFFEu);

        bench.window.SetDeviceListIndex(1);
        bench.form->SelDeviceChange();
        const std::size_t logStart = bench.window.log.size();
        bench.PressStart();
        const std::vector<std::string> log(bench.window.log.begin() + static_cast<long>(logStart),
                                           bench.window.log.end());
        EXPECT_EQ(log, (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"}));
        const ActiveHeader& header = bench.Header();
        std::vector<std::uint32_t> sizes(header.BankSize, header.BankSize + 8);
        EXPECT_EQ(BankWriteLengths(dvd), sizes);
        // Nothing past each bank's content was overwritten: the factory bytes are still there.
        const std::vector<std::uint8_t>& before = bench.initialFlash[1];
        for (int i = 0; i < 8; ++i) {
            const auto& bank = dvd.Flash()[static_cast<std::size_t>(i)];
            const std::size_t from = static_cast<std::size_t>(i) * BankBytes;
            EXPECT_TRUE(std::equal(bank.begin() + header.BankSize[i], bank.end(),
                                   before.begin() + static_cast<long>(from + header.BankSize[i]),
                                   before.begin() + static_cast<long>(from + BankBytes)))
                << "bank " << i;
        }
        EXPECT_EQ(dvd.Occurrences(sim::Operation::ReadFlash38), 0);
    }
}

// Keeps the data of every bank write (bank byte below 8) as the drive was sent it.
class BankWriteData : public CommandObserver {
public:
    void AfterCommand(const CommandBlock& block, const std::uint8_t* buffer, std::uint32_t length,
                      std::uint8_t direction, std::uint8_t, const SenseTriple&) override {
        if (direction != DirOut || buffer == nullptr) return;
        if (sim::ClassifyCommand(block.bytes) != sim::Operation::WriteFlash || block.bytes[7] >= 8) return;
        writes.emplace_back(buffer, buffer + length);
    }
    std::vector<std::vector<std::uint8_t>> writes;
};

// A combo drive always receives 0xF000 or 0xFFFE bytes a bank: past the bank's content it
// gets zeros, never what an earlier, longer bank left in the transfer buffer (bank 4 of
// the sample is shorter than bank 3), and in bank 1 the drive's own 16 bytes at 0xE000.
TEST(ComboTransfer, BytesPastEachBanksContentAreZeroButTheDrivesOwn) {
    for (const bool nt : {true, false}) {
        SCOPED_TRACE(nt ? "nt" : "aspi");
        UpdateBench bench(nt);
        sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive(sim::DriveClass::Combo));
        std::uint8_t own[16];
        for (int k = 0; k < 16; ++k) own[k] = drive.Flash()[1][0xE000 + k];
        bench.StartUp();
        BankWriteData data;
        bench.atapi->SetCommandObserver(&data);
        bench.PressStart();
        bench.atapi->SetCommandObserver(nullptr);
        ASSERT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
        const ActiveHeader& header = bench.Header();
        ASSERT_EQ(data.writes.size(), 8u);
        ASSERT_GT(header.BankSize[3], header.BankSize[4]);
        for (std::size_t i = 0; i < 8; ++i) {
            const std::vector<std::uint8_t>& sent = data.writes[i];
            ASSERT_EQ(sent.size(), i == 1 || i == 2 ? 0xF000u : 0xFFFEu) << "bank " << i;
            // The transform works in whole groups of 8 bytes: the rest of the last group
            // is what it made of zeros, and the check starts after it.
            const std::size_t contentEnd = (header.BankSize[i] + 7u) / 8u * 8u;
            for (std::size_t k = contentEnd; k < sent.size(); ++k) {
                const bool preserved = i == 1 && k >= 0xE000 && k < 0xE010;
                const std::uint8_t want = preserved ? own[k - 0xE000] : 0;
                ASSERT_EQ(sent[k], want) << "bank " << i << " offset 0x" << std::hex << k;
            }
        }
    }
}

TEST(WithoutEventStatus, EveryClassVerifiesOnBothBackEnds) {
    for (const bool nt : {true, false}) {
        for (const sim::DriveClass driveClass : {sim::DriveClass::DvdRom, sim::DriveClass::Writer,
                                                 sim::DriveClass::CdRw}) {
            SCOPED_TRACE(std::string(nt ? "nt " : "aspi ") + std::to_string(static_cast<int>(driveClass)));
            UpdateBench bench(nt);
            sim::DriveConfig config = bench.FittingDrive(driveClass);
            config.eventStatus = false;
            sim::SimulatedDrive& drive = bench.AddDrive(config);
            bench.StartUp();
            bench.PressStart();
            EXPECT_EQ(bench.UpdateLog(),
                      (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"}));
            EXPECT_EQ(bench.FlashSum(), bench.Header().Checksum);
            EXPECT_GT(drive.Occurrences(sim::Operation::GetEventStatus), 0) << "asked, and refused";
        }
    }
}

TEST(UpdateWaits, NtWriterWaitsExactlyTheDesignedTimes) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive(sim::DriveClass::Writer));
    bench.StartUp();
    const std::size_t before = bench.platform.Sleeps().size();
    bench.PressStart();
    const std::vector<std::uint32_t> sleeps(bench.platform.Sleeps().begin() + static_cast<long>(before),
                                            bench.platform.Sleeps().end());
    // 2 s before the banks, 3 s after the commit, one second per busy poll (the drive
    // answers not ready to the judgement and two polls), 3 s, one 100 ms poll, 3 s.
    EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{2000, 3000, 1000, 1000, 3000, 100, 3000}));
}

TEST(UpdateWaits, AspiWriterWaitsFiftySecondsAfterTheCommit) {
    UpdateBench bench(false);
    bench.AddDrive(bench.FittingDrive(sim::DriveClass::Writer));
    bench.StartUp();
    const std::size_t before = bench.platform.Sleeps().size();
    bench.PressStart();
    const std::vector<std::uint32_t> sleeps(bench.platform.Sleeps().begin() + static_cast<long>(before),
                                            bench.platform.Sleeps().end());
    EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{2000, 25000, 25000, 1000, 1000, 3000, 100, 3000}));
    // Every ASPI command's event was closed.
    EXPECT_EQ(bench.platform.EventsOpen(), 0);
}

TEST(UpdateProgress, ReadsOneHundredWhenFlashCompleteIsLogged) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    int atComplete = -1;
    bench.window.onLog = [&](const ui::HeadlessWindow& w, const std::string& line) {
        if (line == "Flash Complete!!") atComplete = w.progressPosition;
    };
    bench.PressStart();
    EXPECT_EQ(atComplete, 100);
}

}  // namespace
}  // namespace huzo::test
