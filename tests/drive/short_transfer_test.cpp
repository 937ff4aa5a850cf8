// Short transfers through SG_IO (resid telling how much of each transfer was left) and
// through the simulated ASPI layer (SS_ERR with HASTAT_DO_DU), both with the simulated
// drive under the real back end: the same cases, the same answers.
#include "short_transfer_cases.h"

#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace huzo::test {
namespace {

enum class Family { SgIo, AspiAtOnce, AspiThroughTheEvent };

const Family Families[] = {Family::SgIo, Family::AspiAtOnce, Family::AspiThroughTheEvent};

const char* FamilyName(Family family) {
    switch (family) {
    case Family::SgIo: return "SgIo";
    case Family::AspiAtOnce: return "AspiAtOnce";
    case Family::AspiThroughTheEvent: return "AspiThroughTheEvent";
    }
    return "?";
}

class ShortTransfer : public ::testing::TestWithParam<std::tuple<Family, ShortCase>> {};

TEST_P(ShortTransfer, FailsWhereTheDataMatters) {
    const auto& [family, c] = GetParam();
    const bool nt = family == Family::SgIo;
    sim::DriveConfig config;
    config.inquiryLength = 96;
    sim::SimulatedDrive drive(config);
    sim::SimPlatformOptions options;
    options.ntFamily = nt;
    sim::SimPlatform platform(options);
    platform.AddDrive(drive);
    // Through the event: the layer answers SS_PENDING and finishes the request only once
    // the back end waits for it.
    if (family == Family::AspiThroughTheEvent) platform.SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs, nt ? platform.DeviceCallHook() : DeviceCall{});
    ASSERT_EQ(atapi.DriveCount, 1);
    ASSERT_EQ(atapi.IsNT, nt);
    EXPECT_EQ(RunShortCase(atapi, drive, c), ExpectedStatus(c, nt ? 0 : SS_ERR));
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

INSTANTIATE_TEST_SUITE_P(Transfers, ShortTransfer,
                         ::testing::Combine(::testing::ValuesIn(Families), ::testing::ValuesIn(ShortCases)),
                         [](const auto& info) {
                             return std::string(FamilyName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace huzo::test
