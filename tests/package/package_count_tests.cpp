// Counting the packages in the two slots and loading a header.
#include "test_slot.h"

#include "package/package.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

namespace huzo {
namespace {

using test::TestSlot;

// Valid is TestSlot's default header. Placeholder is an unused slot: other magic text, then 0xBB
// through byte 63. AllBB and AllZero fill the whole slot.
enum class Content { Valid, Placeholder, AllBB, AllZero };

TestSlot Make(Content content)
{
    TestSlot slot;
    switch (content) {
    case Content::Valid:
        break;
    case Content::Placeholder:
        slot.SetMagic("HUZO FILE TEMP2M");
        std::memset(slot.data() + 16, 0xBB, 48);
        break;
    case Content::AllBB:
        slot.Fill(0xBB);
        break;
    case Content::AllZero:
        slot.Fill(0x00);
        break;
    }
    return slot;
}

// Count wraps the two slots' data pointers into PackageSlots and counts them.
int Count(const TestSlot& one, const TestSlot& two)
{
    return CountPackages(PackageSlots{one.data(), two.data()});
}

TEST(CountPackages, CarriedImageValidPlusPlaceholderIsOne)
{
    // This is the layout of the carried image: a real package in slot 1 and a placeholder in slot
    // 2.
    EXPECT_EQ(Count(Make(Content::Valid), Make(Content::Placeholder)), 1);
}

TEST(CountPackages, TwoValidHeadersAreTwo)
{
    EXPECT_EQ(Count(Make(Content::Valid), Make(Content::Valid)), 2);
}

TEST(CountPackages, BadSlotOneIsZeroWhateverSlotTwo)
{
    // When slot 1 fails, the count is 0 even if slot 2 is valid: slot 2 is counted only after slot
    // 1.
    for (Content bad : {Content::Placeholder, Content::AllBB, Content::AllZero}) {
        for (Content two : {Content::Valid, Content::Placeholder, Content::AllZero}) {
            EXPECT_EQ(Count(Make(bad), Make(two)), 0)
                << "slot 1 " << static_cast<int>(bad) << ", slot 2 " << static_cast<int>(two);
        }
    }
}

TEST(CountPackages, AnyOneOfTheFourteenLettersChangedIsZero)
{
    const TestSlot valid = Make(Content::Valid);
    int letters = 0;
    // Of the 16 magic bytes, positions 4 and 9 are the spaces, which are not compared (see the
    // next test). That leaves the 14 letters counted here.
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 9)
            continue;
        ++letters;
        // Each XOR value changes the byte. Flipping 0x20 turns a letter into its lower-case form,
        // which shows the comparison is case-sensitive.
        for (std::uint8_t delta : {0x01, 0x20, 0x80}) {  // 0x20: the lower-case letter
            TestSlot changed = valid;
            // The changed slot is a copy, so valid stays intact for the next change.
            changed[i] = static_cast<std::uint8_t>(changed[i] ^ delta);
            EXPECT_EQ(Count(changed, valid), 0) << "position " << i;
            // The same change in slot 2 leaves slot 1 counted alone.
            EXPECT_EQ(Count(valid, changed), 1) << "position " << i;
        }
    }
    EXPECT_EQ(letters, 14);
}

TEST(CountPackages, SpacesOfTheMagicAndBytesFromSixteenAreNotCompared)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        TestSlot slot;
        // Random values go into both spaces of the magic and into bytes 16..63. Only the two limit
        // fields are then set back inside their limits.
        slot[4] = static_cast<std::uint8_t>(random());
        slot[9] = static_cast<std::uint8_t>(random());
        for (std::size_t i = 16; i < 64; ++i)
            slot[i] = static_cast<std::uint8_t>(random());
        // The limits decision still applies to the two fields it covers.
        slot.SetScrambled(std::array<std::uint8_t, 3>{0, 0x20, 1}[round % 3]);
        // round % 9 gives bank counts 0..8, all within the limit of 8.
        slot.SetWord(HeaderBankCountOffset, static_cast<std::uint16_t>(round % 9));
        EXPECT_EQ(Count(slot, slot), 2) << "round " << round;
    }
}

// A header outside the limits counts as no package in that slot.
TEST(CountPackages, HeaderOutsideLimitsCountsAsNoPackage)
{
    struct Case {
        std::uint16_t bankCount;
        std::uint8_t scrambled;
        bool within;
    };
    // Within the limits means BankCount at most 8 and Scrambled one of 0x00, 0x20 or 0x01. A bank
    // count of 0 is still within them here.
    const Case cases[] = {
        {8, 1, true},       {0, 0, true},       {8, 0x20, true},   {9, 1, false},
        {0x100, 1, false},  {0xFFFF, 0, false}, {8, 2, false},     {8, 0x21, false},
        {8, 0x1F, false},   {8, 0xFF, false},
    };
    const TestSlot valid = Make(Content::Valid);
    for (const Case& c : cases) {
        TestSlot slot;
        slot.SetWord(HeaderBankCountOffset, c.bankCount);
        slot.SetScrambled(c.scrambled);
        SCOPED_TRACE(testing::Message() << "BankCount " << c.bankCount << ", Scrambled "
                                        << int(c.scrambled));
        EXPECT_EQ(HeaderWithinLimits(slot.data()), c.within);
        // The magic matches in every case, so the limits alone decide.
        EXPECT_TRUE(HeaderMagicMatches(slot.data()));
        // Slot 1 out of limits: no package, slot 2 not examined.
        EXPECT_EQ(Count(slot, valid), c.within ? 2 : 0);
        // Slot 2 out of limits: slot 1 alone.
        EXPECT_EQ(Count(valid, slot), c.within ? 2 : 1);
    }
}

TEST(CountPackages, SlotTwoIsNotReadWhenSlotOneFails)
{
    const TestSlot bad = Make(Content::AllZero);
    // With slot 1 failing, a null slot 2 must not be read; reading it would fail the test by
    // crashing.
    EXPECT_EQ(CountPackages(PackageSlots{bad.data(), nullptr}), 0);
}

TEST(LoadActiveHeader, TakesEveryFieldFromItsOffset)
{
    TestSlot one;
    TestSlot two;
    one[HeaderKindOffset] = 0x10;
    one.SetScrambled(1);
    one.SetWord(32, 0xA1B2);
    one.SetWord(34, 8);
    for (std::size_t k = 0; k < 8; ++k)
        one.SetWord(36 + 2 * k, static_cast<std::uint16_t>(0x1000 * (k + 1) + 0x0F0 + k));
    two[HeaderKindOffset] = 0x20;
    two.SetScrambled(0x20);
    two.SetWord(32, 0x0102);
    two.SetWord(34, 3);
    two.SetWord(36, 0xFFFF);

    PackageState state;
    state.slots = PackageSlots{one.data(), two.data()};
    LoadActiveHeader(state, 1);
    EXPECT_EQ(state.ActivePackage, 1);
    EXPECT_EQ(state.header.Kind, 0x10);
    EXPECT_EQ(state.header.Scrambled, 1);
    EXPECT_EQ(state.header.Checksum, 0xA1B2);
    EXPECT_EQ(state.header.BankCount, 8);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(state.header.BankSize[k], 0x1000 * (k + 1) + 0x0F0 + k) << k;
    // Bank k starts 64 + k * 65536 bytes into the slot: a 64-byte header, then 65536 bytes per
    // bank.
    EXPECT_EQ(ActiveBank(state, 0), one.data() + 64);
    EXPECT_EQ(ActiveBank(state, 7), one.data() + 64 + 7 * 65536);

    // Loading slot 2 must replace every field taken from slot 1.
    LoadActiveHeader(state, 2);
    EXPECT_EQ(state.ActivePackage, 2);
    EXPECT_EQ(state.header.Kind, 0x20);
    EXPECT_EQ(state.header.Scrambled, 0x20);
    EXPECT_EQ(state.header.Checksum, 0x0102);
    EXPECT_EQ(state.header.BankCount, 3);
    EXPECT_EQ(state.header.BankSize[0], 0xFFFF);
    EXPECT_EQ(ActiveBank(state, 3), two.data() + 64 + 3 * 65536);
}

TEST(LoadActiveHeader, HeadWordsAreChecksumBankCountAndFirstFourBankSizes)
{
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        TestSlot slot;
        // Random header words, so HeadWords must mirror the named fields whatever values they
        // hold.
        for (std::size_t i = 16; i < 64; ++i)
            slot[i] = static_cast<std::uint8_t>(random());
        PackageState state;
        state.slots.slot1 = slot.data();
        LoadActiveHeader(state, 1);
        const ActiveHeader& h = state.header;
        EXPECT_EQ(h.HeadWords[0], h.Checksum);
        EXPECT_EQ(h.HeadWords[1], h.BankCount);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(h.HeadWords[2 + k], h.BankSize[k]);
        // Words are little-endian. The checksum is at 32 and BankSize[7] at 36 + 2 * 7 = 50.
        EXPECT_EQ(h.Checksum, slot[32] | (slot[33] << 8));
        EXPECT_EQ(h.BankSize[7], slot[50] | (slot[51] << 8));
    }
}

}  // namespace
}  // namespace huzo
