// Every failure the update reports, each driven by a fault of the simulated drive: the
// exact log lines, what reached the drive, and the controls coming back.
#include "update_bench.h"

#include <algorithm>

namespace huzo::test {
namespace {

using Op = sim::Operation;

// The command runs with its transfer cut to moved bytes and reports GOOD.
sim::Fault Short(Op op, int occurrence, int moved) {
    sim::Fault fault = FaultOn(op, occurrence, 1);
    fault.length = moved;
    return fault;
}

struct FailureCase {
    const char* name;
    bool nt;
    sim::DriveClass driveClass;
    std::vector<sim::Fault> faults;
    std::vector<std::string> log;  // the whole log after the notice
    int bankWrites;                 // bank write commands sent, the failing one included
    bool committed;                 // whether a commit went out
};

class FailureTable : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTable, LogsItsLinesAndStopsWhereItMust) {
    const FailureCase& c = GetParam();
    UpdateBench bench(c.nt);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive(c.driveClass));
    for (const sim::Fault& fault : c.faults) drive.AddFault(fault);
    bench.StartUp();
    bench.PressStart();

    EXPECT_EQ(bench.UpdateLog(), c.log);
    int bankWrites = 0;
    int commits = 0;
    for (const auto& entry : drive.Trace()) {
        if (sim::ClassifyCommand(entry.cdb) != Op::WriteFlash) continue;
        if (entry.cdb[7] < 8) ++bankWrites;
        else ++commits;
    }
    EXPECT_EQ(bankWrites, c.bankWrites);
    EXPECT_EQ(commits > 0, c.committed);
    EXPECT_TRUE(bench.ControlsIdle());
    // No restart was offered after a failure.
    for (const auto& box : bench.dialogs.boxes) EXPECT_NE(box.text, "Reboot this computer right now ?");
    if (!c.committed) {
        EXPECT_TRUE(bench.FlashUntouched());
    }
}

// Occurrences count from the drive's first command: start-up sends INQUIRY twice (scan and
// vendor code); Start sends two more before the legacy gate's.
const FailureCase Cases[] = {
    {"VendorCodeInquiryFails", true, sim::DriveClass::Writer,
     {FaultWithSense(Op::Inquiry, 6, 2, 5, 0x24, 0)},
     {"Err:The firmware is not support this device!!(4)"}, 0, false},
    {"PreservationReadFails", true, sim::DriveClass::Writer,
     {FaultWithSense(Op::ReadFlash38, 2, 2, 5, 0x24, 0)},
     {"Flashing ..", "Err:The firmware is not support this device!!(11)", "Err:Flash Fail!!"}, 1, false},
    {"BankWriteFailsAtBankThree", true, sim::DriveClass::Writer,
     {FaultWithSense(Op::WriteFlash, 4, 2, 5, 0x24, 0)},
     {"Flashing ..", "Status:0x2 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!"}, 4, false},
    {"BankWriteRefusedOnAspi", false, sim::DriveClass::Combo,
     {FaultWithSense(Op::WriteFlash, 1, 4, 3, 0x0C, 0)},
     {"Flashing ..", "Status:0x4 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!"}, 1, false},
    // A command that gets no answer (SG_IO's time-out; ASPI's 30-second wait) before the
    // commit: what was not answered was not done, and nothing more is written.
    {"BankWriteTimesOutAtBankThree", true, sim::DriveClass::Writer,
     {Hang(Op::WriteFlash, 4)},
     {"Flashing ..", "Status:0x0 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!"}, 4, false},
    {"BankWriteTimesOutOnAspi", false, sim::DriveClass::Writer,
     {Hang(Op::WriteFlash, 4)},
     {"Flashing ..", "Status:0x4 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!"}, 4, false},
    {"AreaWriteTimesOut", true, sim::DriveClass::Writer,
     {Hang(Op::WriteArea, 1)},
     {"Status:0x0 ; Err:Parameter area write has problems."}, 0, false},
    {"AreaWriteTimesOutOnAspi", false, sim::DriveClass::Combo,
     {Hang(Op::WriteArea, 1)},
     {"Status:0x4 ; Err:Parameter area write has problems."}, 0, false},
    {"PreservationReadTimesOut", true, sim::DriveClass::Writer,
     {Hang(Op::ReadFlash38, 2)},
     {"Flashing ..", "Err:The firmware is not support this device!!(11)", "Err:Flash Fail!!"}, 1, false},
    {"ReadBackTimesOut", true, sim::DriveClass::Writer,
     {Hang(Op::ReadFlash38, 40)},
     {"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"}, 8, true},
    {"NtJudgementIllegalRequest", true, sim::DriveClass::Writer,
     {FaultWithSense(Op::TestUnitReady, 1, 2, 5, 0x24, 0)},
     {"Flashing ..", "Status:1;SenseCode:5 : 24 : 0 (01);", "Err:Flash Fail.", "Err:Flash Fail!!"}, 8, true},
    {"NtJudgementMediumError", true, sim::DriveClass::Writer,
     {FaultWithSense(Op::TestUnitReady, 1, 2, 3, 0x11, 0)},
     {"Flashing ..", "Status:1;SenseCode:3 : 11 : 0 (01);", "Err:Flash Fail.", "Err:Flash Fail!!"}, 8, true},
    {"NtJudgementKeyTakenWhole", true, sim::DriveClass::Writer,
     {FaultWithSense(Op::TestUnitReady, 1, 2, 0x25, 0x24, 0)},
     {"Flashing ..", "Status:1;SenseCode:25 : 24 : 0 (01);", "Err:Flash Fail.", "Err:Flash Fail!!"}, 8, true},
    {"AspiJudgement", false, sim::DriveClass::Writer,
     {FaultWithSense(Op::TestUnitReady, 1, 4, 5, 0x24, 0x01)},
     {"Flashing ..", "Status:1;SenseCode:5 : 24 : 1;", "Err:Flash Fail.", "Err:Flash Fail!!"}, 8, true},
    {"NtNeverReady", true, sim::DriveClass::Writer,
     {FaultWithSense(Op::TestUnitReady, 1, 2, 2, 0x04, 0x01, true)},
     {"Flashing ..", "Time Out Status:1;Debug:Trigger_SenseCode:2 : 4 : 1;", "Err:Flash error,time out 120 Sec",
      "Err:Flash Fail!!"}, 8, true},
    {"AspiNeverReady", false, sim::DriveClass::CdRw,
     {FaultWithSense(Op::TestUnitReady, 1, 4, 2, 0x04, 0x01, true)},
     {"Flashing ..", "Time Out Status:2;Status:1;Debug:Trigger_SenseCode:2 : 4 : 1;",
      "Err:Flash error,time out 120 Sec", "Err:Flash Fail!!"}, 8, true},
    {"NeverReadyForVerification", true, sim::DriveClass::Writer,
     // Ready for the completion wait (judgement, one poll and the extra one), then never.
     {FaultWithSense(Op::TestUnitReady, 1, 1, 0, 0, 0), FaultWithSense(Op::TestUnitReady, 2, 1, 0, 0, 0),
      FaultWithSense(Op::TestUnitReady, 3, 1, 0, 0, 0), FaultWithSense(Op::TestUnitReady, 4, 2, 2, 0x04, 0x01, true)},
     {"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"}, 8, true},
    {"ReadBackFails", true, sim::DriveClass::Writer,
     {FaultWithSense(Op::ReadFlash38, 40, 2, 5, 0x24, 0)},
     {"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"}, 8, true},
    // Transfers that end short (SG_IO's resid): a write the drive took only in part is a
    // failed command, and a read whose bytes are used fails as a refused one does.
    {"BankWriteShortAtBankThree", true, sim::DriveClass::Writer,
     {Short(Op::WriteFlash, 4, 0x8000)},
     {"Flashing ..", "Status:0x0 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!"}, 4, false},
    {"AreaWriteShort", true, sim::DriveClass::Writer,
     {Short(Op::WriteArea, 1, 64)},
     {"Status:0x0 ; Err:Parameter area write has problems."}, 0, false},
    {"ImageReadShort", true, sim::DriveClass::Writer,
     {Short(Op::ReadImage, 1, 0x8000)},
     {"This firmware doesn't support !!(10)"}, 0, false},
    {"PreservationReadShort", true, sim::DriveClass::Writer,
     {Short(Op::ReadFlash38, 2, 16)},
     {"Flashing ..", "Err:The firmware is not support this device!!(11)", "Err:Flash Fail!!"}, 1, false},
    {"CommitShort", true, sim::DriveClass::Writer,
     {Short(Op::WriteFlash, 9, 64)},
     {"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"}, 8, true},
    {"ReadBackShort", true, sim::DriveClass::Writer,
     // A read that succeeds but carries half its data: the sum no longer matches.
     {[] { sim::Fault f = FaultOn(Op::ReadFlash38, 40, 1); f.length = 128; return f; }()},
     {"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"}, 8, true},
    // The same on the older family, where the layer reports an underrun (SS_ERR with
    // HASTAT_DO_DU): bank 1 (55,296 bytes) of which 100 went out.
    {"BankWriteShortOnAspi", false, sim::DriveClass::Writer,
     {Short(Op::WriteFlash, 2, 100)},
     {"Flashing ..", "Status:0x4 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!"}, 2, false},
    {"AreaWriteShortOnAspi", false, sim::DriveClass::Writer,
     {Short(Op::WriteArea, 1, 64)},
     {"Status:0x4 ; Err:Parameter area write has problems."}, 0, false},
    {"ImageReadShortOnAspi", false, sim::DriveClass::Writer,
     {Short(Op::ReadImage, 1, 0x8000)},
     {"This firmware doesn't support !!(10)"}, 0, false},
    {"PreservationReadShortOnAspi", false, sim::DriveClass::Writer,
     {Short(Op::ReadFlash38, 2, 16)},
     {"Flashing ..", "Err:The firmware is not support this device!!(11)", "Err:Flash Fail!!"}, 1, false},
    {"CommitShortOnAspi", false, sim::DriveClass::Writer,
     {Short(Op::WriteFlash, 9, 64)},
     {"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"}, 8, true},
    // A parameter-area descriptor that came back short (12 of its 16 bytes, reported GOOD)
    // is no refusal: the update ends before anything is written.
    {"AreaInfoShort", true, sim::DriveClass::Writer,
     {Short(Op::ReadAreaInfo, 1, 12)},
     {"Status:0x0 ; Err:Parameter area write has problems."}, 0, false},
    {"AreaInfoShortOnAspi", false, sim::DriveClass::Writer,
     {Short(Op::ReadAreaInfo, 1, 12)},
     {"Status:0x4 ; Err:Parameter area write has problems."}, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Failures, FailureTable, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The sample's banks with bank 7 changed so that the 16-bit sum of all of them is 0.
std::vector<pkg::Bytes> BanksSummingToZero() {
    const auto sample = pkg::MakeSampleBanks({});
    std::vector<pkg::Bytes> banks(sample.begin(), sample.end());
    std::uint16_t sum = 0;
    for (const pkg::Bytes& bank : banks) sum = pkg::Sum16(bank.data(), bank.size(), sum);
    std::uint32_t missing = (0x10000u - sum) & 0xFFFFu;
    for (std::size_t k = 0x100; missing > 0; ++k) {
        std::uint8_t& byte = banks[7].at(k);
        const std::uint32_t step = std::min<std::uint32_t>(missing, 0xFFu - byte);
        byte = static_cast<std::uint8_t>(byte + step);
        missing -= step;
    }
    return banks;
}

// A read-back that fails sums to 0 as far as it got: with a package whose checksum is 0
// that must still be a failed verification, whether the read was refused or never
// answered, on either back end.
TEST(FailureTable, AFailedReadBackNeverVerifiesAPackageSummingToZero) {
    for (const bool nt : {true, false}) {
        for (const bool hang : {false, true}) {
            SCOPED_TRACE(std::string(nt ? "nt" : "aspi") + (hang ? " unanswered" : " refused"));
            UpdateBench bench(nt);
            bench.SetPackageBanks(BanksSummingToZero());
            sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
            // The first read of the read-back (after the area's and the preservation read).
            drive.AddFault(hang ? Hang(Op::ReadFlash38, 3) : FaultWithSense(Op::ReadFlash38, 3, nt ? 2 : 4, 5, 0x24, 0));
            bench.StartUp();
            ASSERT_EQ(bench.Header().Checksum, 0);
            bench.PressStart();
            EXPECT_EQ(drive.CommitCount(), 1);
            EXPECT_EQ(drive.Occurrences(Op::ReadFlash38), 3);
            EXPECT_EQ(bench.UpdateLog(),
                      (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"}));
            for (const auto& box : bench.dialogs.boxes) EXPECT_NE(box.text, "Reboot this computer right now ?");
            EXPECT_TRUE(bench.ControlsIdle());
        }
    }
}

// A bank that went out short, whichever bank it is, ends the flash before the commit; a
// read-back read that came back short, in whichever bank, ends the verification there.
// Both families.
TEST(FailureTable, AShortTransferInAnyBankStopsThere) {
    for (const bool nt : {true, false}) {
        for (int bank = 0; bank < 8; ++bank) {
            SCOPED_TRACE(std::string(nt ? "nt" : "aspi") + " bank " + std::to_string(bank));
            UpdateBench bench(nt);
            sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
            drive.AddFault(Short(Op::WriteFlash, bank + 1, 100));
            bench.StartUp();
            bench.PressStart();
            EXPECT_EQ(bench.UpdateLog(),
                      (std::vector<std::string>{"Flashing ..",
                                                nt ? "Status:0x0 ; Err:Flash command(M) has problems."
                                                   : "Status:0x4 ; Err:Flash command(M) has problems.",
                                                "Err:Flash Fail!!"}));
            EXPECT_EQ(drive.Occurrences(Op::WriteFlash), bank + 1) << "nothing after the short bank";
            EXPECT_EQ(drive.CommitCount(), 0);
            EXPECT_TRUE(bench.FlashUntouched());
            EXPECT_TRUE(bench.ControlsIdle());
        }
        for (int bank = 0; bank < 8; ++bank) {
            SCOPED_TRACE(std::string(nt ? "nt" : "aspi") + " read-back of bank " + std::to_string(bank));
            UpdateBench bench(nt);
            sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
            bench.StartUp();
            // The area's compare read and the preservation read come first; then 256 bytes a
            // read, bank after bank. The faulted read is the first of this bank.
            int occurrence = 3;
            for (int j = 0; j < bank; ++j) occurrence += (bench.Header().BankSize[j] + 255) / 256;
            drive.AddFault(Short(Op::ReadFlash38, occurrence, 128));
            bench.PressStart();
            EXPECT_EQ(bench.UpdateLog(),
                      (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"}));
            EXPECT_EQ(drive.CommitCount(), 1);
            EXPECT_EQ(drive.Occurrences(Op::ReadFlash38), occurrence) << "nothing read after the short read";
            for (const auto& box : bench.dialogs.boxes) EXPECT_NE(box.text, "Reboot this computer right now ?");
        }
    }
}

TEST(FailureTable, NeverReadyIsGivenUpAfterMoreThan120Seconds) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    drive.AddFault(FaultWithSense(Op::TestUnitReady, 1, 2, 2, 0x04, 0x01, true));
    bench.StartUp();
    std::uint32_t startedWaiting = 0;
    bench.window.onLog = [&](const ui::HeadlessWindow&, const std::string& line) {
        if (line == "Flashing ..") startedWaiting = bench.platform.WallClockSeconds();
    };
    bench.PressStart();
    const std::uint32_t waited = bench.platform.WallClockSeconds() - startedWaiting;
    // 2 s + 3 s before the wait, then at least 121 s of polling.
    EXPECT_GE(waited, 2u + 3u + 121u);
    EXPECT_LE(waited, 2u + 3u + 123u);
}

TEST(FailureTable, EmptyIdentityLogsFileErrorAndSendsNothing) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    bench.form->package.identity.Text[0] = '\0';
    bench.window.SetStartEnabled(true);
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"Err:File Error !!"}));
    EXPECT_TRUE(bench.drives[0]->Trace().empty());
    EXPECT_TRUE(bench.ControlsIdle());
}

TEST(FailureTable, IdentityMismatchLogsThreeAndWritesNothing) {
    // The identity is the vendor's 8 characters and the product's 16: a drive that differs
    // in any one of the 24 is refused, the last product characters included (MQT-0140A is
    // not MQT-0140B: character 16 is the product's ninth).
    for (const int at : {9, 16, 23}) {
        SCOPED_TRACE(at);
        UpdateBench bench(true);
        bench.AddDrive(bench.FittingDrive());
        bench.StartUp();
        // No drive reply can make the listed drive differ from the identity: set it up directly.
        char& differs = bench.atapi->DriveTable[0].Identification[at];
        differs = differs == 'B' ? 'C' : 'B';
        bench.PressStart();
        EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"The Firmware doesn't support this device !!(3)"}));
        EXPECT_EQ(bench.drives[0]->BankWriteCount(), 0);
        EXPECT_EQ(bench.drives[0]->AreaWriteCount(), 0);
        EXPECT_EQ(bench.drives[0]->Occurrences(Op::WriteFlash), 0);
        EXPECT_EQ(bench.drives[0]->Occurrences(Op::WriteArea), 0);
        EXPECT_TRUE(bench.FlashUntouched());
        EXPECT_TRUE(bench.ControlsIdle());
    }
}

TEST(FailureTable, NoSelectionFailsTheIdentityGate) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    bench.window.SetDeviceListIndex(-1);
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"The Firmware doesn't support this device !!(3)"}));
    EXPECT_EQ(bench.drives[0]->BankWriteCount(), 0);
}

TEST(FailureTable, LegacyDriveOutsideTheListIsStoppedThenRefused) {
    pkg::SampleOptions sample;
    sample.product = "MQT-0199A";
    sample.code = "W0";
    UpdateBench bench(true, sample);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    ASSERT_EQ(bench.window.items.size(), 1u);
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"Err: Cannot update this device use this update file!!"}));
    const auto ops = bench.Operations();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "StopUnit"), ops.end());
    EXPECT_EQ(bench.drives[0]->BankWriteCount(), 0);
    EXPECT_TRUE(bench.ControlsIdle());
}

TEST(FailureTable, LegacyModelInTheListPassesWhateverItsCode) {
    pkg::SampleOptions sample;
    sample.code = "W0";
    UpdateBench bench(true, sample);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
}

struct MarkerCase {
    const char* name;
    bool designMarker;                // the package's
    sim::FirmwareMarker firmware;     // the drive's
    bool passes;
};

class MarkerGate : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerGate, ComparesTheDrivesMarkerWithThePackage) {
    const MarkerCase& c = GetParam();
    for (const bool nt : {true, false}) {
        SCOPED_TRACE(nt ? "nt" : "aspi");
        pkg::SampleOptions sample;
        sample.designMarker = c.designMarker;
        UpdateBench bench(nt, sample);
        sim::DriveConfig config = bench.FittingDrive();
        config.firmware = c.firmware;
        bench.AddDrive(config);  // its parameter area differs from the package's
        bench.StartUp();
        bench.PressStart();
        if (c.passes) {
            EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
            continue;
        }
        EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"This firmware doesn't support !!(10)"}));
        // A refused drive is left as it was: the gate only read, and the refresh that
        // would have rewritten the parameter area never ran.
        const sim::SimulatedDrive& drive = *bench.drives[0];
        EXPECT_EQ(drive.Occurrences(sim::Operation::WriteFlash), 0);
        EXPECT_EQ(drive.Occurrences(sim::Operation::WriteArea), 0);
        EXPECT_EQ(drive.Occurrences(sim::Operation::ReadAreaInfo), 0);
        std::vector<std::uint8_t> now;
        for (const auto& bank : drive.Flash()) now.insert(now.end(), bank.begin(), bank.end());
        EXPECT_TRUE(now == bench.initialFlash[0]) << "the flash, parameter area included, changed";
        EXPECT_TRUE(bench.ControlsIdle());
    }
}

const MarkerCase MarkerCases[] = {
    {"OddWithoutDesign", false, sim::FirmwareMarker::Odd, false},
    {"OddWithDesign", true, sim::FirmwareMarker::Odd, true},
    {"NoneWithoutDesign", false, sim::FirmwareMarker::None, true},
    {"NoneWithDesign", true, sim::FirmwareMarker::None, false},
    {"DesignWithDesign", true, sim::FirmwareMarker::Design, true},
};
INSTANTIATE_TEST_SUITE_P(Markers, MarkerGate, ::testing::ValuesIn(MarkerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An image read the drive never answers holds no marker, but proves nothing either: the
// drive is refused as on a mismatch, on both back ends, with nothing written.
TEST(MarkerGate, AnUnansweredImageReadIsRefused) {
    for (const bool nt : {true, false}) {
        SCOPED_TRACE(nt ? "nt" : "aspi");
        UpdateBench bench(nt);  // a package without the Design marker: no marker passes
        sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
        drive.AddFault(Hang(Op::ReadImage, 1));
        bench.StartUp();
        bench.PressStart();
        EXPECT_EQ(drive.Occurrences(Op::ReadImage), 1);
        EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"This firmware doesn't support !!(10)"}));
        EXPECT_EQ(drive.Occurrences(Op::WriteFlash), 0);
        EXPECT_EQ(drive.Occurrences(Op::WriteArea), 0);
        EXPECT_EQ(drive.Occurrences(Op::ReadAreaInfo), 0);
        EXPECT_TRUE(bench.FlashUntouched());
        EXPECT_TRUE(bench.ControlsIdle());
    }
}

}  // namespace
}  // namespace huzo::test
