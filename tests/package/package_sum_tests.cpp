// Whether the package in use is whole: the sum of its plain bank bytes against the header.
#include "test_slot.h"

#include "package/package_sum.h"

#include <gtest/gtest.h>

#include <vector>

namespace huzo {
namespace {

using test::TestSlot;

// Three banks of varied content (the plain content of a scrambled bank begins with
// SeedOffset), sizes not multiples of 8, and the header's checksum set to their sum.
TestSlot ThreeBanks(std::uint8_t scrambled)
{
    TestSlot slot;
    slot.SetScrambled(scrambled);
    slot.SetWord(HeaderBankCountOffset, 3);
    std::uint16_t sum = 0;
    const std::size_t sizes[3] = {0x1235, 0xFFFF, 0x0007};
    for (std::size_t b = 0; b < 3; ++b) {
        std::vector<std::uint8_t> plain(sizes[b]);
        for (std::size_t k = 0; k < plain.size(); ++k)
            plain[k] = static_cast<std::uint8_t>(k * 31 + b * 7 + (k >> 9));
        plain[0] = SeedOffset;
        for (const std::uint8_t byte : plain) sum = static_cast<std::uint16_t>(sum + byte);
        slot.PutBank(b, plain, static_cast<std::uint8_t>(0x20 + b));
    }
    slot.SetWord(HeaderChecksumOffset, sum);
    return slot;
}

PackageState Loaded(const TestSlot& slot)
{
    PackageState state;
    state.slots.slot1 = slot.data();
    LoadActiveHeader(state, 1);
    return state;
}

TEST(PackageSum, AWholePackageAddsUpToItsChecksumScrambledOrPlain)
{
    for (const std::uint8_t scrambled : {std::uint8_t{1}, std::uint8_t{0}, std::uint8_t{0x20}}) {
        const TestSlot slot = ThreeBanks(scrambled);
        const PackageState state = Loaded(slot);
        EXPECT_EQ(ActivePackageSum(state), state.header.Checksum) << int{scrambled};
        EXPECT_TRUE(ActivePackageWhole(state)) << int{scrambled};
    }
}

TEST(PackageSum, ADamagedByteOrChecksumIsFound)
{
    struct Case {
        const char* what;
        std::size_t bank;   // 8: the header
        std::size_t offset;
        bool whole;
    } cases[] = {
        {"first byte of bank 0", 0, 0, false},
        {"last content byte of bank 1", 1, 0xFFFE, false},
        {"last content byte of bank 2", 2, 6, false},
        {"the byte after bank 2's content", 2, 7, true},
        {"a bank beyond BankCount", 5, 0x100, true},
        {"the header's checksum", 8, HeaderChecksumOffset, false},
    };
    for (const std::uint8_t scrambled : {std::uint8_t{1}, std::uint8_t{0}}) {
        for (const Case& c : cases) {
            TestSlot slot = ThreeBanks(scrambled);
            std::uint8_t& byte = c.bank == 8 ? slot[c.offset] : slot.Bank(c.bank)[c.offset];
            byte = static_cast<std::uint8_t>(byte + 1);
            EXPECT_EQ(ActivePackageWhole(Loaded(slot)), c.whole) << c.what << ", scrambled " << int{scrambled};
        }
    }
}

TEST(PackageSum, WhatTheScrambledFlagSaysDecides)
{
    // A scrambled package read as plain no longer adds up, and the other way round.
    TestSlot scrambled = ThreeBanks(1);
    scrambled.SetScrambled(0x20);
    EXPECT_FALSE(ActivePackageWhole(Loaded(scrambled)));
    TestSlot plain = ThreeBanks(0);
    plain.SetScrambled(1);
    EXPECT_FALSE(ActivePackageWhole(Loaded(plain)));
}

TEST(PackageSum, TheCarriedPackageIsWhole)
{
    PackageState state;
    state.slots = EmbeddedPackageSlots();
    LoadActiveHeader(state, 1);
    EXPECT_TRUE(ActivePackageWhole(state));
}

TEST(PackageSum, NothingLoadedIsNotWhole)
{
    TestSlot slot;  // one empty bank, checksum 0: whole once loaded
    EXPECT_TRUE(ActivePackageWhole(Loaded(slot)));
    PackageState none;
    none.slots.slot1 = slot.data();
    EXPECT_FALSE(ActivePackageWhole(none));
}

}  // namespace
}  // namespace huzo
