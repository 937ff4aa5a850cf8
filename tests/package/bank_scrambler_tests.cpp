// The per-bank byte transform and the builder's inverse of it.
#include "package/bank_scrambler.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace huzo {
namespace {

// Keeps the low byte of each Mersenne Twister draw, so the same seed always gives the same buffer
// and a failing case can be replayed.
std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Indexes b by a's size, so callers must pass vectors of equal length.
std::size_t ChangedBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        changed += a[i] != b[i];
    return changed;
}

TEST(BankScrambler, ApplyFalseLeavesBufferAndReturnsTrue)
{
    const std::vector<std::uint8_t> original = RandomBytes(65536, 1);
    std::vector<std::uint8_t> buffer = original;
    EXPECT_TRUE(BankScrambler(buffer.data(), 65536, false));
    EXPECT_EQ(buffer, original);
}

// Worked by hand: key 0x10 + 0x4D = 0x5D; byte j of the first group is 0x5D + j * 0x3B
// minus the input; the second group's key is 0x5D * 0x1D = 0xB9 (mod 256).
TEST(BankScrambler, KnownAnswer)
{
    std::vector<std::uint8_t> buffer = {0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                        0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x02, 0x03};
    const std::vector<std::uint8_t> expected = {0x4D, 0x76, 0xA0, 0xCA, 0xF4, 0x1E, 0x48, 0x72,
                                                0xF0, 0x1A, 0x44, 0x6E, 0x98, 0xC2, 0xEC, 0x25,
                                                0x02, 0x03};
    // A length of 11 covers one whole group and part of a second, yet bytes 0 to 15 change: the
    // second group is transformed whole. Bytes 16 and 17 keep 0x02 and 0x03.
    EXPECT_TRUE(BankScrambler(buffer.data(), 11, true));
    EXPECT_EQ(buffer, expected);
}

// With zero input no transformed byte can stay the same (every key + j * Step differs
// from 0 in the first groups), so the count of changed bytes is the count transformed.
TEST(BankScrambler, WorksInWholeGroupsOfEight)
{
    struct Case {
        std::uint32_t length;
        std::size_t changed;
    };
    // Each length rounds up to a multiple of eight: 1 and 7 give 8, 9 gives 16 and 17 gives 24,
    // while 0 changes nothing.
    const Case cases[] = {{0, 0}, {1, 8}, {2, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> zeros(64, 0);
        std::vector<std::uint8_t> buffer = zeros;
        EXPECT_TRUE(BankScrambler(buffer.data(), c.length, true));
        EXPECT_EQ(ChangedBytes(buffer, zeros), c.changed) << "length " << c.length;
        // The bytes past the rounded length must stay zero, so the transform writes nothing beyond
        // its last group.
        for (std::size_t i = c.changed; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0) << "length " << c.length << ", byte " << i;
    }
}

TEST(BankScrambler, FirstByteOfResultIsAlwaysSeedOffset)
{
    for (int first = 0; first < 256; ++first) {
        std::vector<std::uint8_t> buffer = RandomBytes(64, static_cast<unsigned>(first));
        buffer[0] = static_cast<std::uint8_t>(first);
        // Lengths run from 1 to 64, so partial groups are covered too. For example, first = 5
        // gives a length of 6, and byte 0 must still come out as SeedOffset.
        BankScrambler(buffer.data(), 1 + first % 64, true);
        EXPECT_EQ(buffer[0], SeedOffset) << "first byte " << first;
    }
}

TEST(BankScrambler, SecondApplicationRestoresOnlyInputStartingWithSeedOffset)
{
    // The first pass turns byte 0 into SeedOffset, so a second pass can restore the input only
    // when it already began with SeedOffset. The inputs 0x00 and 0x4E must not come back.
    for (std::uint8_t first : {SeedOffset, std::uint8_t(0x00), std::uint8_t(0x4E)}) {
        std::vector<std::uint8_t> input = RandomBytes(4096, 3);
        input[0] = first;
        std::vector<std::uint8_t> buffer = input;
        BankScrambler(buffer.data(), 4096, true);
        BankScrambler(buffer.data(), 4096, true);
        EXPECT_EQ(buffer == input, first == SeedOffset) << "first byte " << int(first);
    }
}

TEST(ScrambleForStorage, BankScramblerGivesThePlainContentBack)
{
    const std::uint32_t lengths[] = {1, 7, 8, 9, 100, 0xC000, 0xFFF9, 0xFFFF, 65536};
    unsigned seed = 100;
    for (const std::uint32_t length : lengths) {
        // firstStored chooses byte 0 of the storage form. The lengths include partial groups (7,
        // 9, 0xFFF9) and a whole 65536-byte bank.
        for (int firstStored : {0x00, 0x4D, 0xB3, 0xFF}) {
            std::vector<std::uint8_t> plain = RandomBytes(65536, ++seed);
            // BankScrambler gives back only content whose first byte is SeedOffset, so the plain
            // content starts with it for the round trip to be exact.
            plain[0] = SeedOffset;
            std::vector<std::uint8_t> stored = plain;
            ScrambleForStorage(stored.data(), length, static_cast<std::uint8_t>(firstStored));
            SCOPED_TRACE(testing::Message() << "length " << length << ", first stored " << firstStored);
            EXPECT_EQ(stored[0], firstStored);
            if (length >= 64) {
                // More than half the bytes must differ, so the stored form cannot be the plain
                // content with only byte 0 changed.
                EXPECT_GT(ChangedBytes(stored, plain), length / 2);  // really scrambled
            }
            std::vector<std::uint8_t> back = stored;
            BankScrambler(back.data(), length, true);
            EXPECT_EQ(back, plain);
        }
    }
}

}  // namespace
}  // namespace huzo
