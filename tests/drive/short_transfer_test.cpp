// Short transfers through SG_IO: the simulated drive under the real back end, resid
// telling how much of each transfer was left.
#include "short_transfer_cases.h"

#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"

#include <gtest/gtest.h>

namespace huzo::test {
namespace {

class SgIoShortTransfer : public ::testing::TestWithParam<ShortCase> {};

TEST_P(SgIoShortTransfer, FailsWhereTheDataMatters) {
    const ShortCase& c = GetParam();
    sim::DriveConfig config;
    config.inquiryLength = 96;
    sim::SimulatedDrive drive(config);
    sim::SimPlatform platform;
    platform.AddDrive(drive);
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs, platform.DeviceCallHook());
    ASSERT_EQ(atapi.DriveCount, 1);
    EXPECT_EQ(RunShortCase(atapi, drive, c), c.status);
    EXPECT_EQ(atapi.LastTransferShort(), c.isShort);
    EXPECT_FALSE(atapi.LastCommandUnanswered());
    // Nothing is shown: the step that sent the command writes its own line.
    EXPECT_TRUE(dialogs.messages.empty());
    // A write the drive took only in part is not acted upon.
    if (c.isShort) {
        EXPECT_EQ(drive.BankWriteCount(), 0);
        EXPECT_EQ(drive.AreaWriteCount(), 0);
        EXPECT_EQ(drive.CommitCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, SgIoShortTransfer, ::testing::ValuesIn(ShortCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace huzo::test
