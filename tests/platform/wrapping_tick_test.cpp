// The Windows clock: GetTickCount's 32-bit count extended across its wrap after 49.7 days.
#include "platform/wrapping_tick.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace huzo {
namespace {

constexpr std::uint64_t Wrap = std::uint64_t{1} << 32;

struct TickCase {
    const char* name;
    std::vector<std::uint32_t> ticks;     // what GetTickCount returns, in order
    std::vector<std::uint64_t> expected;  // what the extended clock reads
};

TEST(WrappingTick, CountsOnAcrossEachWrap) {
    const TickCase cases[] = {
        {"no wrap", {0, 1, 5000, 0x7FFFFFFF}, {0, 1, 5000, 0x7FFFFFFF}},
        {"first reading near the top", {0xFFFFFFF0u}, {0xFFFFFFF0u}},
        {"a wrap", {0xFFFFFFF0u, 0xFFFFFFFFu, 0, 15}, {0xFFFFFFF0u, 0xFFFFFFFFu, Wrap, Wrap + 15}},
        {"a wrap between two far readings", {0xF0000000u, 0x10000000u}, {0xF0000000u, Wrap + 0x10000000u}},
        {"two wraps", {0xFFFFFF00u, 0x100, 0xFFFFFF00u, 0x10},
         {0xFFFFFF00u, Wrap + 0x100, Wrap + 0xFFFFFF00u, 2 * Wrap + 0x10}},
        {"the same reading twice", {42, 42, 42}, {42, 42, 42}},
    };
    for (const TickCase& c : cases) {
        WrappingTick tick;
        std::uint64_t previous = 0;
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            const std::uint64_t now = tick.Extend(c.ticks[i]);
            EXPECT_EQ(now, c.expected[i]) << c.name << ", reading " << i;
            EXPECT_GE(now, previous) << c.name << ": the clock never runs back";
            previous = now;
        }
    }
}

// A wait measured across the wrap keeps its length: 3 s from 2 s before the wrap.
TEST(WrappingTick, AWaitAcrossTheWrapLastsItsLength) {
    WrappingTick tick;
    const std::uint64_t start = tick.Extend(0xFFFFFFFFu - 1999);
    EXPECT_EQ(tick.Extend(1000) - start, 3000u);
}

}  // namespace
}  // namespace huzo
