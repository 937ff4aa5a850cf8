// The copy of a drive's firmware that Start makes after the gates, before the first write:
// what it holds, that it flashes back, what a failed read leaves, and the window's box.
#include "update_bench.h"

#include "app/records/firmware_copy_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace huzo::test {
namespace {

// A folder of its own under the build's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/huzo-copy-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string File(const char* name) const { return path + "/" + name; }
    std::string path;
};

pkg::Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return pkg::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The drive's flash over the package's banks.
std::vector<pkg::Bytes> FlashOver(const sim::SimulatedDrive& drive, const ActiveHeader& header) {
    std::vector<pkg::Bytes> banks;
    for (int i = 0; i < header.BankCount; ++i)
        banks.emplace_back(drive.Flash()[i].begin(), drive.Flash()[i].begin() + header.BankSize[i]);
    return banks;
}

bool OnlyReads(const std::vector<std::string>& operations) {
    for (const std::string& op : operations)
        if (op != "ReadFlash32" && op != "ReadFlash38") return false;
    return true;
}

struct ClassCase {
    bool nt;
    sim::DriveClass driveClass;
    const char* name;
};

class FirmwareCopy : public ::testing::TestWithParam<ClassCase> {};

// A copy, the update, then an update from the copy: the drive's flash is what it was.
TEST_P(FirmwareCopy, CopyFlashesBackToTheOldFirmware) {
    const ClassCase c = GetParam();
    TempFolder folder;
    UpdateBench bench(c.nt);
    sim::DriveConfig config = bench.FittingDrive(c.driveClass);
    config.revision = "0.90";
    sim::SimulatedDrive& drive = bench.AddDrive(config);
    bench.StartUp();
    const std::vector<pkg::Bytes> before = FlashOver(drive, bench.Header());
    bench.form->copyRule.make = true;
    bench.form->copyRule.file = folder.File("old.pkg");
    bench.PressStart();
    ASSERT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
    EXPECT_EQ(bench.form->copyPath, folder.File("old.pkg"));

    // Between the gates and the refresh: the whole read of the package's banks, reads only.
    const std::vector<std::string> ops = bench.Operations();
    const auto refresh = std::find(ops.begin(), ops.end(), "ReadAreaInfo");
    ASSERT_NE(refresh, ops.end());
    long reads = 0;
    for (int i = 0; i < bench.Header().BankCount; ++i) reads += (bench.Header().BankSize[i] + 255) / 256;
    ASSERT_GE(refresh - ops.begin(), reads);
    EXPECT_TRUE(OnlyReads(std::vector<std::string>(refresh - reads, refresh)));
    // The box that says where the copy is comes before the restart offer.
    ASSERT_GE(bench.dialogs.boxes.size(), 2u);
    const auto& place = bench.dialogs.boxes[bench.dialogs.boxes.size() - 2];
    EXPECT_EQ(place.text.rfind(CopyPlaceStart, 0), 0u);
    EXPECT_NE(place.text.find(folder.File("old.pkg")), std::string::npos);

    const pkg::Bytes copy = ReadAll(folder.File("old.pkg"));
    pkg::PackageReport report;
    std::string error;
    ASSERT_TRUE(pkg::CheckPackage(copy, report, error)) << error;
    EXPECT_EQ(std::string(report.identity.Text), "HUZO    MQT-0140A       0.90");
    EXPECT_EQ(report.header.Kind, bench.Header().Kind);
    EXPECT_EQ(report.header.Scrambled, 0);
    EXPECT_EQ(report.header.BankCount, bench.Header().BankCount);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(report.header.BankSize[i], bench.Header().BankSize[i]);
    EXPECT_EQ(pkg::PlainBanks(copy), before);

    // Restore: the copy is the package; start-up lists the drive and the gates pass.
    bench.slot1 = copy;
    bench.form->copyRule = {};
    bench.StartUp();
    ASSERT_EQ(bench.window.items.size(), 1u);
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
    EXPECT_EQ(FlashOver(drive, bench.Header()), before);
}

INSTANTIATE_TEST_SUITE_P(Classes, FirmwareCopy,
                         ::testing::Values(ClassCase{true, sim::DriveClass::Writer, "NtWriter"},
                                           ClassCase{true, sim::DriveClass::DvdRom, "NtDvdRom"},
                                           ClassCase{false, sim::DriveClass::Combo, "AspiCombo"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A flash read that fails or never ends, at bank 0, bank 7 and the last piece: no file (an
// old one stays as it was), the modes' refusal box, nothing written.
TEST(FirmwareCopyFailure, FailedReadLeavesNoFileAndWritesNothing) {
    struct Case {
        const char* name;
        bool hang;
        int piece;  // occurrence of the flash read, from 1; 0: the last one
        bool oldFile;
    };
    UpdateBench sizes;
    long pieces = 0, bank7 = 1;
    for (int i = 0; i < 8; ++i) {
        if (i == 7) bank7 = pieces + 1;
        pieces += (pkg::SampleBankSizes[static_cast<std::size_t>(i)] + 255) / 256;
    }
    for (const Case c : {Case{"bank 0 fails", false, 1, false}, Case{"bank 7 fails", false, static_cast<int>(bank7), true},
                         Case{"last piece fails", false, static_cast<int>(pieces), true},
                         Case{"bank 0 hangs", true, 1, true}, Case{"bank 7 hangs", true, static_cast<int>(bank7), false},
                         Case{"last piece hangs", true, static_cast<int>(pieces), false}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string file = folder.File("copy.pkg");
        if (c.oldFile) WriteAll(file, "an old copy");
        UpdateBench bench;
        sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
        sim::Fault fault = FaultOn(sim::Operation::ReadFlash38, c.piece, 2);
        fault.hang = c.hang;
        drive.AddFault(fault);
        bench.StartUp();
        bench.form->copyRule.make = true;
        bench.form->copyRule.file = file;
        bench.form->copyRule.askOnFailure = false;
        bench.PressStart();
        EXPECT_EQ(drive.BankWriteCount(), 0);
        EXPECT_EQ(drive.AreaWriteCount(), 0);
        EXPECT_EQ(drive.CommitCount(), 0);
        EXPECT_TRUE(bench.form->copyPath.empty());
        EXPECT_FALSE(bench.form->copyFailure.empty());
        if (c.oldFile) EXPECT_EQ(ReadAll(file), pkg::Bytes({'a', 'n', ' ', 'o', 'l', 'd', ' ', 'c', 'o', 'p', 'y'}));
        else EXPECT_NE(::access(file.c_str(), F_OK), 0);
        ASSERT_FALSE(bench.dialogs.boxes.empty());
        EXPECT_EQ(bench.dialogs.boxes.back().text.rfind(CopyFailedQuestionStart, 0), 0u);
        EXPECT_TRUE(bench.ControlsIdle());
    }
}

// The window's question when the copy cannot be made: Cancel writes nothing, OK runs the
// update as before (no place box then: there is no copy).
TEST(FirmwareCopyFailure, WindowAsksWhetherToUpdateWithoutACopy) {
    for (const ui::BoxAnswer answer : {ui::BoxAnswer::Cancel, ui::BoxAnswer::Ok}) {
        UpdateBench bench;
        sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
        drive.AddFault(FaultOn(sim::Operation::ReadFlash38, 3, 2));
        bench.StartUp();
        bench.form->copyRule.make = true;  // the data folder: the simulated system has none
        bench.dialogs.answers = {answer, ui::BoxAnswer::Cancel};
        const std::size_t before = bench.dialogs.boxes.size();
        bench.PressStart();
        ASSERT_GT(bench.dialogs.boxes.size(), before);
        const auto question = bench.dialogs.boxes[before];
        EXPECT_EQ(question.text.rfind(CopyFailedQuestionStart, 0), 0u);
        EXPECT_EQ(question.caption, "WARNING");
        EXPECT_EQ(question.buttons, ui::BoxButtons::OkCancel);
        if (answer == ui::BoxAnswer::Cancel) {
            EXPECT_EQ(drive.BankWriteCount(), 0);
            EXPECT_EQ(drive.AreaWriteCount(), 0);
            EXPECT_TRUE(bench.UpdateLog().empty());
            EXPECT_EQ(bench.dialogs.boxes.size(), before + 1);
        } else {
            EXPECT_EQ(bench.UpdateLog(),
                      (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"}));
            EXPECT_EQ(bench.dialogs.boxes.back().text, "Reboot this computer right now ?");
        }
        EXPECT_TRUE(bench.ControlsIdle());
    }
}

// The boxes name the copy's place as the system spells it: a Windows path keeps its
// backslashes (and a '|' its own form); only control bytes are escaped.
TEST(FirmwareCopyFile, TheBoxesShowThePathAsTheSystemSpellsIt) {
    TempFolder folder;
    const std::string inner = folder.File("back\\slash|bar");
    ASSERT_EQ(::mkdir(inner.c_str(), 0700), 0);
    {
        UpdateBench bench;
        bench.AddDrive(bench.FittingDrive());
        bench.StartUp();
        bench.form->copyRule.make = true;
        bench.form->copyRule.file = inner + "/old.pkg";
        bench.PressStart();
        ASSERT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
        ASSERT_GE(bench.dialogs.boxes.size(), 2u);
        const auto& place = bench.dialogs.boxes[bench.dialogs.boxes.size() - 2];
        EXPECT_EQ(place.text.rfind(CopyPlaceStart, 0), 0u);
        EXPECT_NE(place.text.find(inner + "/old.pkg"), std::string::npos) << place.text;
    }
    {
        // A copy that cannot be made: the question names the place the same way.
        UpdateBench bench;
        bench.AddDrive(bench.FittingDrive());
        bench.StartUp();
        bench.form->copyRule.make = true;
        bench.form->copyRule.file = inner + "/missing\\folder/old.pkg";
        bench.dialogs.answers = {ui::BoxAnswer::Cancel};
        const std::size_t before = bench.dialogs.boxes.size();
        bench.PressStart();
        ASSERT_GT(bench.dialogs.boxes.size(), before);
        const auto& question = bench.dialogs.boxes[before];
        EXPECT_EQ(question.text.rfind(CopyFailedQuestionStart, 0), 0u);
        EXPECT_NE(question.text.find("back\\slash|bar"), std::string::npos) << question.text;
        EXPECT_EQ(question.text.find("\\x5c"), std::string::npos) << question.text;
    }
}

// The copy lands in the data folder's backups, named by drive and time; the drive's texts
// keep only safe characters in the name.
TEST(FirmwareCopyFile, NameKeepsOnlySafeCharactersAndTheTime) {
    DeviceEntry entry;
    std::snprintf(entry.Identification, sizeof entry.Identification, "%s", "HUZO    MQT-0140A       ");
    std::snprintf(entry.Revision, sizeof entry.Revision, "%s", "1.00");
    EXPECT_EQ(CopyFileName(entry, 1797211222u), "HUZO_MQT-0140A_1.00_20261214-012022.pkg");
    std::snprintf(entry.Identification, sizeof entry.Identification, "%s", "../..//\\evil\x1b[2J name");
    std::snprintf(entry.Revision, sizeof entry.Revision, "%s", "..");
    EXPECT_EQ(CopyFileName(entry, 0), ".._.._evil_2J_name_.._19700101-000000.pkg");
    std::snprintf(entry.Identification, sizeof entry.Identification, "%s", "/// ...");
    std::snprintf(entry.Revision, sizeof entry.Revision, "%s", "");
    EXPECT_EQ(CopyFileName(entry, 951782400u), "drive_20000229-000000.pkg");
    EXPECT_EQ(UtcTimeText(951868799u), "2000-02-29 23:59:59");
}

TEST(FirmwareCopyFile, DefaultCopyGoesIntoTheDataFolder) {
    TempFolder folder;
    ASSERT_EQ(::mkdir((folder.path + "/backups").c_str(), 0700), 0);
    UpdateBench bench(true, {}, folder.path + "/");
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    bench.form->copyRule.make = true;
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
    const std::string expected = folder.path + "/backups/HUZO_MQT-0140A_1.00_197001";
    EXPECT_EQ(bench.form->copyPath.substr(0, expected.size()), expected);
    EXPECT_EQ(bench.form->copyPath.substr(bench.form->copyPath.size() - 4), ".pkg");
    EXPECT_EQ(ReadAll(bench.form->copyPath).size(), PackageSlotSize);
}

}  // namespace
}  // namespace huzo::test
