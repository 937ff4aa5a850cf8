// The whole numbers of the drive and fault texts: bounded, and never wrapped around where
// long has 32 bits (this test also runs in the Windows test program under Wine).
#include "sim/spec_text.h"

#include <gtest/gtest.h>

namespace huzo::sim {
namespace {

TEST(SpecNumbers, TakeOnlyWholeNumbersWithinTheLimit) {
    struct Case {
        const char* text;
        bool hex;
        long limit;
        bool accepted;
        long value;
    };
    const Case cases[] = {
        {"65535", false, 65535, true, 65535},
        {"65536", false, 65535, false, 0},
        {"2147483647", false, 2147483647L, true, 2147483647L},
        {"2147483648", false, 2147483647L, false, 0},
        // 2^32 + 1: wraps to 1 in a 32-bit long.
        {"4294967297", false, 2147483647L, false, 0},
        {"4294967296", false, 2147483647L, false, 0},
        {"7fffffff", true, 2147483647L, true, 2147483647L},
        {"FFFFFFFF", true, 2147483647L, false, 0},
        {"100000001", true, 2147483647L, false, 0},
        {"ff", true, 255, true, 255},
        {"", false, 10, false, 0},
        {"12345678901", false, 2147483647L, false, 0},
        {"1a", false, 100, false, 0},
        {"-1", false, 100, false, 0},
        {"0", false, 0, true, 0},
    };
    for (const Case& c : cases) {
        long value = -7;
        const bool accepted = c.hex ? ParseHex(c.text, c.limit, value) : ParseDecimal(c.text, c.limit, value);
        EXPECT_EQ(accepted, c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace huzo::sim
