// The drive's flash: the read variant of its class, staging, commits, the busy time after
// a commit, the parameter area.
#include "command_blocks.h"

#include <gtest/gtest.h>

#include "package/firmware_identity.h"
#include "sim/drive_state.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace huzo::sim {
namespace {

using namespace test;

// Builds the read block of the given variant; anything other than ReadFlash32 yields the 38 form.
Block ReadBlock(Operation variant, std::uint8_t bank, std::uint16_t address) {
    return variant == Operation::ReadFlash32 ? ReadFlash32Block(bank, address)
                                             : ReadFlash38Block(bank, address);
}

// In these tests only DvdRom reads through the 32 form; every other class uses the 38 form.
Operation VariantOf(DriveClass driveClass) {
    return driveClass == DriveClass::DvdRom ? Operation::ReadFlash32 : Operation::ReadFlash38;
}

// For each of four classes both read variants are tried; only the class's own one returns data,
// while the other is refused with status 2 and sense 5/0x24/0 and leaves the buffer untouched.
TEST(DriveFlash, EachClassAcceptsOnlyItsOwnReadVariant) {
    for (DriveClass driveClass : {DriveClass::DvdRom, DriveClass::Combo, DriveClass::Writer, DriveClass::CdRw}) {
        DriveConfig config;
        config.driveClass = driveClass;
        SimulatedDrive drive(config);
        // Flash() is indexed by bank, then by address; this plants a known byte inside the 256
        // bytes read below.
        drive.Flash()[2][0x4321] = 0x5C;
        for (Operation variant : {Operation::ReadFlash32, Operation::ReadFlash38}) {
            std::uint8_t reply[256];
            std::memset(reply, 0xEE, sizeof reply);
            const Reply r = Exec(drive, ReadBlock(variant, 2, 0x4300), reply, 256, In);
            if (variant == VariantOf(driveClass)) {
                EXPECT_EQ(r.scsiStatus, 0);
                EXPECT_EQ(r.transferred, 256u);
                EXPECT_EQ(0, std::memcmp(reply, drive.Flash()[2].data() + 0x4300, 256));
                // 0x4321 − 0x4300 = 0x21, so the planted byte lands at reply[0x21].
                EXPECT_EQ(reply[0x21], 0x5C);
            } else {
                EXPECT_EQ(r.scsiStatus, 2);
                EXPECT_EQ(SenseOf(r), (Triple{5, 0x24, 0}));
                EXPECT_EQ(reply[0], 0xEE) << "no data with a refusal";
            }
        }
    }
}

// Each of the eight banks is 0x10000 bytes, none equals a BankPattern image, and no two are equal;
// two new drives hold identical flash.
TEST(DriveFlash, FactoryFlashDiffersBetweenBanksAndFromPlainData) {
    SimulatedDrive drive{DriveConfig{}};
    for (int a = 0; a < 8; ++a) {
        ASSERT_EQ(drive.Flash()[a].size(), 0x10000u);
        EXPECT_NE(drive.Flash()[a], BankPattern(a));
        // Starting b at a + 1 checks each pair once, 28 comparisons in all.
        for (int b = a + 1; b < 8; ++b) EXPECT_NE(drive.Flash()[a], drive.Flash()[b]) << a << " " << b;
    }
    SimulatedDrive again{DriveConfig{}};
    EXPECT_EQ(drive.Flash(), again.Flash()) << "deterministic";
}

// Bank 0 of a new drive is a firmware of the drive's own identity: the identity search of
// the package layer finds its vendor, product, revision and vendor code, and the design
// text exactly when the drive's firmware carries it.
TEST(DriveFlash, BankZeroNamesTheDriveItself) {
    struct Case {
        const char* product;
        FirmwareMarker firmware;
        bool designMarker;
    };
    // The design marker is expected only with FirmwareMarker::Design; the same product without it,
    // and the Odd firmware, give none.
    for (const Case c : {Case{"MQT-0140A", FirmwareMarker::Design, true}, Case{"MQT-0140A", FirmwareMarker::None, false},
                         Case{"DVR-77X", FirmwareMarker::Odd, false}}) {
        DriveConfig config;
        config.vendor = "ACME";
        config.product = c.product;
        config.revision = "0.9";
        config.code[0] = 'W';
        config.code[1] = 'Q';
        config.firmware = c.firmware;
        SimulatedDrive drive(config);
        // Wraps bank 0 in a one-bank package slot so the package layer reads it like a firmware
        // file: signature, bank count 1, bank size 0xFFFF, then the bank right after the header.
        std::vector<std::uint8_t> slot(PackageSlotSize, 0);
        std::memcpy(slot.data(), "HUZO FILE SYSTEM", 16);
        slot[HeaderBankCountOffset] = 1;
        slot[HeaderBankSizeOffset] = 0xFF;
        slot[HeaderBankSizeOffset + 1] = 0xFF;
        // 0xFFFF bytes, one short of the full bank, matching the bank size written into the
        // header.
        std::memcpy(slot.data() + PackageHeaderSize, drive.Flash()[0].data(), 0xFFFF);
        PackageState state;
        state.slots.slot1 = slot.data();
        LoadActiveHeader(state, 1);
        bool marker = false;
        DeriveIdentity(state, marker);
        // Vendor padded to 8, product to 16, revision to 4, giving 28 characters; "MQT-0140A" is
        // nine long, so seven spaces follow it.
        const std::string expected = std::string("ACME    ") + c.product + std::string(16 - std::strlen(c.product), ' ') + "0.9 ";
        EXPECT_EQ(std::string(state.identity.Text), expected) << c.product;
        EXPECT_EQ(state.ImageVendorCode[0], 'W');
        EXPECT_EQ(state.ImageVendorCode[1], 'Q');
        EXPECT_EQ(marker, c.designMarker) << c.product;
    }
}

// Stages `banks` banks of `size` bytes and commits with the given bank byte.
void StageBanks(SimulatedDrive& drive, int banks, std::uint16_t size) {
    // Bank writes use mode 5 with the bank index as bank byte and word 0; the data is BankPattern
    // of that bank.
    for (int bank = 0; bank < banks; ++bank) {
        std::vector<std::uint8_t> data = BankPattern(bank);
        const Reply r = Exec(drive, WriteFlashBlock(5, static_cast<std::uint8_t>(bank), size, 0), data.data(), size, Out);
        ASSERT_EQ(r.scsiStatus, 0);
        // Each bank write moves exactly the size given.
        ASSERT_EQ(r.transferred, size);
    }
}

// The commit's bank byte is the base plus the staged count: 0xE8, 0xE3 and 0xF8; modes 4 and 5
// both commit.
TEST(DriveFlash, BankWritesAndCommitRoundTrip) {
    struct Case {
        DriveClass driveClass;
        int banks;
        std::uint8_t commitBase;
        std::uint8_t mode;
    } cases[] = {
        {DriveClass::Writer, 8, 0xE0, 4},
        {DriveClass::DvdRom, 3, 0xE0, 5},
        {DriveClass::Combo, 8, 0xF0, 5},  // the second retry's bank byte commits too
    };
    for (const Case& c : cases) {
        DriveConfig config;
        config.driveClass = c.driveClass;
        SimulatedDrive drive(config);
        // A copy of the flash before staging, to compare against.
        const auto factory = drive.Flash();
        // 0xF000 bytes per bank leave the last 0x1000 of each programmed bank at its factory
        // bytes.
        StageBanks(drive, c.banks, 0xF000);

        // Staged data is not visible before the commit.
        std::uint8_t reply[256];
        const Operation variant = VariantOf(c.driveClass);
        Exec(drive, ReadBlock(variant, 0, 0), reply, 256, In);
        // A read right after staging still returns the factory bytes of bank 0.
        EXPECT_EQ(0, std::memcmp(reply, factory[0].data(), 256));
        EXPECT_EQ(drive.StagedBankCount(), c.banks);

        std::vector<std::uint8_t> commitData(128, 0x11);
        const std::uint8_t bankByte = static_cast<std::uint8_t>(c.commitBase + c.banks);
        // The word 0xBEEF only comes back through LastCommitWord.
        const Reply commit = Exec(drive, WriteFlashBlock(c.mode, bankByte, 128, 0xBEEF), commitData.data(), 128, Out);
        EXPECT_EQ(commit.scsiStatus, 0);
        EXPECT_EQ(drive.CommitCount(), 1);
        EXPECT_EQ(drive.LastCommitWord(), 0xBEEF);
        EXPECT_EQ(drive.LastCommitMode(), c.mode);
        EXPECT_EQ(drive.LastCommitBank(), bankByte);
        EXPECT_EQ(drive.BankWriteCount(), c.banks);
        EXPECT_EQ(drive.StagedBankCount(), 0);

        // Read back every bank through the drive's own read, 256 bytes at a time.
        for (int bank = 0; bank < 8; ++bank) {
            const std::vector<std::uint8_t> expected = BankPattern(bank);
            // 256 reads of 256 bytes cover each 0x10000-byte bank.
            for (std::uint32_t address = 0; address < 0x10000; address += 256) {
                const Reply r = Exec(drive, ReadBlock(variant, static_cast<std::uint8_t>(bank),
                                                     static_cast<std::uint16_t>(address)), reply, 256, In);
                ASSERT_EQ(r.scsiStatus, 0);
                // Programmed banks hold the staged bytes; the rest of a bank stays as it was.
                const std::uint8_t* want = (bank < c.banks && address < 0xF000)
                                               ? expected.data() + address
                                               : factory[static_cast<std::size_t>(bank)].data() + address;
                ASSERT_EQ(0, std::memcmp(reply, want, 256)) << "bank " << bank << " address " << address;
            }
        }
    }
}

// Each case commits the wrong way: a count other than the staged one (0xE7 and 0xE8 on base 0xE0,
// 0xF4 on base 0xF0), a 64-byte length, or mode 6; each is refused and the drive stays as it was.
TEST(DriveFlash, CommitNamingTheWrongCountProgramsNothing) {
    struct Case {
        int staged;
        std::uint8_t bankByte;
        std::uint16_t length;
        std::uint8_t mode;
        Triple sense;
    } cases[] = {
        {8, 0xE7, 128, 4, {5, 0x26, 0}},
        {3, 0xE8, 128, 4, {5, 0x26, 0}},
        {3, 0xF4, 128, 5, {5, 0x26, 0}},
        {0, 0xE1, 128, 4, {5, 0x26, 0}},
        {3, 0xE3, 64, 4, {5, 0x1A, 0}},    // a commit is 128 bytes
        {3, 0xE3, 128, 6, {5, 0x24, 0}},   // modes 4 and 5 only
    };
    for (const Case& c : cases) {
        SimulatedDrive drive{DriveConfig{}};
        const auto factory = drive.Flash();
        // 0x8000 bytes per bank, well past the byte checked below.
        StageBanks(drive, c.staged, 0x8000);
        std::vector<std::uint8_t> commitData(128, 0);
        const Reply r = Exec(drive, WriteFlashBlock(c.mode, c.bankByte, c.length, 0x1234), commitData.data(), 128, Out);
        EXPECT_EQ(r.scsiStatus, 2);
        EXPECT_EQ(SenseOf(r), c.sense);
        EXPECT_EQ(drive.CommitCount(), 0);
        EXPECT_EQ(drive.RefusedCommitCount(), 1);
        // The whole flash is compared with the copy taken before staging.
        EXPECT_EQ(drive.Flash(), factory);
        // A refused commit starts no busy time.
        EXPECT_EQ(drive.BusyPollsLeft(), 0);
        EXPECT_EQ(Exec(drive, TestUnitReadyBlock()).scsiStatus, 0) << "a refused commit leaves the drive ready";
        // What was staged stays staged: a commit naming the right count still programs it.
        EXPECT_EQ(drive.StagedBankCount(), c.staged);
        // With three staged banks this is 0xE3; mode 5 commits as well as mode 4.
        const std::uint8_t right = static_cast<std::uint8_t>(0xE0 + c.staged);
        EXPECT_EQ(Exec(drive, WriteFlashBlock(5, right, 128, 0), commitData.data(), 128, Out).scsiStatus, 0);
        EXPECT_EQ(drive.CommitCount(), 1);
        if (c.staged > 0) {
            // Only checked when something was staged, since a zero-bank commit leaves bank 0 as it
            // was.
            EXPECT_EQ(drive.Flash()[0][0x10], BankPattern(0)[0x10]);
        }
    }
}

// Writing bank 4 twice leaves one staged bank, so 0xE2 is refused and 0xE1 programs the second
// write's data.
TEST(DriveFlash, RewritingABankCountsItOnceAndKeepsTheLastData) {
    SimulatedDrive drive{DriveConfig{}};
    std::vector<std::uint8_t> first(0x100, 0x01), second(0x100, 0x02), commit(128, 0);
    Exec(drive, WriteFlashBlock(5, 4, 0x100, 0), first.data(), 0x100, Out);
    Exec(drive, WriteFlashBlock(5, 4, 0x100, 0), second.data(), 0x100, Out);
    EXPECT_EQ(drive.StagedBankCount(), 1);
    EXPECT_EQ(Exec(drive, WriteFlashBlock(4, 0xE2, 128, 0), commit.data(), 128, Out).scsiStatus, 2);
    EXPECT_EQ(Exec(drive, WriteFlashBlock(4, 0xE1, 128, 0), commit.data(), 128, Out).scsiStatus, 0);
    EXPECT_EQ(drive.Flash()[4][0xFF], 0x02);
}

// Each case is refused with status 2 before anything is staged: the wrong mode for bank data, a
// bank past 7, a bank byte that is neither a bank nor a commit, and a short data phase.
TEST(DriveFlash, BankWritesTheDriveRefuses) {
    struct Case {
        Block block;
        std::uint32_t sent;
        Triple sense;
    } cases[] = {
        {WriteFlashBlock(4, 0, 0x100, 0), 0x100, {5, 0x24, 0}},  // bank data goes with mode 5
        {WriteFlashBlock(5, 8, 0x100, 0), 0x100, {5, 0x24, 0}},  // no bank 8
        {WriteFlashBlock(5, 0xD8, 128, 0), 128, {5, 0x24, 0}},   // neither bank nor commit
        {WriteFlashBlock(5, 0, 0x100, 0), 0x80, {5, 0x1A, 0}},   // less data than announced
    };
    for (const Case& c : cases) {
        SimulatedDrive drive{DriveConfig{}};
        std::vector<std::uint8_t> data(0x100, 0x33);
        // Sends c.sent bytes, so the last case hands over 0x80 of the 0x100 announced.
        const Reply r = Exec(drive, c.block, data.data(), c.sent, Out);
        EXPECT_EQ(r.scsiStatus, 2);
        EXPECT_EQ(SenseOf(r), c.sense);
        EXPECT_EQ(drive.StagedBankCount(), 0);
        EXPECT_EQ(drive.BankWriteCount(), 0);
    }
}

// After a commit the drive answers busyPolls TEST UNIT READY commands with not ready, then ready;
// 0 means ready at once.
TEST(DriveFlash, BusyAfterAProgrammingCommitThenReady) {
    for (int busyPolls : {0, 1, 3, 40}) {
        DriveConfig config;
        config.busyPolls = busyPolls;
        SimulatedDrive drive(config);
        StageBanks(drive, 2, 0x1000);
        std::vector<std::uint8_t> commit(128, 0);
        // 0xE2 matches the two staged banks, so the commit programs them and starts the busy time.
        ASSERT_EQ(Exec(drive, WriteFlashBlock(4, 0xE2, 128, 7), commit.data(), 128, Out).scsiStatus, 0);
        std::uint8_t reply[256];
        for (int poll = 0; poll < busyPolls; ++poll) {
            const Reply r = Exec(drive, TestUnitReadyBlock());
            ASSERT_EQ(r.scsiStatus, 2) << "poll " << poll;
            EXPECT_EQ(SenseOf(r), (Triple{2, 0x04, 0x01}));
            // Other commands answer normally meanwhile, and do not use up the busy time.
            EXPECT_EQ(Exec(drive, ReadFlash38Block(0, 0), reply, 256, In).scsiStatus, 0);
            EXPECT_EQ(Exec(drive, RequestSenseBlock(), reply, 14, In).scsiStatus, 0);
        }
        // The TEST UNIT READY right after the last busy poll is ready, and the drive stays ready.
        EXPECT_EQ(Exec(drive, TestUnitReadyBlock()).scsiStatus, 0) << busyPolls;
        EXPECT_EQ(Exec(drive, TestUnitReadyBlock()).scsiStatus, 0);
    }
}

// An area fits when offset + length is at most 0x10000: 0xFF80 + 128 ends exactly at the bank's
// end and is taken, 0xFF81 + 128 = 0x10001 is refused, as is bank 8.
TEST(DriveFlash, WriteAreaWritesAtOnceWithinTheBank) {
    struct Case {
        std::uint8_t bank;
        std::uint16_t offset;
        std::uint8_t length;
        bool accepted;
    } cases[] = {
        {3, 0x140, 128, true}, {7, 0xFF80, 128, true}, {0, 0, 1, true},
        {8, 0x140, 128, false}, {3, 0xFF81, 128, false},
    };
    for (const Case& c : cases) {
        SimulatedDrive drive{DriveConfig{}};
        const auto factory = drive.Flash();
        std::vector<std::uint8_t> data(128, 0x6D);
        const Reply r = Exec(drive, WriteAreaBlock(c.bank, c.offset, c.length), data.data(), c.length, Out);
        EXPECT_EQ(r.scsiStatus, c.accepted ? 0 : 2);
        EXPECT_EQ(drive.AreaWriteCount(), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(r.transferred, c.length);
            const auto& bank = drive.Flash()[c.bank];
            EXPECT_EQ(bank[c.offset], 0x6D);
            // Checks the first and last byte of the area, then the bytes just outside it.
            EXPECT_EQ(bank[c.offset + c.length - 1u], 0x6D);
            if (c.offset > 0) {
                EXPECT_EQ(bank[c.offset - 1u], factory[c.bank][c.offset - 1u]);
            }
            // Guards the read of the byte after the area; for 0xFF80 + 128 that byte would lie
            // past the bank.
            if (c.offset + c.length < 0x10000) {
                EXPECT_EQ(bank[c.offset + c.length], factory[c.bank][c.offset + c.length]);
            }
        } else {
            EXPECT_EQ(SenseOf(r), (Triple{5, 0x24, 0}));
            EXPECT_EQ(drive.Flash(), factory);
        }
    }
}

// The area is bank 3 from 0x100 for 300 bytes, up to 0x22B; SetAreaContent takes a whole bank
// image and copies just that range into the flash.
TEST(DriveFlash, SetAreaContentCopiesOnlyTheArea) {
    DriveConfig config;
    config.areaBank = 3;
    config.areaStart = 0x100;
    config.areaLength = 300;
    SimulatedDrive drive(config);
    const auto factory = drive.Flash();
    const std::vector<std::uint8_t> image = BankPattern(3);
    drive.SetAreaContent(image.data());
    // The byte before and the byte after the area keep factory values, and the other seven banks
    // are unchanged.
    EXPECT_EQ(drive.Flash()[3][0x0FF], factory[3][0x0FF]);
    EXPECT_TRUE(std::equal(image.begin() + 0x100, image.begin() + 0x100 + 300, drive.Flash()[3].begin() + 0x100));
    EXPECT_EQ(drive.Flash()[3][0x100 + 300], factory[3][0x100 + 300]);
    for (int bank = 0; bank < 8; ++bank)
        if (bank != 3) {
            EXPECT_EQ(drive.Flash()[bank], factory[bank]);
        }
}

// The INQUIRY texts and vendor code a drive reports now.
std::string Reported(SimulatedDrive& drive) {
    // Bytes 8 to 35 of the reply are the 28 text bytes and bytes 38 and 39 the vendor code, joined
    // with a slash.
    std::uint8_t reply[96] = {};
    EXPECT_EQ(Exec(drive, InquiryBlock(96), reply, 96, In).scsiStatus, 0);
    return std::string(reinterpret_cast<char*>(reply + 8), 28) + "/" + std::string(reinterpret_cast<char*>(reply + 38), 2);
}

// 8 + 16 + 4 = 28 text characters, then "/" and the two-letter code, in the form Reported returns.
constexpr const char* OwnTexts = "ACME    OLDDRIVE        0.90/WQ";
constexpr const char* NewTexts = "HUZO    NEWDRIVE        2.00/NW";

// A firmware's bank 0 as a package carries it: plain bytes with an INQUIRY template (whose
// texts are NewTexts) at an odd place.
std::vector<std::uint8_t> FirmwareBankZero() {
    // The template fills 96 zeroed bytes from 0x321: five head bytes, the texts at offset 8 and
    // the code at offsets 38 and 39, the same places Reported reads.
    std::vector<std::uint8_t> bank = BankPattern(0);
    std::uint8_t* t = bank.data() + 0x321;
    std::memset(t, 0, 96);
    const std::uint8_t head[] = {0x05, 0x80, 0x00, 0x02, 0x5B};
    std::memcpy(t, head, sizeof head);
    std::memcpy(t + 8, NewTexts, 28);
    t[38] = 'N';
    t[39] = 'W';
    return bank;
}

// The identity OwnTexts describes; takesFlash decides whether the drive adopts the identity of
// flashed firmware.
DriveConfig OldDrive(bool takesFlash) {
    DriveConfig config;
    config.vendor = "ACME";
    config.product = "OLDDRIVE";
    config.revision = "0.90";
    config.code[0] = 'W';
    config.code[1] = 'Q';
    config.takesFlashIdentity = takesFlash;
    return config;
}

// A drive restarting into its new firmware (takesFlashIdentity) reports the identity of
// the template in the bank 0 that a commit programmed, once the commit has programmed it;
// a drive without the setting keeps its texts whatever it was flashed with.
TEST(DriveFlash, ARestartTakesUpTheIdentityOfTheFlashedFirmware) {
    struct Case {
        const char* name;
        bool takesFlash;
        std::vector<int> banks;   // staged, in order
        std::uint32_t length;     // of each bank write
        bool templateInBank0;
        std::uint8_t commitBank;  // 0xE0 + staged count programs them
        bool recorded;            // a profile's INQUIRY answer recorded
        const char* after;
    };
    // The texts change only after an accepted commit that programmed a bank 0 carrying the
    // template, and only when takesFlash is set; a recorded answer is then replaced too.
    const Case cases[] = {
        {"takes the flash", true, {0, 1, 2}, 0x10000, true, 0xE3, false, NewTexts},
        {"fixed texts", false, {0, 1, 2}, 0x10000, true, 0xE3, false, OwnTexts},
        {"a refused commit", true, {0, 1, 2}, 0x10000, true, 0xE2, false, OwnTexts},
        // Bank 0 still holds the drive's own firmware.
        {"bank 0 not written", true, {1, 2}, 0x10000, true, 0xE2, false, OwnTexts},
        // The new bytes end before the drive's own template, which stays where it was.
        {"bank 0 written short of its own template", true, {0}, 0x1000, false, 0xE1, false, OwnTexts},
        // No template at all: what it reported stays.
        {"a bank 0 without a template", true, {0}, 0x10000, false, 0xE1, false, OwnTexts},
        {"a recorded drive", true, {0}, 0x10000, true, 0xE1, true, NewTexts},
        {"a recorded drive, fixed", false, {0}, 0x10000, true, 0xE1, true, "RECORDED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDrive drive(OldDrive(c.takesFlash));
        // A recorded INQUIRY answer whose texts begin "RECORDED" takes the place of the drive's
        // own answer before any flashing.
        if (c.recorded) {
            RecordedAnswer answer;
            const Block inquiry = InquiryBlock(96);
            std::memcpy(answer.cdb, inquiry.data(), sizeof answer.cdb);
            answer.data.assign(96, 0);
            std::memcpy(answer.data.data() + 8, "RECORDED", 8);
            drive.AddRecordedAnswer(answer);
        }
        // Only a prefix as long as the expected text is compared.
        const std::string before = c.recorded ? std::string("RECORDED") : std::string(OwnTexts);
        // Before anything is staged the drive reports OwnTexts, or the recorded answer.
        EXPECT_EQ(Reported(drive).substr(0, before.size()), before);
        for (int bank : c.banks) {
            std::vector<std::uint8_t> data = bank == 0 && c.templateInBank0 ? FirmwareBankZero() : BankPattern(bank);
            const Block block = WriteFlashBlock(5, static_cast<std::uint8_t>(bank),
                                                static_cast<std::uint16_t>(c.length == 0x10000 ? 0xFFFF : c.length), 0);
            ASSERT_EQ(Exec(drive, block, data.data(), c.length, Out).scsiStatus, 0);
        }
        EXPECT_EQ(Reported(drive).substr(0, before.size()), before) << "staged banks change nothing";
        std::vector<std::uint8_t> commit(128, 0);
        // Its status is not checked, since one case expects 0xE2 to be refused with three banks
        // staged.
        Exec(drive, WriteFlashBlock(4, c.commitBank, 128, 0), commit.data(), 128, Out);
        const std::string after = c.after;
        EXPECT_EQ(Reported(drive).substr(0, after.size()), after);
    }
}

// A flash kept between runs (--drive state=FILE): the drive starts with the identity of
// the firmware the file holds when it takes up its flash's identity, with its given texts
// otherwise.
TEST(DriveFlash, AKeptFlashNamesTheDriveAtTheNextStart) {
    // The process id keeps the file apart from other test processes.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("huzo-state-" + std::to_string(::getpid()) + ".flash")).string();
    // Bank 0 of this drive is replaced by the firmware carrying NewTexts; the saved file carries
    // that flash to the drives loaded below.
    SimulatedDrive flashed(OldDrive(false));
    flashed.Flash()[0] = FirmwareBankZero();
    std::string error;
    ASSERT_TRUE(SaveDriveState(flashed, path, error)) << error;
    for (const bool takesFlash : {true, false}) {
        SimulatedDrive drive(OldDrive(takesFlash));
        ASSERT_TRUE(LoadDriveState(drive, path, error)) << error;
        // From the same file, the drive that takes its flash's identity reports NewTexts at once,
        // and the other keeps OwnTexts.
        EXPECT_EQ(Reported(drive), takesFlash ? NewTexts : OwnTexts);
    }
    std::filesystem::remove(path);
    SimulatedDrive fresh(OldDrive(true));
    // A missing state file loads without error and leaves the drive's own texts.
    ASSERT_TRUE(LoadDriveState(fresh, path, error)) << "no file yet";
    EXPECT_EQ(Reported(fresh), OwnTexts);
}

}  // namespace
}  // namespace huzo::sim
