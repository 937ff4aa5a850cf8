// Package slots found in a span of bytes: a package file, or a program image around them.
#include "package/package_scan.h"
#include "test_slot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace huzo {
namespace {

using test::TestSlot;

// A slot the scan takes for a package: one bank of 100 bytes.
TestSlot Package(std::uint8_t fill = 0x11)
{
    TestSlot slot;
    slot.PutBank(0, std::vector<std::uint8_t>(100, fill));
    return slot;
}

TestSlot Placeholder()
{
    TestSlot slot;
    slot.SetMagic("HUZO FILE TEMP2M");
    std::memset(slot.data() + 16, 0xBB, 48);
    return slot;
}

// An image: parts laid one after the other.
struct Image {
    std::vector<std::uint8_t> bytes;
    std::size_t Add(const std::uint8_t* data, std::size_t size)
    {
        const std::size_t at = bytes.size();
        bytes.insert(bytes.end(), data, data + size);
        return at;
    }
    std::size_t Add(const TestSlot& slot) { return Add(slot.data(), PackageSlotSize); }
    std::size_t Add(const std::string& text) { return Add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }
    std::size_t Fill(std::size_t size, std::uint8_t value)
    {
        const std::size_t at = bytes.size();
        bytes.resize(at + size, value);
        return at;
    }
    FoundPackages Scan() const { return FindPackages(bytes.data(), bytes.size()); }
};

// The program's own comparison text as a compiler lays out strings: the magic, its NUL, the
// next strings.
const std::string StrayMagic = std::string("HUZO FILE SYSTEM\0%s %s\0ERROR\0WARNING\0", 38);

TEST(FindPackages, PackageFileIsOneSlotAtOffsetZero)
{
    Image file;
    file.Add(Package());
    const FoundPackages found = file.Scan();
    ASSERT_EQ(found.count, 1);
    EXPECT_EQ(found.offset[0], 0u);
    EXPECT_EQ(SlotsOf(file.bytes.data(), found).slot1, file.bytes.data());
    EXPECT_EQ(SlotsOf(file.bytes.data(), found).slot2, nullptr);
    EXPECT_EQ(CountPackages(SlotsOf(file.bytes.data(), found)), 1);
}

TEST(FindPackages, ImageSlotsAreFoundByHeaderNotByStrayMagic)
{
    struct Case {
        const char* what;
        bool strayBefore, secondPackage, strayAfter;
    };
    const Case cases[] = {
        {"package and placeholder", false, false, false},
        {"magic text before the slots", true, false, false},
        {"magic text after the slots", false, false, true},
        {"two packages", true, true, true},
    };
    for (const Case& c : cases) {
        Image image;
        image.Fill(4096, 0x90);
        if (c.strayBefore) image.Add(StrayMagic);
        // The magic followed by nothing but zeros: the limits hold, no bank is in use.
        if (c.strayBefore) image.Add("HUZO FILE SYSTEM");
        image.Fill(1000, 0);
        const std::size_t first = image.Add(Package(0x11));
        const std::size_t second = image.Add(c.secondPackage ? Package(0x22) : Placeholder());
        if (c.strayAfter) image.Add(StrayMagic);
        image.Fill(PackageSlotSize + 10, 0);  // room for a whole slot after the stray text
        const FoundPackages found = image.Scan();
        ASSERT_EQ(found.count, c.secondPackage ? 2 : 1) << c.what;
        EXPECT_EQ(found.offset[0], first) << c.what;
        if (c.secondPackage) {
            EXPECT_EQ(found.offset[1], second) << c.what;
        }
        const PackageSlots slots = SlotsOf(image.bytes.data(), found);
        EXPECT_EQ(CountPackages(slots), found.count) << c.what;
        EXPECT_EQ(slots.slot1[PackageHeaderSize], 0x11) << c.what;
    }
}

TEST(FindPackages, HeadersThatAreNoPackage)
{
    struct Case {
        const char* what;
        void (*spoil)(TestSlot&);
    };
    const Case cases[] = {
        {"no bank in use", [](TestSlot& s) { s.SetWord(HeaderBankCountOffset, 0); }},
        {"bank 0 empty", [](TestSlot& s) { s.SetBankSize(0, 0); }},
        {"a size after the count", [](TestSlot& s) { s.SetBankSize(5, 10); }},
        {"more than eight banks", [](TestSlot& s) { s.SetWord(HeaderBankCountOffset, 9); }},
        {"unknown scrambling", [](TestSlot& s) { s.SetScrambled(2); }},
        {"a letter of the magic", [](TestSlot& s) { s[2] = 'X'; }},
        {"the placeholder", [](TestSlot& s) { s = Placeholder(); }},
    };
    for (const Case& c : cases) {
        TestSlot slot = Package();
        c.spoil(slot);
        Image image;
        image.Add(slot);
        EXPECT_EQ(image.Scan().count, 0) << c.what;
        EXPECT_FALSE(SlotHeaderAt(slot.data())) << c.what;
    }
}

TEST(FindPackages, SlotMustFitWhole)
{
    Image image;
    image.Fill(64, 0);
    image.Add(Package());
    image.bytes.pop_back();  // a truncated file or image
    EXPECT_EQ(image.Scan().count, 0);
    EXPECT_EQ(FindPackages(image.bytes.data(), 0).count, 0);
    EXPECT_EQ(FindPackages(nullptr, 1u << 20).count, 0);
}

TEST(FindPackages, CopyOfAHeaderInsideABankIsNotSearched)
{
    TestSlot outer = Package();
    const TestSlot inner = Package(0x33);
    // A header inside bank 2, with a whole slot's room after it in the span.
    std::memcpy(outer.Bank(2), inner.data(), PackageHeaderSize);
    Image image;
    image.Add(outer);
    image.Fill(PackageSlotSize, 0);
    const FoundPackages found = image.Scan();
    ASSERT_EQ(found.count, 1);
    EXPECT_EQ(found.offset[0], 0u);
}

TEST(FindPackages, FirstTwoOfThreeTakeTheSlots)
{
    Image image;
    const std::size_t a = image.Add(Package(0x11));
    const std::size_t b = image.Add(Package(0x22));
    image.Add(Package(0x33));
    const FoundPackages found = image.Scan();
    ASSERT_EQ(found.count, 2);
    EXPECT_EQ(found.offset[0], a);
    EXPECT_EQ(found.offset[1], b);
}

}  // namespace
}  // namespace huzo
