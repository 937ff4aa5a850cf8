// DeriveIdentity: the INQUIRY template in plain bank 0 and the design marker.
#include "test_slot.h"

#include "package/firmware_identity.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace huzo {
namespace {

using test::TestSlot;

// Template bytes 0..39: signature, vendor, product, revision, vendor code.
std::vector<std::uint8_t> Template(const std::string& vendor, const std::string& product,
                                   const std::string& revision, const char code[2],
                                   std::uint8_t byte3 = 0x02, std::uint8_t byte4 = 0x5B)
{
    // The template is 40 bytes, and bytes 5..7 stay zero. Bytes 0..2 (0x05, 0x80, 0x00) must match
    // exactly for the search to find it. Byte 3 may take any value tried below. Of the byte-4
    // values the SignatureRule test tries, only 0x1F and 0x5B are found.
    std::vector<std::uint8_t> t(40, 0);
    t[0] = 0x05;
    t[1] = 0x80;
    t[2] = 0x00;
    t[3] = byte3;
    t[4] = byte4;
    // Each field is written left-aligned into a fixed width, padded with spaces, and any text past
    // the width is dropped. For example, product "MQT-0140A" at width 16 fills bytes 16..24 with
    // its letters and bytes 25..31 with spaces.
    auto put = [&t](std::size_t at, const std::string& text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            t[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    };
    // Vendor takes bytes 8..15, product 16..31 and revision 32..35. The 28-byte identity the tests
    // expect is these three fields read as text, e.g. "HUZO    MQT-0140A       1.00".
    put(8, vendor, 8);
    put(16, product, 16);
    put(32, revision, 4);
    // The two vendor-code characters sit at bytes 38..39, after the identity; bytes 36..37 stay
    // zero.
    t[38] = static_cast<std::uint8_t>(code[0]);
    t[39] = static_cast<std::uint8_t>(code[1]);
    return t;
}

// The marker text is laid out with a zero byte after each character, as 16-bit little-endian
// characters. Its 14 characters make 28 bytes, and the marker-fit test counts on that length.
std::vector<std::uint8_t> Marker()
{
    std::vector<std::uint8_t> m;
    for (const char c : std::string("HUZOinc Design")) {
        m.push_back(static_cast<std::uint8_t>(c));
        m.push_back(0);
    }
    return m;
}

// Plain bank-0 content of size bytes: SeedOffset first, then noise without 0x05 (so no
// accidental template) and without 'H' (so no accidental marker).
std::vector<std::uint8_t> Content(std::size_t size)
{
    // The generator is seeded with the size, so a given size always yields the same bytes and a
    // failure repeats exactly.
    std::mt19937 random(static_cast<unsigned>(size));
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) {
        // A byte is drawn again until it is neither excluded value. This way the only templates
        // and markers in a bank are the ones a test puts there.
        do
            b = static_cast<std::uint8_t>(random());
        while (b == 0x05 || b == 'H');
    }
    // Byte 0 is set after the noise is drawn, so it keeps SeedOffset whatever was drawn there.
    bytes[0] = SeedOffset;
    return bytes;
}

// The caller must keep at + bytes.size() within bank.size(), because std::copy checks no bounds.
void Put(std::vector<std::uint8_t>& bank, std::size_t at, const std::vector<std::uint8_t>& bytes)
{
    std::copy(bytes.begin(), bytes.end(), bank.begin() + static_cast<long>(at));
}

// Derived gathers what one DeriveIdentity call returned and left in the state, so a test can check
// everything after a single call.
struct Derived {
    bool result = false;
    std::string identity;
    std::uint8_t code[2] = {0, 0};
    bool marker = false;
};

// The slot is loaded as package 1 and derived. The marker is both input and output: it starts as
// markerBefore and DeriveIdentity may change it, so a test can see whether a true value survives.
Derived Derive(const TestSlot& slot, bool markerBefore = false)
{
    PackageState state;
    state.slots.slot1 = slot.data();
    // The header has to be loaded before the derivation, because the bank size and scrambled flag
    // it reads come from it.
    LoadActiveHeader(state, 1);
    Derived d;
    d.marker = markerBefore;
    d.result = DeriveIdentity(state, d.marker);
    d.identity = state.identity.Text;
    d.code[0] = state.ImageVendorCode[0];
    d.code[1] = state.ImageVendorCode[1];
    return d;
}

// The tests pass Scrambled 1 for a scrambled bank and 0x00 or 0x20 for a plain one.
TestSlot SlotWithBank0(const std::vector<std::uint8_t>& bank0, std::uint8_t scrambled)
{
    TestSlot slot;
    slot.SetScrambled(scrambled);
    slot.PutBank(0, bank0);
    return slot;
}

// The template goes at the odd offset 0x1235 in a scrambled bank. A raw search of the stored bytes
// after the 64-byte header finds nothing, so a match from Derive shows that the unscrambled
// content was searched.
TEST(DeriveIdentity, FindsTemplateInScrambledBank)
{
    std::vector<std::uint8_t> bank = Content(0xC000);
    Put(bank, 0x1235, Template("HUZO", "MQT-0140A", "1.00", "BA"));
    const TestSlot slot = SlotWithBank0(bank, 1);
    // Stored scrambled: the template is not there as stored.
    EXPECT_LT(FindInquiryTemplate(slot.data() + 64, 0xC000), 0);

    const Derived d = Derive(slot);
    EXPECT_TRUE(d.result);
    EXPECT_EQ(d.identity, "HUZO    MQT-0140A       1.00");
    EXPECT_EQ(d.code[0], 'B');
    EXPECT_EQ(d.code[1], 'A');
    // The product names the model, but no marker was put in the bank, and the noise holds no 'H'
    // that could start one.
    EXPECT_FALSE(d.marker);
}

TEST(DeriveIdentity, PlainPackagesAreSearchedAsStored)
{
    // Both plain values are tried. In each case the template must be found in the bank exactly as
    // stored.
    for (std::uint8_t scrambled : {std::uint8_t(0x00), std::uint8_t(0x20)}) {
        std::vector<std::uint8_t> bank = Content(0x800);
        bank[0] = 0x00;  // a plain bank need not begin with SeedOffset
        Put(bank, 0x101, Template("HUZO", "DVR-2", "9.99", "ZZ"));
        const Derived d = Derive(SlotWithBank0(bank, scrambled));
        EXPECT_EQ(d.identity, "HUZO    DVR-2           9.99") << "Scrambled " << int(scrambled);
    }
}

TEST(DeriveIdentity, SignatureRule)
{
    struct Case {
        std::uint8_t byte3;
        std::uint8_t byte4;
        bool found;
    };
    // Byte 3 is tried at 0x00, 0x02, 0x05 and 0xFF, and all of them are found. Byte 4 is found
    // only at 0x1F and 0x5B; its neighbours 0x1E, 0x20 and 0x5A are not.
    const Case cases[] = {{0x02, 0x1F, true}, {0x02, 0x5B, true}, {0x02, 0x20, false},
                          {0x02, 0x1E, false}, {0x02, 0x5A, false}, {0x00, 0x1F, true},
                          {0xFF, 0x5B, true},  {0x05, 0x1F, true}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bank = Content(0x400);
        Put(bank, 0x80, Template("HUZO", "MQT", "1", "AB", c.byte3, c.byte4));
        const Derived d = Derive(SlotWithBank0(bank, 1));
        // A fresh state has an empty identity, so a non-empty identity after the call means the
        // template was found.
        EXPECT_EQ(!d.identity.empty(), c.found)
            << "byte 3 " << int(c.byte3) << ", byte 4 " << int(c.byte4);
    }
    // Each of bytes 0..2 must match.
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> bank = Content(0x400);
        std::vector<std::uint8_t> t = Template("HUZO", "MQT", "1", "AB");
        // XOR with 0x40 changes exactly one signature byte: 0x05 becomes 0x45, 0x80 becomes 0xC0
        // and 0x00 becomes 0x40.
        t[i] ^= 0x40;
        Put(bank, 0x80, t);
        EXPECT_TRUE(Derive(SlotWithBank0(bank, 1)).identity.empty()) << "byte " << i;
    }
}

TEST(DeriveIdentity, LowerPositionWinsAndOddPositionsAreFound)
{
    // Each first position (1, 0x333 and 0x334) lies below 0x1001, and its 40 bytes end before the
    // second template. The one placed later in the code but lower in the bank has to win,
    // whichever byte-4 value each one carries.
    for (std::size_t first : {std::size_t(1), std::size_t(0x333), std::size_t(0x334)}) {
        std::vector<std::uint8_t> bank = Content(0x2000);
        Put(bank, 0x1001, Template("HUZO", "SECOND", "2.00", "S2", 0, 0x1F));
        Put(bank, first, Template("HUZO", "FIRST", "1.00", "F1", 0, 0x5B));
        const Derived d = Derive(SlotWithBank0(bank, 1));
        EXPECT_EQ(d.identity, "HUZO    FIRST           1.00") << "at " << first;
        EXPECT_EQ(d.code[0], 'F');
        EXPECT_EQ(d.code[1], '1');
    }
}

TEST(DeriveIdentity, IdentityIsCutAtFirstNulAndVendorCodeStillTaken)
{
    std::vector<std::uint8_t> bank = Content(0x400);
    std::vector<std::uint8_t> t = Template("HUZO", "MQT-0140A", "1.00", "QX");
    t[8 + 3] = 0x00;  // vendor field byte 3
    Put(bank, 0x40, t);
    const Derived d = Derive(SlotWithBank0(bank, 1));
    // The identity stops at the NUL after "HUZ". The vendor code at bytes 38..39 is still taken
    // from the same template.
    EXPECT_EQ(d.identity, "HUZ");
    EXPECT_EQ(d.code[0], 'Q');
    EXPECT_EQ(d.code[1], 'X');
}

// PutBank sets BankSize[0] to the 0x100 content bytes. The template is written straight into the
// stored bank just after them, so it is searched only once BankSize[0] reaches 0x128 and covers
// all 40 of its bytes.
TEST(DeriveIdentity, OnlyBankSizeBytesOfBankZeroAreSearched)
{
    TestSlot slot;
    std::vector<std::uint8_t> bank = Content(0x100);
    slot.PutBank(0, bank);
    // A template in the stored bank just past BankSize[0] is not copied.
    const std::vector<std::uint8_t> t = Template("HUZO", "BEYOND", "1.00", "BY");
    std::copy(t.begin(), t.end(), slot.Bank(0) + 0x100);
    EXPECT_TRUE(Derive(slot).identity.empty());
    slot.SetBankSize(0, 0x100 + 40);
    EXPECT_EQ(Derive(slot).identity, "HUZO    BEYOND          1.00");
}

// Decision: a signature closer than 40 bytes to the end of the buffer, whose template
// bytes up to 39 would lie past it, is not a match. Under AddressSanitizer the exact-size
// heap buffers prove that the search reads nothing beyond the end.
TEST(FindInquiryTemplate, SignatureWithinFortyBytesOfTheEndIsNotAMatch)
{
    // For each buffer size, the first fromEnd template bytes are placed so they end at the last
    // byte of the buffer. Only with fromEnd 40 does the whole template fit, and then the result is
    // its start, e.g. 0 for size 40 and 960 for size 1000. The 0x11 filler can never start a
    // signature.
    const std::vector<std::uint8_t> t = Template("HUZO", "END", "1.00", "EN");
    for (std::size_t size : {std::size_t(40), std::size_t(41), std::size_t(1000)}) {
        for (std::size_t fromEnd = 5; fromEnd <= 40; ++fromEnd) {
            auto buffer = std::make_unique<std::uint8_t[]>(size);
            std::fill_n(buffer.get(), size, std::uint8_t(0x11));
            const std::size_t at = size - fromEnd;
            for (std::size_t i = 0; i < fromEnd; ++i)
                buffer[at + i] = t[i];
            const long found = FindInquiryTemplate(buffer.get(), size);
            if (fromEnd == 40)
                EXPECT_EQ(found, static_cast<long>(at)) << "size " << size;
            else
                EXPECT_EQ(found, -1) << "size " << size << ", " << fromEnd << " bytes from the end";
        }
    }
    // A single 0x05 byte and a null, empty buffer are both too short for a template, so both give
    // -1.
    std::uint8_t none = 0x05;
    EXPECT_EQ(FindInquiryTemplate(&none, 1), -1);
    EXPECT_EQ(FindInquiryTemplate(nullptr, 0), -1);
}

TEST(DeriveIdentity, TemplateAtTheEndOfTheWorkBuffer)
{
    const std::vector<std::uint8_t> t = Template("HUZO", "LAST", "1.00", "L9");
    // Plain package, BankSize[0] 0xFFFF: the work buffer's last byte is a cleared zero.
    {
        std::vector<std::uint8_t> bank = Content(0xFFFF);
        // 39 template bytes end exactly at the bank's last byte, 65535 (65496 + 39). Template byte
        // 39 then falls on the buffer's cleared byte 65535, which is why code[1] reads 0.
        std::copy(t.begin(), t.begin() + 39, bank.begin() + (65536 - 40));
        const Derived d = Derive(SlotWithBank0(bank, 0));
        EXPECT_EQ(d.identity, "HUZO    LAST            1.00");
        EXPECT_EQ(d.code[0], 'L');
        EXPECT_EQ(d.code[1], 0x00);  // from the cleared last byte of the buffer
    }
    {
        std::vector<std::uint8_t> bank = Content(0xFFFF);
        // Starting at 65497, a template needs bytes up to 65536, one past the 65536-byte buffer,
        // so it is not a match.
        std::copy(t.begin(), t.begin() + 38, bank.begin() + (65536 - 39));
        EXPECT_TRUE(Derive(SlotWithBank0(bank, 0)).identity.empty());
    }
}

// The content holds no 0x05, so there is no template to find. DeriveIdentity still returns true,
// and it changes neither the identity, the vendor code nor the marker, whichever marker value goes
// in.
TEST(DeriveIdentity, NoTemplateLeavesThePreviousResults)
{
    TestSlot slot = SlotWithBank0(Content(0x4000), 1);
    PackageState state;
    state.slots.slot1 = slot.data();
    LoadActiveHeader(state, 1);
    std::strcpy(state.identity.Text, "HUZO    PREVIOUS        0.01");
    state.ImageVendorCode[0] = 0x12;
    state.ImageVendorCode[1] = 0x34;
    for (bool markerBefore : {false, true}) {
        bool marker = markerBefore;
        EXPECT_TRUE(DeriveIdentity(state, marker));
        EXPECT_STREQ(state.identity.Text, "HUZO    PREVIOUS        0.01");
        EXPECT_EQ(state.ImageVendorCode[0], 0x12);
        EXPECT_EQ(state.ImageVendorCode[1], 0x34);
        EXPECT_EQ(marker, markerBefore);
    }
}

TEST(DeriveIdentity, DesignMarkerOnlyForTheMarkerModel)
{
    struct Case {
        const char* product;
        std::size_t markerAt;  // 0: no marker
        bool expected;
    };
    // The cases show that the marker may lie at an odd or even position, before or after the
    // template. The product must begin with "MQT-0140A" exactly, in upper case, with any
    // characters after it.
    const Case cases[] = {
        {"MQT-0140A", 0x2000, true},        // even position
        {"MQT-0140A", 0x2001, true},        // odd position
        {"MQT-0140A", 0x0100, true},        // before the template
        {"MQT-0140AXYZ", 0x3003, true},     // more characters after the model
        {"MQT-0140A", 0, false},            // no marker
        {"MQT-0140B", 0x2000, false},       // another model
        {"MQT-0141A", 0x2000, false},
        {"XMQT-0140A", 0x2000, false},      // model not at the start of the product
        {"mqt-0140a", 0x2000, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bank = Content(0x8000);
        // The template spans 0x777..0x79E, so none of the marker positions, each 28 bytes long,
        // overlaps it.
        Put(bank, 0x777, Template("HUZO", c.product, "1.00", "BA"));
        if (c.markerAt != 0)
            Put(bank, c.markerAt, Marker());
        const Derived d = Derive(SlotWithBank0(bank, 1));
        EXPECT_EQ(d.marker, c.expected) << c.product << " marker at " << c.markerAt;
    }
}

TEST(DeriveIdentity, MarkerSearchNeedsTheWholeNineCharacters)
{
    // Product cut by a NUL after "MQT-0140" (identity of 16 characters): no search.
    std::vector<std::uint8_t> bank = Content(0x8000);
    std::vector<std::uint8_t> t = Template("HUZO", "MQT-0140A", "1.00", "BA");
    // Byte 24 is product byte 8, the 'A'. Zeroing it cuts the identity to 16 characters and the
    // model to "MQT-0140".
    t[16 + 8] = 0x00;
    Put(bank, 0x40, t);
    Put(bank, 0x2000, Marker());
    const Derived d = Derive(SlotWithBank0(bank, 1));
    EXPECT_EQ(d.identity, "HUZO    MQT-0140");
    EXPECT_FALSE(d.marker);
}

TEST(DeriveIdentity, MarkerMustLieWhollyInsideTheBuffer)
{
    // Plain bank of 0xFFFF bytes: the buffer's last byte is zero, which is the high byte of
    // the marker's last character, so a marker 28 bytes from the end fits exactly.
    const std::vector<std::uint8_t> marker = Marker();
    for (std::size_t fromEnd : {std::size_t(28), std::size_t(27)}) {
        std::vector<std::uint8_t> bank = Content(0xFFFF);
        Put(bank, 0x40, Template("HUZO", "MQT-0140A", "1.00", "BA"));
        const std::size_t at = 65536 - fromEnd;
        // Only fromEnd - 1 marker bytes are copied, and the buffer's cleared last byte supplies
        // the final zero. With 28, bytes 65508..65535 hold the whole marker; with 27, the marker
        // would need a byte at 65536.
        std::copy(marker.begin(), marker.begin() + static_cast<long>(fromEnd - 1), bank.begin() + static_cast<long>(at));
        const Derived d = Derive(SlotWithBank0(bank, 0));
        EXPECT_EQ(d.marker, fromEnd == 28) << fromEnd << " bytes from the end";
    }
}

TEST(DeriveIdentity, MarkerOnceSetStaysSet)
{
    std::vector<std::uint8_t> bank = Content(0x1000);
    Put(bank, 0x40, Template("HUZO", "OTHER", "1.00", "BA"));
    // The product is not the model, so no search sets the marker. The true passed in is kept,
    // which shows the call does not clear it.
    const Derived d = Derive(SlotWithBank0(bank, 1), /*markerBefore=*/true);
    EXPECT_EQ(d.identity, "HUZO    OTHER           1.00");
    EXPECT_TRUE(d.marker);
}

}  // namespace
}  // namespace huzo
