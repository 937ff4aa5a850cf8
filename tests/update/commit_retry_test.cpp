// The commit's retries on each back end, the judgement's accepted senses and the
// completion wait's "medium not present".
#include "update_bench.h"

#include <algorithm>

namespace huzo::test {
namespace {

using Op = sim::Operation;

std::vector<std::uint32_t> SleepsDuringStart(UpdateBench& bench) {
    const std::size_t before = bench.platform.Sleeps().size();
    bench.PressStart();
    return std::vector<std::uint32_t>(bench.platform.Sleeps().begin() + static_cast<long>(before),
                                      bench.platform.Sleeps().end());
}

// Commit bank bytes and modes in the order they went out.
std::vector<std::pair<int, int>> Commits(const sim::SimulatedDrive& drive) {
    std::vector<std::pair<int, int>> commits;
    for (const auto& entry : drive.Trace())
        if (sim::ClassifyCommand(entry.cdb) == Op::WriteFlash && entry.cdb[7] >= 8)
            commits.emplace_back(entry.cdb[7], entry.cdb[6]);
    return commits;
}

bool Contains(const std::vector<std::uint32_t>& sleeps, std::uint32_t ms) {
    return std::find(sleeps.begin(), sleeps.end(), ms) != sleeps.end();
}

TEST(CommitRetry, NtRetriesInModeFiveThenWaitsFifteenSeconds) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    drive.AddFault(FaultWithSense(Op::WriteFlash, 9, 2, 5, 0x24, 0));
    bench.StartUp();
    const auto sleeps = SleepsDuringStart(bench);
    EXPECT_EQ(Commits(drive), (std::vector<std::pair<int, int>>{{0xE8, 4}, {0xE8, 5}}));
    ASSERT_GE(sleeps.size(), 3u);
    EXPECT_EQ(sleeps[1], 3000u);
    EXPECT_EQ(sleeps[2], 15000u);
    EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
}

TEST(CommitRetry, NtLengthErrorLeadsToTheSecondRetryWithoutTheWait) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    drive.AddFault(FaultWithSense(Op::WriteFlash, 9, 2, 5, 0x24, 0));
    drive.AddFault(FaultWithSense(Op::WriteFlash, 10, 2, 5, 0x1A, 0));
    bench.StartUp();
    const auto sleeps = SleepsDuringStart(bench);
    EXPECT_EQ(Commits(drive), (std::vector<std::pair<int, int>>{{0xE8, 4}, {0xE8, 5}, {0xF8, 5}}));
    EXPECT_FALSE(Contains(sleeps, 15000));
    // The second retry follows a TEST UNIT READY.
    const auto ops = bench.Operations();
    const auto second = std::find_if(drive.Trace().begin(), drive.Trace().end(),
                                     [](const sim::TraceEntry& e) { return e.cdb[7] == 0xF8; });
    ASSERT_NE(second, drive.Trace().end());
    EXPECT_EQ(sim::ClassifyCommand((second - 1)->cdb), Op::TestUnitReady);
    EXPECT_EQ(drive.CommitCount(), 1);
    EXPECT_EQ(drive.LastCommitBank(), 0xF8);
    EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
}

TEST(CommitRetry, NoRetryWhenTheRefusalIsNotIllegalRequest) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    drive.AddFault(FaultWithSense(Op::WriteFlash, 9, 2, 6, 0x29, 0));
    bench.StartUp();
    SleepsDuringStart(bench);
    EXPECT_EQ(Commits(drive).size(), 1u);
    // The refused commit programmed nothing; the judgement accepts unit attention, and
    // verification finds the old flash.
    EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"}));
}

struct AspiRetryCase {
    const char* name;
    const char* product;
    std::uint8_t firstAsc;  // sense of the refused first commit: 5/firstAsc/00
    std::uint8_t retryAsc;  // when not 0, the first retry is refused too: 5/retryAsc/00
    std::uint32_t wait;
    std::vector<std::pair<int, int>> commits;
};

class AspiRetry : public ::testing::TestWithParam<AspiRetryCase> {};

TEST_P(AspiRetry, RetriesAndWaitsByModel) {
    const AspiRetryCase& c = GetParam();
    pkg::SampleOptions sample;
    sample.product = c.product;
    UpdateBench bench(false, sample);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive(sim::DriveClass::CdRw));
    drive.AddFault(FaultWithSense(Op::WriteFlash, 9, 4, 5, c.firstAsc, 0));
    if (c.retryAsc != 0) drive.AddFault(FaultWithSense(Op::WriteFlash, 10, 4, 5, c.retryAsc, 0));
    bench.StartUp();
    const auto sleeps = SleepsDuringStart(bench);
    EXPECT_EQ(Commits(drive), c.commits);
    ASSERT_GE(sleeps.size(), 3u);
    EXPECT_EQ(sleeps[1], 3000u);
    EXPECT_EQ(sleeps[2], c.wait);
    // A TEST UNIT READY goes before the first retry.
    const auto first = std::find_if(drive.Trace().begin(), drive.Trace().end(), [](const sim::TraceEntry& e) {
        return sim::ClassifyCommand(e.cdb) == Op::WriteFlash && e.cdb[7] == 0xE8 && e.cdb[6] == 5;
    });
    ASSERT_NE(first, drive.Trace().end());
    EXPECT_EQ(sim::ClassifyCommand((first - 1)->cdb), Op::TestUnitReady);
    EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
}

const AspiRetryCase AspiCases[] = {
    {"MarkerModelWaitsTenSeconds", "MQT-0140A", 0x24, 0, 10000, {{0xE8, 4}, {0xE8, 5}}},
    {"OtherModelWaitsTwelveSeconds", "MQT-0170A", 0x24, 0, 12000, {{0xE8, 4}, {0xE8, 5}}},
    // The first refusal's 5/1A/00 alone does not lead to the second retry: the TEST UNIT
    // READY before the first retry replaces it (medium not present).
    {"FirstLengthErrorAloneRetriesOnce", "MQT-0140A", 0x1A, 0, 10000, {{0xE8, 4}, {0xE8, 5}}},
    // A retry refused with 5/1A/00 leads to the second retry, and the wait follows all the same.
    {"LengthErrorOnRetryAlsoWaits", "MQT-0140A", 0x24, 0x1A, 10000, {{0xE8, 4}, {0xE8, 5}, {0xF8, 5}}},
};
INSTANTIATE_TEST_SUITE_P(Aspi, AspiRetry, ::testing::ValuesIn(AspiCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct JudgementCase {
    const char* name;
    bool nt;
    std::uint8_t key, asc, ascq;
    bool accepted;
};

class Judgement : public ::testing::TestWithParam<JudgementCase> {};

TEST_P(Judgement, AcceptsOrRefusesTheSenseAfterTheCommit) {
    const JudgementCase& c = GetParam();
    UpdateBench bench(c.nt);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive(sim::DriveClass::Combo));
    drive.AddFault(FaultWithSense(Op::TestUnitReady, 1, c.nt ? 2 : 4, c.key, c.asc, c.ascq));
    bench.StartUp();
    bench.PressStart();
    const auto log = bench.UpdateLog();
    if (c.accepted) EXPECT_EQ(log.back(), "Firmware Verify ok!!");
    else EXPECT_EQ(log.back(), "Err:Flash Fail!!");
}

const JudgementCase JudgementCases[] = {
    {"NtUnitAttentionAnyAsc", true, 6, 0x3F, 0x01, true},
    {"NtNotReady", true, 2, 0x04, 0x01, true},
    {"NtKeyThreeResetAccepted", true, 3, 0x29, 0x00, true},
    {"NtKeyThreeMediumChangeAccepted", true, 3, 0x28, 0x00, true},
    {"NtKeyThreeMediumErrorRefused", true, 3, 0x11, 0x00, false},
    {"NtIllegalRequestRefused", true, 5, 0x00, 0x00, false},
    {"AspiIllegalRequestWithoutQualifierAccepted", false, 5, 0x24, 0x00, true},
    {"AspiIllegalRequestWithQualifierRefused", false, 5, 0x24, 0x01, false},
    {"AspiMediumErrorAccepted", false, 3, 0x11, 0x01, true},
};
INSTANTIATE_TEST_SUITE_P(AfterCommit, Judgement, ::testing::ValuesIn(JudgementCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The drive is busy for three polls after the commit (the judgement's among them); the
// wait's first poll gets no answer. That poll is no sign of a drive done programming:
// "Flash Complete!!" comes only once the drive has answered ready.
TEST(CompletionWait, AnUnansweredPollDoesNotEndIt) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    drive.AddFault(Hang(Op::TestUnitReady, 2));
    bench.StartUp();
    int busyAtComplete = -1;
    bench.window.onLog = [&](const ui::HeadlessWindow&, const std::string& line) {
        if (line == "Flash Complete!!") busyAtComplete = drive.BusyPollsLeft();
    };
    bench.PressStart();
    EXPECT_EQ(busyAtComplete, 0);
    EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
}

// A drive that never answers a poll after the commit is given up at the wait's limit.
TEST(CompletionWait, NeverAnsweredEndsInTheTimeOut) {
    UpdateBench bench(true);
    bench.AddDrive(bench.FittingDrive()).AddFault(Hang(Op::TestUnitReady, 2, true));
    bench.StartUp();
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog(),
              (std::vector<std::string>{"Flashing ..", "Time Out Status:1;Debug:Trigger_SenseCode:0 : 0 : 0;",
                                        "Err:Flash error,time out 120 Sec", "Err:Flash Fail!!"}));
}

TEST(CompletionWait, MediumNotPresentIsDoneWhateverItsQualifier) {
    UpdateBench bench(true);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    drive.AddFault(FaultWithSense(Op::TestUnitReady, 2, 2, 2, 0x3A, 0x07));
    bench.StartUp();
    const auto sleeps = SleepsDuringStart(bench);
    // No one-second poll wait: the first poll was done.
    EXPECT_FALSE(Contains(sleeps, 1000));
    EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
}

}  // namespace
}  // namespace huzo::test
