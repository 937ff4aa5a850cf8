// Start-up matching of drives against the packages, the warning and error boxes, the
// title and the notice; the window's small events.
#include "update_bench.h"

#include "app/window/window_program_events.h"

namespace huzo::test {
namespace {

// The six lines start-up writes to the window's log once a drive is listed. A start-up that lists
// no drive leaves the log empty. After start-up the selection sits on the last of these lines,
// index 5.
const std::vector<std::string> Notice = {
    "Important Notice: ",
    "1. Before flashing, ensure that there is no media in the drive.",
    "2. Do not restart or shut down your system until it prompts you",
    "    to do so.",
    "    Turning off your system in the midst of flashing will damage",
    "    your drive.",
};

// Three drives are added, and the first names another product. Only the second and third are
// listed, in drive-table order, and the first listed becomes current. The revision 2.07 shows
// which of the two fitting drives that is.
TEST(StartUp, ListsMatchingDrivesInTableOrderAndSelectsTheFirst) {
    UpdateBench bench(true);
    sim::DriveConfig other = bench.FittingDrive();
    other.product = "MQT-0170A";
    bench.AddDrive(other);
    sim::DriveConfig first = bench.FittingDrive();
    first.revision = "2.07";  // the revision takes no part in the match
    bench.AddDrive(first);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();

    EXPECT_EQ(bench.window.items, (std::vector<std::string>{"HUZO    MQT-0140A        2.07",
                                                            "HUZO    MQT-0140A        1.00"}));
    // ComboIndexMap turns a list position into a drive-table index. Position 0 is table entry 1
    // because entry 0 did not match.
    EXPECT_EQ(bench.form->ComboIndexMap[0], 1);
    EXPECT_EQ(bench.form->ComboIndexMap[1], 2);
    EXPECT_EQ(bench.window.itemIndex, 0);
    EXPECT_EQ(bench.atapi->CurrentHandle, bench.atapi->DriveTable[1].Handle);
    // The status text is the current drive's own identity, with its revision 2.07. The edit text
    // is the active package's identity, with one space fewer before its revision.
    EXPECT_EQ(bench.window.statusText, "HUZO    MQT-0140A        2.07");
    EXPECT_EQ(bench.window.editText, "HUZO    MQT-0140A       1.00");
    // Two titles are set in order: the version title first, then the product title once the
    // warning has been answered.
    EXPECT_EQ(bench.window.titles, (std::vector<std::string>{"HUZOFlash V1.12", "MQT-0140A Firmware Updater"}));
    EXPECT_EQ(bench.window.log, Notice);
    EXPECT_TRUE(bench.window.startEnabled);
    // CloseOnPaint stays clear when a drive is listed, so the explicit FormPaint below leaves the
    // window open.
    EXPECT_FALSE(bench.form->flags.CloseOnPaint);
    ASSERT_EQ(bench.dialogs.boxes.size(), 1u);
    const auto& warning = bench.dialogs.boxes[0];
    EXPECT_EQ(warning.caption, "WARNING");
    // The warning names the package's vendor and product, padded as in the drive strings, but not
    // its revision.
    EXPECT_EQ(warning.text, "This flash tool only supports\n\n HUZO    MQT-0140A        \n\nDo you want to continue ?");
    EXPECT_EQ(warning.buttons, ui::BoxButtons::OkCancel);
    EXPECT_EQ(warning.icon, ui::BoxIcon::Exclamation);
    bench.form->FormPaint();
    EXPECT_FALSE(bench.window.closed);
}

// The vendor code must match in its byte order. A fitting drive with its two code bytes swapped is
// not listed, and start-up ends as if no drive were present.
TEST(StartUp, TheVendorCodeDecides) {
    UpdateBench bench(true);
    sim::DriveConfig swapped = bench.FittingDrive();
    swapped.code[0] = 'A';
    swapped.code[1] = 'B';  // the two bytes in the other order
    bench.AddDrive(swapped);
    bench.StartUp();
    EXPECT_TRUE(bench.window.items.empty());
    // With an intact package the warning is always the first box, so the error is the second.
    ASSERT_EQ(bench.dialogs.boxes.size(), 2u);
    EXPECT_EQ(bench.dialogs.boxes[1].caption, "ERROR");
    EXPECT_EQ(bench.dialogs.boxes[1].text, "Can't find the device to upgrade !!");
    EXPECT_EQ(bench.dialogs.boxes[1].buttons, ui::BoxButtons::Ok);
    EXPECT_EQ(bench.dialogs.boxes[1].icon, ui::BoxIcon::Error);
    EXPECT_TRUE(bench.form->flags.CloseOnPaint);
    EXPECT_TRUE(bench.window.closed);  // at its first paint
    EXPECT_TRUE(bench.window.log.empty());
}

// Even with no drive attached the warning is shown before the search ends with the error box.
TEST(StartUp, NoDriveShowsTheWarningThenTheErrorAndCloses) {
    UpdateBench bench(true);
    bench.StartUp();
    ASSERT_EQ(bench.dialogs.boxes.size(), 2u);
    EXPECT_EQ(bench.dialogs.boxes[0].caption, "WARNING");
    EXPECT_EQ(bench.dialogs.boxes[1].text, "Can't find the device to upgrade !!");
    EXPECT_TRUE(bench.window.closed);
}

// Answering Cancel to the warning ends start-up at once. No error box is shown, and the product
// title is never set, so only the version title was shown.
TEST(StartUp, CancelClosesWithoutTheErrorBox) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp(ui::BoxAnswer::Cancel);
    EXPECT_EQ(bench.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(bench.form->flags.CloseOnPaint);
    EXPECT_TRUE(bench.window.closed);
    EXPECT_EQ(bench.window.titles, (std::vector<std::string>{"HUZOFlash V1.12"}));
}

// A zeroed first slot yields empty package fields. The warning keeps only its blank-line
// separators and the padding between them. Even a fitting drive then finds nothing to match, so
// the window closes.
TEST(StartUp, NoPackageShowsNothingBetweenTheBlankLines) {
    UpdateBench bench(true);
    std::fill(bench.slot1.begin(), bench.slot1.end(), 0);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    EXPECT_EQ(bench.dialogs.boxes[0].text, "This flash tool only supports\n\n  \n\nDo you want to continue ?");
    EXPECT_EQ(bench.window.editText, "");
    EXPECT_TRUE(bench.window.items.empty());
    EXPECT_TRUE(bench.window.closed);
}

// The drive fits only the second package. That package becomes active (2), and its identity and
// product drive both the edit text and the title.
TEST(StartUp, ADriveMatchingOnlyTheSecondPackageMakesItActive) {
    UpdateBench bench(true);
    pkg::SampleOptions second;
    second.product = "MQT-0170A";
    second.revision = "3.10";
    bench.SetSecondPackage(second);
    sim::DriveConfig drive = bench.FittingDrive();
    drive.product = "MQT-0170A";
    bench.AddDrive(drive);
    bench.StartUp();
    EXPECT_EQ(bench.form->package.ActivePackage, 2);
    EXPECT_EQ(bench.window.editText, "HUZO    MQT-0170A       3.10");
    ASSERT_EQ(bench.window.items.size(), 1u);
    EXPECT_EQ(bench.window.title, "MQT-0170A Firmware Updater");
}

// A byte of bank 0's content of a slot, changed: the slot no longer adds up to its checksum.
void Damage(pkg::Bytes& slot, std::size_t bank = 0, std::size_t offset = 0x100) {
    // Flips the lowest bit of one content byte. Bank 7, offset 0x20 gives PackageHeaderSize + 7 *
    // BankBytes + 0x20.
    slot[PackageHeaderSize + bank * BankBytes + offset] ^= 0x01;
}

// Runs once per back end. A damaged package replaces the warning with a single error box, sets
// PackageDamaged and CloseOnPaint, and lists no drive.
TEST(DamagedPackage, OneErrorBoxThenCloseWithNothingSentToTheDrives) {
    for (const bool nt : {true, false}) {
        SCOPED_TRACE(nt ? "nt" : "aspi");
        UpdateBench bench(nt);
        Damage(bench.slot1, 7, 0x20);
        bench.AddDrive(bench.FittingDrive());
        bench.AddDrive(bench.FittingDrive());
        bench.StartUp();
        ASSERT_EQ(bench.dialogs.boxes.size(), 1u) << "no start-up warning";
        const auto& box = bench.dialogs.boxes[0];
        EXPECT_EQ(box.caption, "ERROR");
        EXPECT_EQ(box.text, PackageDamagedText);
        EXPECT_EQ(box.buttons, ui::BoxButtons::Ok);
        EXPECT_EQ(box.icon, ui::BoxIcon::Error);
        EXPECT_TRUE(bench.form->PackageDamaged);
        EXPECT_TRUE(bench.form->flags.CloseOnPaint);
        EXPECT_TRUE(bench.window.closed);  // at its first paint
        // startUpCommands has one entry per added drive, both zero here.
        EXPECT_EQ(bench.startUpCommands, (std::vector<std::size_t>{0, 0})) << "only the drive scan reached the drives";
        EXPECT_TRUE(bench.window.items.empty());
        EXPECT_TRUE(bench.window.log.empty());
        EXPECT_EQ(bench.window.editText, "");
        EXPECT_TRUE(bench.dialogs.messages.empty());
    }
}

// The package check happens only when a package is tried against the drives, so damage in an
// untried package goes unnoticed.
TEST(DamagedPackage, TheCarriedPackageIsCheckedAsItIsTried) {
    // A whole first package that lists a drive never tries the damaged second one.
    {
        UpdateBench bench(true);
        pkg::SampleOptions second;
        second.product = "MQT-0170A";
        bench.SetSecondPackage(second);
        Damage(bench.slot2);
        bench.AddDrive(bench.FittingDrive());
        bench.StartUp();
        EXPECT_FALSE(bench.form->PackageDamaged);
        EXPECT_EQ(bench.window.items.size(), 1u);
        EXPECT_EQ(bench.dialogs.boxes.at(0).caption, "WARNING");
    }
    // When the first lists nothing, the second is checked before any drive is asked
    // whether it fits.
    {
        UpdateBench bench(true);
        pkg::SampleOptions second;
        second.product = "MQT-0170A";
        bench.SetSecondPackage(second);
        // Offset 0xFFF0 lies inside bank 3's 0xFFFE bytes of content, so this change counts as
        // damage.
        Damage(bench.slot2, 3, 0xFFF0);
        sim::DriveConfig drive = bench.FittingDrive();
        drive.product = "MQT-0170A";
        bench.AddDrive(drive);
        bench.StartUp();
        EXPECT_TRUE(bench.form->PackageDamaged);
        ASSERT_EQ(bench.dialogs.boxes.size(), 1u);
        EXPECT_EQ(bench.dialogs.boxes[0].text, PackageDamagedText);
        // One zero for the one drive: no fit question reached it.
        EXPECT_EQ(bench.startUpCommands, std::vector<std::size_t>{0});
        EXPECT_TRUE(bench.window.closed);
    }
    // A changed byte past a bank's content is no damage.
    {
        UpdateBench bench(true);
        Damage(bench.slot1, 3, 0xFFFF);  // bank 3 holds 0xFFFE bytes
        bench.AddDrive(bench.FittingDrive());
        bench.StartUp();
        EXPECT_FALSE(bench.form->PackageDamaged);
        EXPECT_EQ(bench.window.items.size(), 1u);
    }
}

// One product string from the package and the window title expected from it.
struct TitleCase {
    const char* product;
    const char* title;
};

class Title : public ::testing::TestWithParam<TitleCase> {};

// The title is the product up to its first space, followed by " Firmware Updater". "MQT 0140A"
// gives "MQT Firmware Updater". A product without a space is kept whole, even one of sixteen
// characters.
TEST_P(Title, IsTheProductCutAtItsFirstSpace) {
    pkg::SampleOptions sample;
    sample.product = GetParam().product;
    UpdateBench bench(true, sample);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    EXPECT_EQ(bench.window.title, GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Products, Title,
                         ::testing::Values(TitleCase{"MQT-0140A", "MQT-0140A Firmware Updater"},
                                           TitleCase{"MQT 0140A", "MQT Firmware Updater"},
                                           TitleCase{"MQT-0140A-123456", "MQT-0140A-123456 Firmware Updater"}));

// Twelve fitting drives on ASPI at adapter i / 8, target i % 8. Drives 0 to 7 sit on adapter 0 and
// drives 8 to 11 on adapter 1, hence the adapter count of two.
TEST(StartUp, ListsAtMostTenDrives) {
    UpdateBench bench(false);  // the ASPI scan is not limited to four drives
    for (int i = 0; i < 12; ++i) {
        bench.AddDrive(bench.FittingDrive());
        bench.platform.SetAspiAddress(i, static_cast<std::uint8_t>(i / 8), static_cast<std::uint8_t>(i % 8), 0);
    }
    bench.platform.SetAdapterCount(2);
    bench.StartUp();
    // All twelve are found but only ten are listed. Because every drive fits, list position k maps
    // straight to table entry k.
    EXPECT_EQ(bench.atapi->DriveCount, 12);
    ASSERT_EQ(bench.window.items.size(), 10u);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(bench.form->ComboIndexMap[k], k);
    // Drives beyond the tenth are not asked for their vendor code.
    EXPECT_EQ(bench.drives[11]->Occurrences(sim::Operation::Inquiry), 1);
}

// The window's events as the programs hand them to their window (not a double of the form's).
TEST(WindowEvents, PickingADriveMakesItCurrentAndShowsIt) {
    // The second drive differs only by revision 1.01, which makes it identifiable in the status
    // text after it is picked.
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    sim::DriveConfig second = bench.FittingDrive();
    second.revision = "1.01";
    bench.AddDrive(second);
    bench.StartUp();
    LogFile log;
    WindowProgramEvents events(*bench.form, bench.platform, log);
    // The list selection is set first; OnDeviceChange then reads it and makes that table entry
    // current.
    bench.window.SetDeviceListIndex(1);
    events.OnDeviceChange();
    EXPECT_EQ(bench.atapi->CurrentHandle, bench.atapi->DriveTable[1].Handle);
    EXPECT_EQ(bench.window.statusText, "HUZO    MQT-0140A        1.01");
    // The update goes to the drive picked.
    bench.dialogs.answers.push_back(ui::BoxAnswer::Cancel);  // the restart offer
    events.OnStart();
    EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
    // The picked drive receives eight bank writes and drive 0 none, so OnStart works on the
    // current drive, not the first listed.
    EXPECT_EQ(bench.drives[0]->BankWriteCount(), 0);
    EXPECT_EQ(bench.drives[1]->BankWriteCount(), 8);
}

TEST(WindowEvents, StatusDoubleClickActivatePaintAndExit) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.StartUp();
    LogFile log;
    WindowProgramEvents events(*bench.form, bench.platform, log);
    // Start-up leaves index 5 selected in the log, and OnActivate clears the selection to -1.
    EXPECT_EQ(bench.window.logSelected, 5);  // the last notice line
    events.OnActivate();
    EXPECT_EQ(bench.window.logSelected, -1);
    // A double click on the status text puts back the version title in place of the product title.
    events.OnStatusDoubleClick();
    EXPECT_EQ(bench.window.title, "HUZOFlash V1.12");
    // A listed window has CloseOnPaint clear, so a paint does not close it; only OnExit does.
    events.OnPaint();
    EXPECT_FALSE(bench.window.closed);
    events.OnExit();
    EXPECT_TRUE(bench.window.closed);

    // A window that start-up gave up on closes at its first paint.
    UpdateBench none(true);
    none.StartUp();
    // The closed flag is reset so that the following paint alone shows the closing. CloseOnPaint
    // is still set from the failed start-up.
    none.window.closed = false;
    WindowProgramEvents noneEvents(*none.form, none.platform, log);
    noneEvents.OnPaint();
    EXPECT_TRUE(none.window.closed);
}

}  // namespace
}  // namespace huzo::test
