/*
 * Checks TForm1's restart paths through a SwitchBench. RestartForSetting and OfferRestart should
 * each show one system-modal OK/Cancel warning box with fixed text, and ask the platform to
 * restart only when the answer is OK. RestartComputer should ask the platform directly, without
 * any box.
 */
#include "switch_fixture.h"

#include <gtest/gtest.h>

namespace huzo {
namespace {

using test::DriveNamed;
using test::SwitchBench;

// Pairs a member-function pointer with the expected box text, so one loop covers both prompts.
struct RestartCase {
    const char* what;
    void (TForm1::*operation)();
    const char* text;
};

TEST(Restart, BoxesAskAndOnlyOkRestarts) {
    const RestartCase cases[] = {
        {"setting changed", &TForm1::RestartForSetting,
         "The OS will be Rebooted.\n after restart finish, Don't forget to execute this update tool again!! "},
        {"after a verified update", &TForm1::OfferRestart, "Reboot this computer right now ?"},
    };
    for (const RestartCase& c : cases) {
        // Each answer gets a fresh bench, with the answer queued before the call so the box takes
        // it.
        for (const ui::BoxAnswer answer : {ui::BoxAnswer::Ok, ui::BoxAnswer::Cancel}) {
            SCOPED_TRACE(std::string(c.what) + (answer == ui::BoxAnswer::Ok ? ", ok" : ", cancel"));
            SwitchBench bench({DriveNamed("HUZO", "MQT-0140A", "1.00")});
            bench.dialogs.answers.push_back(answer);
            (bench.form.get()->*c.operation)();
            ASSERT_EQ(bench.dialogs.boxes.size(), 1u);
            const ui::ScriptedDialogs::Box& box = bench.dialogs.boxes[0];
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.caption, "Warning");
            EXPECT_EQ(box.buttons, ui::BoxButtons::OkCancel);
            EXPECT_EQ(box.icon, ui::BoxIcon::Warning);
            EXPECT_TRUE(box.systemModal);
            // OK gives exactly one request and Cancel gives none; neither path writes to the log
            // or shows a message.
            EXPECT_EQ(bench.platform.RestartRequests(), answer == ui::BoxAnswer::Ok ? 1 : 0);
            EXPECT_TRUE(bench.window.log.empty());
            EXPECT_TRUE(bench.dialogs.messages.empty());
        }
    }
}

TEST(Restart, RestartComputerAsksThePlatformOnce) {
    SwitchBench bench({DriveNamed("HUZO", "MQT-0140A", "1.00")});
    bench.form->RestartComputer();
    EXPECT_EQ(bench.platform.RestartRequests(), 1);
    EXPECT_TRUE(bench.dialogs.boxes.empty());
}

}  // namespace
}  // namespace huzo
