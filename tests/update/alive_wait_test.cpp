// The fixed waits keep the window alive: each lasts exactly as long as before on the
// virtual clock, with a message pass at least every AliveWaitSliceMs, while Start, Exit
// and the list stay disabled and the window refuses to close.
#include "update_bench.h"

#include <algorithm>

namespace huzo::test {
namespace {

// The times of the message passes, on the platform's clock.
struct PassTimes {
    explicit PassTimes(sim::SimPlatform& platform) {
        platform.Pump().SetHook([this, &platform] { times.push_back(platform.ElapsedMs()); });
    }
    std::uint64_t LongestGap(std::uint64_t from, std::uint64_t to) const {
        std::uint64_t last = from;
        std::uint64_t longest = 0;
        for (std::uint64_t t : times) {
            if (t < from || t > to) continue;
            longest = std::max(longest, t - last);
            last = t;
        }
        return std::max(longest, to - last);
    }
    std::vector<std::uint64_t> times;
};

TEST(AliveWait, LastsExactlyAsLongWithPassesAtMostOneSliceApart) {
    for (const std::uint32_t ms : {0u, 1u, 9u, 10u, 11u, 2000u, 3001u, 50000u}) {
        sim::SimPlatform platform;
        platform.SleepMs(7);
        PassTimes passes(platform);
        platform.WaitKeepingWindowAlive(ms);
        EXPECT_EQ(platform.ElapsedMs(), 7u + ms) << ms;
        // Noted as the one wait the update asked for.
        EXPECT_EQ(platform.Sleeps(), (std::vector<std::uint32_t>{7, ms}));
        EXPECT_EQ(platform.AliveWaits(), (std::vector<std::uint32_t>{ms}));
        ASSERT_FALSE(passes.times.empty());
        EXPECT_EQ(passes.times.front(), 7u) << "a pass as the wait begins";
        EXPECT_EQ(passes.times.back(), 7u + ms) << "and one as it ends";
        EXPECT_LE(passes.LongestGap(7, 7 + ms), AliveWaitSliceMs) << ms;
        EXPECT_EQ(passes.times.size(), 1u + (ms + AliveWaitSliceMs - 1) / AliveWaitSliceMs) << ms;
    }
}

// A slow pass (a long paint) does not make the wait longer than asked beyond that pass.
TEST(AliveWait, SlowPassesDoNotStretchTheWait) {
    sim::SimPlatform platform;
    platform.Pump().SetHook([&platform] { platform.AdvanceClock(7); });
    platform.WaitKeepingWindowAlive(100);
    EXPECT_GE(platform.ElapsedMs(), 100u);
    EXPECT_LT(platform.ElapsedMs(), 100u + 7u + AliveWaitSliceMs);
}

struct WaitCase {
    const char* name;
    bool nt;
    sim::DriveClass driveClass;
    // The waits, in order: the fixed ones, and those of the completion wait's polls (1 s
    // each while the simulated drive is busy after the commit) and the readiness wait's
    // (100 ms each), which keep the window alive the same way.
    std::vector<std::uint32_t> aliveWaits;
};

class FixedWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(FixedWaits, KeepTheWindowAliveWithNothingToStart) {
    const WaitCase& c = GetParam();
    UpdateBench bench(c.nt);
    bench.AddDrive(bench.FittingDrive(c.driveClass));
    bench.StartUp();
    struct Pass {
        std::uint64_t time;
        bool anythingEnabled;
        bool closed;
    };
    std::vector<Pass> passes;
    bench.platform.Pump().SetHook([&] {
        const bool enabled = bench.window.startEnabled || bench.window.exitEnabled || bench.window.listEnabled;
        passes.push_back(Pass{bench.platform.ElapsedMs(), enabled, bench.window.RequestClose()});
    });
    const std::uint64_t start = bench.platform.ElapsedMs();
    const std::uint64_t sleptBefore = bench.platform.SleptMs();
    const int keptAliveBefore = bench.platform.KeptAliveCalls();
    const std::size_t commandsBefore = bench.platform.DriveCommands();
    bench.PressStart();
    ASSERT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");

    EXPECT_EQ(bench.platform.AliveWaits(), c.aliveWaits);
    std::uint64_t waited = 0;
    for (std::uint32_t ms : c.aliveWaits) waited += ms;
    // Every fixed wait is covered by passes at most a slice apart: at least one pass per
    // slice of the waits.
    EXPECT_GE(passes.size(), waited / AliveWaitSliceMs);
    for (const Pass& pass : passes) {
        EXPECT_FALSE(pass.anythingEnabled) << "at " << pass.time - start << " ms";
        EXPECT_FALSE(pass.closed) << "at " << pass.time - start << " ms";
    }
    // No wait of the update is a plain sleep any more: the fixed waits and the polls'
    // waits alike pass messages at least every slice (the drive's own time is not on this
    // clock; the command thread covers it where there is a window).
    std::uint64_t longest = 0;
    for (std::size_t i = 1; i < passes.size(); ++i) longest = std::max(longest, passes[i].time - passes[i - 1].time);
    EXPECT_LE(longest, AliveWaitSliceMs);
    EXPECT_EQ(bench.platform.SleptMs() - sleptBefore, waited) << "every wait kept the window alive";
    // Every device command's system call went through the platform's seam, where the
    // window's program runs it on the command thread; ASPI commands wait for their event
    // in slices instead.
    const std::size_t commands = bench.platform.DriveCommands() - commandsBefore;
    EXPECT_GT(commands, 1000u);  // the read-back alone is over a thousand
    EXPECT_EQ(static_cast<std::size_t>(bench.platform.KeptAliveCalls() - keptAliveBefore), c.nt ? commands : 0u);
    EXPECT_TRUE(bench.ControlsIdle());
    EXPECT_FALSE(bench.window.closed);
}

const WaitCase WaitCases[] = {
    {"NtWriter", true, sim::DriveClass::Writer, {2000, 3000, 1000, 1000, 3000, 100, 3000}},
    {"AspiWriter", false, sim::DriveClass::Writer, {2000, 25000, 25000, 1000, 1000, 3000, 100, 3000}},
    {"AspiCombo", false, sim::DriveClass::Combo, {2000, 3000, 1000, 1000, 3000, 100, 3000}},
};
INSTANTIATE_TEST_SUITE_P(Classes, FixedWaits, ::testing::ValuesIn(WaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace huzo::test
