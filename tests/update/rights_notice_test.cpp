// Start-up for a user who may not open the optical drives: one dialog naming the drives,
// the cause and what to do, instead of the bare "no device" box.
#include "app/window/rights_notice.h"

#include "update_bench.h"

#include <cstring>

namespace huzo::test {
namespace {

// Builds one refused device for the notice; each "%s" snprintf cuts its text to the field's size
// and still ends it with a terminator, so long test strings cannot run past Path, Group or User.
DeniedDevice Denied(const char* path, DeniedCause cause, const char* group = "cdrom", const char* user = "alice") {
    DeniedDevice device{};
    std::snprintf(device.Path, sizeof device.Path, "%s", path);
    std::snprintf(device.Group, sizeof device.Group, "%s", group);
    std::snprintf(device.User, sizeof device.User, "%s", user);
    device.Cause = cause;
    return device;
}

// The buffer is filled with 'x' rather than zeros, so the returned string ends only where
// RightsNoticeText put its own terminator; size is passed through unchanged, so the small-buffer
// case can check the cut.
std::string Notice(const std::vector<DeniedDevice>& devices, std::size_t size = 2048) {
    std::vector<char> text(size, 'x');
    RightsNoticeText(devices.data(), static_cast<int>(devices.size()), text.data(), size);
    return text.data();
}

// A single drive gives the singular heading, its cause line, one piece of advice naming the
// device's group and user, and the closing line, checked here as the whole exact text.
TEST(RightsNotice, OneDriveNotInTheGroup) {
    EXPECT_EQ(Notice({Denied("/dev/sr0", DeniedCause::NotInOwnerGroup)}),
              "Can't open the optical drive (permission denied):\n"
              "\n"
              "/dev/sr0: you are not in the group \"cdrom\" that owns it.\n"
              "\n"
              "What to do:\n"
              "- Ask an administrator to add you to the group \"cdrom\" (sudo usermod -aG cdrom alice), "
              "then log out and back in.\n"
              "\n"
              "Then start HUZOFlash again.");
}

// Each cause is checked only by its telling fragments, with a group and user other than Denied's
// defaults, so the advice has to come from the device's own fields.
TEST(RightsNotice, EachCauseSaysWhyAndWhatToDo) {
    struct Case {
        DeniedCause cause;
        const char* why;
        const char* todo;
    } cases[] = {
        {DeniedCause::NotInOwnerGroup, "not in the group \"optical\" that owns it", "sudo usermod -aG optical bob"},
        {DeniedCause::GroupNotInSession, "added to the group \"optical\", but this session began before",
         "Log out and back in, so that the group \"optical\" takes effect"},
        {DeniedCause::NoSeatAccess, "this session has no seat access",
         "desktop session at the computer itself, or ask an administrator to add you to the group \"optical\""},
        {DeniedCause::NoRights, "not even to the group \"optical\"",
         "give the group \"optical\" read and write access"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE puts the whole notice into any failure of the three checks below.
        const std::string text = Notice({Denied("/dev/sr1", c.cause, "optical", "bob")});
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("/dev/sr1: "), std::string::npos);
        EXPECT_NE(text.find(c.why), std::string::npos);
        EXPECT_NE(text.find(c.todo), std::string::npos);
    }
}

// Three drives under two causes: the heading turns plural, every drive gets its own line, but
// advice is given per cause rather than per drive.
TEST(RightsNotice, SeveralDrivesNamedAdviceOncePerCause) {
    const std::string text = Notice({Denied("/dev/sr0", DeniedCause::NotInOwnerGroup),
                                     Denied("/dev/sr1", DeniedCause::NotInOwnerGroup),
                                     Denied("/dev/sr2", DeniedCause::NoSeatAccess)});
    EXPECT_EQ(text.rfind("Can't open the optical drives (permission denied):\n", 0), 0u) << text;
    for (const char* path : {"\n/dev/sr0: you are not", "\n/dev/sr1: you are not", "\n/dev/sr2: it is given"})
        EXPECT_NE(text.find(path), std::string::npos) << path;
    const auto first = text.find("usermod");
    ASSERT_NE(first, std::string::npos);
    // Searching again from one past the first hit finds nothing, so the usermod command appears
    // exactly once although two drives share its cause.
    EXPECT_EQ(text.find("usermod", first + 1), std::string::npos);  // once for both drives
    EXPECT_NE(text.find("at the computer itself"), std::string::npos);
}

// Eleven refused drives: the notice names sr0 to sr7, eight of them, and sums up the remaining 11
// - 8 = 3 in one line.
TEST(RightsNotice, ManyDrivesAndASmallBuffer) {
    std::vector<DeniedDevice> many;
    for (int i = 0; i < 11; ++i)
        many.push_back(Denied(("/dev/sr" + std::to_string(i)).c_str(), DeniedCause::NotInOwnerGroup));
    const std::string text = Notice(many);
    EXPECT_NE(text.find("/dev/sr7:"), std::string::npos);
    EXPECT_EQ(text.find("/dev/sr8:"), std::string::npos);
    EXPECT_NE(text.find("... and 3 more."), std::string::npos);

    // A 40-byte buffer holds 39 characters and the terminator, so only the first 39 characters of
    // the heading survive.
    const std::string cut = Notice({Denied("/dev/sr0", DeniedCause::NotInOwnerGroup)}, 40);
    EXPECT_EQ(cut, std::string("Can't open the optical drive (permission denied):\n").substr(0, 39));
}

// Both drives are refused, for different causes, so nothing is listed; the single rights box
// replaces the "Can't find the device" box and names each drive with its cause.
TEST(StartUp, DriveTheUserMayNotOpenIsNamedWithTheCause) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.AddDrive(bench.FittingDrive());
    bench.platform.DenyOpen(0, DeniedCause::NotInOwnerGroup);
    bench.platform.DenyOpen(1, DeniedCause::NoSeatAccess);
    bench.StartUp();
    EXPECT_TRUE(bench.window.items.empty());
    ASSERT_EQ(bench.dialogs.boxes.size(), 2u);  // the warning, then one box for the rights
    EXPECT_EQ(bench.dialogs.boxes[0].caption, "WARNING");
    const auto& box = bench.dialogs.boxes[1];
    EXPECT_EQ(box.caption, "ERROR");
    EXPECT_EQ(box.icon, ui::BoxIcon::Error);
    EXPECT_EQ(box.buttons, ui::BoxButtons::Ok);
    EXPECT_EQ(box.text.find("Can't find the device"), std::string::npos);
    EXPECT_NE(box.text.find("/dev/sr0: you are not in the group \"cdrom\""), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("/dev/sr1: it is given to the user at the computer's own seat"), std::string::npos);
    EXPECT_TRUE(bench.window.closed);  // closes at its first paint, as without a drive
}

// Names past 32 characters, up to the longest the system allows, reach the suggested
// command whole, and the box has room for eight drives whose groups all differ.
TEST(StartUp, LongNamesWholeInTheSuggestedCommand) {
    // The user name is length characters ending in "40"; each group starts with its drive's index
    // and is padded with 'g' to length, for example "3" followed by 39 'g' at length 40, so no two
    // groups match and each needs its own advice line.
    for (std::size_t length : {std::size_t{40}, std::size_t{256}}) {
        SCOPED_TRACE(length);
        UpdateBench bench(true);
        const std::string user = std::string(length - 2, 'u') + "40";
        for (int i = 0; i < RightsNoticeDrives; ++i) {
            bench.AddDrive(bench.FittingDrive());
            std::string group = std::to_string(i);
            group.resize(length, 'g');
            bench.platform.DenyOpen(i, DeniedCause::NotInOwnerGroup, group, user);
        }
        bench.StartUp();
        ASSERT_EQ(bench.dialogs.boxes.size(), 2u);
        EXPECT_EQ(bench.window.items.size(), 0u);
        const std::string& text = bench.dialogs.boxes[1].text;
        for (int i = 0; i < RightsNoticeDrives; ++i) {
            std::string group = std::to_string(i);
            group.resize(length, 'g');
            EXPECT_NE(text.find("(sudo usermod -aG " + group + " " + user + "), then log out"), std::string::npos)
                << i;
        }
        EXPECT_NE(text.find("\n\nThen start HUZOFlash again."), std::string::npos);
    }
}

// When another drive opens, the refused one is not reported: only the start-up warning is shown
// and the window stays open with one listed drive.
TEST(StartUp, RefusedDriveBesideAListedOneShowsNoRightsBox) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.AddDrive(bench.FittingDrive());
    bench.platform.DenyOpen(1, DeniedCause::NotInOwnerGroup);
    bench.StartUp();
    EXPECT_EQ(bench.window.items.size(), 1u);
    ASSERT_EQ(bench.dialogs.boxes.size(), 1u);
    EXPECT_FALSE(bench.window.closed);
}

// An open that fails for a reason other than rights falls back to the plain "no device" box after
// the warning.
TEST(StartUp, NodeThatCannotBeOpenedForAnotherReasonIsNotARightsCase) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive());
    bench.platform.SetOpenFails(0);  // gone, or any other failure
    bench.StartUp();
    ASSERT_EQ(bench.dialogs.boxes.size(), 2u);
    EXPECT_EQ(bench.dialogs.boxes[1].text, "Can't find the device to upgrade !!");
}

}  // namespace
}  // namespace huzo::test
