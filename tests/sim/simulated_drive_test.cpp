// The simulated drive's answers to the standard commands, the capabilities page, the
// descriptor, the firmware image, sense handling and the trace.
#include "command_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace huzo::sim {
namespace {

using namespace test;

// ClassifyCommand must map each block template to its Operation and any other frame to Unknown;
// each case's name is then parsed back, Unknown included, so naming and parsing agree.
TEST(ClassifyCommand, RecognisesEveryTemplateAndNamesRoundTrip) {
    struct Case {
        Block block;
        Operation op;
    } cases[] = {
        {TestUnitReadyBlock(), Operation::TestUnitReady},
        {InquiryBlock(), Operation::Inquiry},
        {RequestSenseBlock(), Operation::RequestSense},
        {StopPlayScanBlock(), Operation::StopPlayScan},
        {StopUnitBlock(), Operation::StopUnit},
        {ModeSenseCapsBlock(), Operation::ModeSenseCaps},
        {GetEventStatusBlock(), Operation::GetEventStatus},
        {WriteFlashBlock(5, 2, 0xF000, 0), Operation::WriteFlash},
        {ReadFlash32Block(1, 0xE000), Operation::ReadFlash32},
        {ReadFlash38Block(1, 0xE000), Operation::ReadFlash38},
        {ReadAreaInfoBlock(), Operation::ReadAreaInfo},
        {WriteAreaBlock(3, 0x140, 128), Operation::WriteArea},
        {ReadImageBlock(), Operation::ReadImage},
        // Not ours: another page, a vendor frame without "HU", an unknown sub-command.
        {{0x5A, 0, 0x01, 0, 0, 0, 0, 1, 0}, Operation::Unknown},
        {{0x5A, 0, 0x38, 0x48, 0x56, 0xA0}, Operation::Unknown},
        {{0x5A, 0, 0x38, 0x48, 0x55, 0x10}, Operation::Unknown},
        {{0x28}, Operation::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyCommand(c.block.data()), c.op) << OperationName(c.op);
        Operation parsed = Operation::Unknown;
        ASSERT_TRUE(OperationFromName(OperationName(c.op), parsed));
        EXPECT_EQ(parsed, c.op);
    }
    Operation parsed = Operation::Unknown;
    // Name parsing ignores case but accepts only whole names, so a prefix such as ReadFlash is
    // refused.
    EXPECT_TRUE(OperationFromName("readflash38", parsed));
    EXPECT_EQ(parsed, Operation::ReadFlash38);
    EXPECT_FALSE(OperationFromName("ReadFlash", parsed));
}

TEST(SimulatedDrive, InquiryReportsIdentityBlankFilledAndTheVendorCode) {
    DriveConfig config;
    config.vendor = "HUZO";
    config.product = "MQT-0140A";
    config.revision = "1.2";
    config.code[0] = 'W';
    config.code[1] = 'M';
    SimulatedDrive drive(config);
    std::uint8_t reply[256];
    // The 0xEE fill makes any byte the drive did not write stand out.
    std::memset(reply, 0xEE, sizeof reply);
    const Reply r = Exec(drive, InquiryBlock(50), reply, 50, In);
    EXPECT_EQ(r.kind, Reply::Kind::Completed);
    EXPECT_EQ(r.scsiStatus, 0);
    EXPECT_EQ(r.transferred, 50u);
    // Byte 0 reports peripheral type 5, byte 1 sets the removable bit, and byte 4 is the
    // additional length, the held bytes minus 5.
    EXPECT_EQ(reply[0], 0x05);
    EXPECT_EQ(reply[1], 0x80);
    EXPECT_EQ(reply[2], 0x00);
    EXPECT_EQ(reply[3], 0x02);
    EXPECT_EQ(reply[4], 0x5B);  // 96 bytes held
    // Vendor, product and revision are blank-padded to 8, 16 and 4 bytes and follow each other
    // from byte 8, so the identity spans 28 bytes; the two code characters come at bytes 38 and
    // 39.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 8), 28), "HUZO    MQT-0140A       1.2 ");
    EXPECT_EQ(reply[38], 'W');
    EXPECT_EQ(reply[39], 'M');
    EXPECT_EQ(reply[50], 0xEE) << "nothing beyond the transfer";
}

// The transfer is the smallest of the bytes held, the allocation length in the block and the
// length asked for: 96, 255 and 256 give 96, and 96, 50 and 20 give 20.
TEST(SimulatedDrive, InquiryTransfersTheLeastOfHeldAllocatedAndAskedFor) {
    struct Case {
        int held;
        std::uint8_t allocation;
        std::uint32_t asked;
        std::uint32_t expected;
    } cases[] = {
        {96, 50, 50, 50}, {96, 50, 256, 50}, {96, 255, 256, 96},
        {36, 50, 50, 36},  // a short INQUIRY: bytes 38-39 never arrive
        {96, 50, 20, 20},
    };
    for (const Case& c : cases) {
        DriveConfig config;
        config.inquiryLength = c.held;
        SimulatedDrive drive(config);
        std::uint8_t reply[256] = {};
        const Reply r = Exec(drive, InquiryBlock(c.allocation), reply, c.asked, In);
        EXPECT_EQ(r.transferred, c.expected) << c.held << " " << int(c.allocation) << " " << c.asked;
        // Byte 4 carries held minus 5 whenever it is transferred; otherwise the zeroed buffer
        // keeps 0.
        EXPECT_EQ(reply[4], c.expected > 4 ? c.held - 5 : 0);
        // With 38 bytes or fewer moved, byte 38 is never written and stays zero.
        if (c.expected <= 38) {
            EXPECT_EQ(reply[38], 0) << "short INQUIRY leaves the code out";
        }
    }
}

// The page's bits follow the drive class: the DVD-read bit is in page byte 2, and the CD-R and
// DVD-R write bits are in page byte 3; a DVD-ROM drive sets no write bit at all.
TEST(SimulatedDrive, CapabilitiesPageFollowsTheDriveClass) {
    struct Case {
        DriveClass driveClass;
        bool dvdRead, cdrWrite, dvdrWrite;
    } cases[] = {
        {DriveClass::DvdRom, true, false, false},
        {DriveClass::Combo, true, true, false},
        {DriveClass::Writer, true, true, true},
        {DriveClass::CdRw, false, true, false},
    };
    for (const Case& c : cases) {
        DriveConfig config;
        config.driveClass = c.driveClass;
        SimulatedDrive drive(config);
        std::uint8_t reply[256] = {};
        const Reply r = Exec(drive, ModeSenseCapsBlock(), reply, 256, In);
        ASSERT_EQ(r.scsiStatus, 0);
        // 38 bytes are the 8-byte header and a 30-byte page; the block-descriptor length is zero,
        // so the page starts at byte 8.
        EXPECT_EQ(r.transferred, 38u);
        EXPECT_EQ(reply[6] | reply[7], 0) << "no block descriptors";
        EXPECT_EQ(reply[8], 0x2A);
        EXPECT_EQ((reply[10] & 0x08) != 0, c.dvdRead);
        EXPECT_EQ((reply[11] & 0x01) != 0, c.cdrWrite);
        EXPECT_EQ((reply[11] & 0x10) != 0, c.dvdrWrite);
        if (c.driveClass == DriveClass::DvdRom) {
            EXPECT_EQ(reply[11], 0);
        }
    }
    // capsPageCode replaces the code written as the page's first byte.
    DriveConfig odd;
    odd.capsPageCode = 0x0A;
    SimulatedDrive drive(odd);
    std::uint8_t reply[256] = {};
    Exec(drive, ModeSenseCapsBlock(), reply, 256, In);
    EXPECT_EQ(reply[8], 0x0A);
}

// The descriptor begins 0x55 0xDD, then gives the bank and the big-endian start and length: bank
// 7, 0x1234 as 12 34, 0x0180 as 01 80. Bytes 2 and 3 are copied from the reply and so are not
// checked.
TEST(SimulatedDrive, ParameterAreaDescriptorWithAndWithoutSignature) {
    DriveConfig config;
    config.areaBank = 7;
    config.areaStart = 0x1234;
    config.areaLength = 0x0180;
    SimulatedDrive drive(config);
    std::uint8_t reply[16] = {};
    Reply r = Exec(drive, ReadAreaInfoBlock(), reply, 16, In);
    EXPECT_EQ(r.transferred, 16u);
    const std::uint8_t expected[9] = {0x55, 0xDD, reply[2], reply[3], 7, 0x12, 0x34, 0x01, 0x80};
    EXPECT_EQ(0, std::memcmp(reply, expected, 9));

    // With areaReported cleared the command still completes with 16 bytes but without the
    // signature; the 0xAA fill means a signature could only have come from the drive.
    config.areaReported = false;
    SimulatedDrive silent(config);
    std::uint8_t other[16];
    std::memset(other, 0xAA, sizeof other);
    r = Exec(silent, ReadAreaInfoBlock(), other, 16, In);
    EXPECT_EQ(r.scsiStatus, 0);
    EXPECT_EQ(r.transferred, 16u);
    EXPECT_FALSE(other[0] == 0x55 && other[1] == 0xDD);
}

// Widens an ASCII string to little-endian UTF-16 by following each byte with a zero; no terminator
// is added.
std::vector<std::uint8_t> Utf16(const char* text) {
    std::vector<std::uint8_t> bytes;
    for (; *text; ++text) {
        bytes.push_back(static_cast<std::uint8_t>(*text));
        bytes.push_back(0);
    }
    return bytes;
}

// Gives the offset of needle's first occurrence in haystack, or -1 when it does not occur.
long Find(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle) {
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? -1 : static_cast<long>(it - haystack.begin());
}

// Each marker is either placed whole at its offset or left out. An 11-character marker is 22
// bytes, so at 0xFFE8 it ends at 0xFFFD, the image's last byte, while at 0xFFE9 it would run past
// the 0xFFFE-byte image and is absent.
TEST(SimulatedDrive, FirmwareImageHoldsTheConfiguredMarkerOnly) {
    struct Case {
        FirmwareMarker marker;
        std::uint32_t offset;
        long odd, design;
    } cases[] = {
        {FirmwareMarker::None, 0x8000, -1, -1},
        {FirmwareMarker::Odd, 0x8000, 0x8000, -1},
        {FirmwareMarker::Design, 0x1001, -1, 0x1001},
        {FirmwareMarker::Odd, 0xFFE8, 0xFFE8, -1},  // last byte at 0xFFFD
        {FirmwareMarker::Odd, 0xFFE9, -1, -1},      // its last byte would be 0xFFFE
    };
    for (const Case& c : cases) {
        DriveConfig config;
        config.firmware = c.marker;
        config.markerOffset = c.offset;
        SimulatedDrive drive(config);
        // Exactly the bytes read: a zero after them would complete a marker whose final
        // (zero) byte lies past the image.
        std::vector<std::uint8_t> image(0xFFFE, 0);
        const Reply r = Exec(drive, ReadImageBlock(0xFFFE), image.data(), 0xFFFE, In);
        EXPECT_EQ(r.transferred, 0xFFFEu);
        EXPECT_EQ(Find(image, Utf16("HUZOinc ODD")), c.odd);
        EXPECT_EQ(Find(image, Utf16("HUZOinc Design")), c.design);
    }
}

// The media class 4 sits in the low bits of byte 2; in byte 5, bit 0 follows the tray and bit 1
// stays clear, as there is no medium.
TEST(SimulatedDrive, EventStatusReportsTheTrayAndNoMedium) {
    for (bool open : {false, true}) {
        DriveConfig config;
        config.trayOpen = open;
        SimulatedDrive drive(config);
        std::uint8_t reply[8];
        std::memset(reply, 0xFF, sizeof reply);
        const Reply r = Exec(drive, GetEventStatusBlock(0x10, 8), reply, 8, In);
        EXPECT_EQ(r.scsiStatus, 0);
        EXPECT_EQ(r.transferred, 8u);
        EXPECT_EQ(reply[2] & 0x07, 0x04) << "media class";
        EXPECT_EQ(reply[5] & 0x01, open ? 1 : 0);
        EXPECT_EQ(reply[5] & 0x02, 0);
    }
    // START STOP UNIT with LoEj opens and closes the tray; the update's stop leaves it.
    SimulatedDrive drive{DriveConfig{}};
    std::uint8_t reply[8] = {};
    // StopUnitBlock(0x02) opens the tray and 0x03 closes it, while 0x00 leaves it as it is.
    Exec(drive, StopUnitBlock(0x00));
    EXPECT_FALSE(drive.TrayOpen());
    Exec(drive, StopUnitBlock(0x02));
    Exec(drive, GetEventStatusBlock(), reply, 8, In);
    EXPECT_EQ(reply[5] & 0x01, 1);
    Exec(drive, StopUnitBlock(0x03));
    EXPECT_FALSE(drive.TrayOpen());
    // Asynchronous notification is not supported.
    Block async = GetEventStatusBlock();
    // Clearing byte 1 drops the polled request, which the drive refuses with 5/0x24/0.
    async[1] = 0;
    EXPECT_EQ(SenseOf(Exec(drive, async, reply, 8, In)), (Triple{5, 0x24, 0}));
}

// With eventStatus off, the command is refused as an unknown operation code even though the tray
// is open, and nothing is transferred.
TEST(SimulatedDrive, DriveWithoutEventStatusRefusesItAsAnUnknownOperationCode) {
    DriveConfig config;
    config.eventStatus = false;
    config.trayOpen = true;
    SimulatedDrive drive(config);
    std::uint8_t reply[8] = {};
    const Reply r = Exec(drive, GetEventStatusBlock(0x10, 8), reply, 8, In);
    EXPECT_EQ(SenseOf(r), (Triple{5, 0x20, 0}));
    EXPECT_EQ(r.transferred, 0u);
    EXPECT_EQ(reply[5], 0) << "nothing delivered, not even the open tray";
    // The refusal is the pending sense; the next good command ends it.
    EXPECT_EQ(drive.PendingSense(), (std::array<std::uint8_t, 3>{5, 0x20, 0}));
    Exec(drive, InquiryBlock(), reply, 8, In);
    EXPECT_EQ(drive.PendingSense(), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

// Each refusal completes with status 2 (CHECK CONDITION) and fixed-format sense 0x70 with an
// additional length of 10. No data moves, and the same key, code and qualifier stay as the pending
// sense.
TEST(SimulatedDrive, RefusalsCarryFixedFormatSense) {
    struct Case {
        Block block;
        std::uint8_t direction;
        Triple sense;
    } cases[] = {
        {{0x28}, None, {5, 0x20, 0}},                              // READ(10): not here
        {{0x5A, 0, 0x01, 0, 0, 0, 0, 1, 0}, In, {5, 0x24, 0}},      // another mode page
        {{0x5A, 0, 0x38, 0x48, 0x55, 0x77}, In, {5, 0x24, 0}},      // unknown sub-command
        {ReadFlash38Block(8, 0), In, {5, 0x24, 0}},                 // no bank 8
        {ReadFlash38Block(0, 0xFF01), In, {5, 0x24, 0}},            // past the bank's end
        {ReadAreaInfoBlock(), Out, {5, 0x24, 0}},                   // data the wrong way
        {WriteAreaBlock(3, 0x140, 128), In, {5, 0x24, 0}},
        {WriteFlashBlock(5, 0, 0x100, 0), None, {5, 0x1A, 0}},      // no data for a bank
    };
    for (const Case& c : cases) {
        SimulatedDrive drive{DriveConfig{}};
        std::uint8_t buffer[256] = {};
        const Reply r = Exec(drive, c.block, buffer, 256, c.direction);
        EXPECT_EQ(r.kind, Reply::Kind::Completed);
        EXPECT_EQ(r.scsiStatus, 2);
        ASSERT_TRUE(r.hasSense);
        EXPECT_EQ(r.sense[0], 0x70);
        EXPECT_EQ(r.sense[7], 10);
        EXPECT_EQ(SenseOf(r), c.sense);
        EXPECT_EQ(r.transferred, 0u);
        EXPECT_EQ(drive.PendingSense(), c.sense);
    }
    SimulatedDrive drive{DriveConfig{}};
    std::uint8_t ok[256] = {};
    // Bank 7 is the last bank, and 0xFF00 plus 256 bytes ends exactly at its end, so this read is
    // accepted where bank 8 and offset 0xFF01 are not.
    EXPECT_EQ(Exec(drive, ReadFlash38Block(7, 0xFF00), ok, 256, In).scsiStatus, 0) << "last 256 bytes";
    // Without a data phase a command moves nothing and is not refused for it.
    std::memset(ok, 0xEE, sizeof ok);
    // With direction None the drive completes without touching the buffer, so the 0xEE fill
    // remains.
    const Reply none = Exec(drive, InquiryBlock(), ok, 256, None);
    EXPECT_EQ(none.scsiStatus, 0);
    EXPECT_EQ(none.transferred, 0u);
    EXPECT_EQ(ok[0], 0xEE);
    // A zero-length write-flash block with no data phase stages an empty bank, unlike the
    // 0x100-byte one, which is refused with 5/0x1A/0.
    EXPECT_EQ(Exec(drive, WriteFlashBlock(5, 2, 0, 0), nullptr, 0, None).scsiStatus, 0) << "an empty bank";
    EXPECT_EQ(drive.StagedBankCount(), 1);
}

// The refused READ(10) leaves key 5 at byte 2 and code 0x20 at byte 12 of the sense data;
// RequestSense completes GOOD and clears it, so the next one reports no sense.
TEST(SimulatedDrive, RequestSenseReportsThePendingSenseOnce) {
    SimulatedDrive drive{DriveConfig{}};
    std::uint8_t sense[14];
    Exec(drive, {0x28});
    std::memset(sense, 0xEE, sizeof sense);
    Reply r = Exec(drive, RequestSenseBlock(14), sense, 14, In);
    EXPECT_EQ(r.scsiStatus, 0);
    EXPECT_EQ(r.transferred, 14u);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 5);
    EXPECT_EQ(sense[12], 0x20);
    EXPECT_EQ(sense[13], 0);
    // Reported once, then gone.
    Exec(drive, RequestSenseBlock(14), sense, 14, In);
    EXPECT_EQ(sense[2], 0);
    EXPECT_EQ(sense[12], 0);
    // A command that completes GOOD also ends the sense of the one before it.
    Exec(drive, {0x28});
    Exec(drive, TestUnitReadyBlock());
    Exec(drive, RequestSenseBlock(14), sense, 14, In);
    EXPECT_EQ(sense[2], 0);
}

// With reportNoMedium, TEST UNIT READY fails with key 2 and code 0x3A, and the qualifier tells a
// closed tray (1) from an open one (2).
TEST(SimulatedDrive, DriveWithoutDiscAnswersMediumNotPresent) {
    DriveConfig config;
    config.reportNoMedium = true;
    SimulatedDrive drive(config);
    EXPECT_EQ(SenseOf(Exec(drive, TestUnitReadyBlock())), (Triple{2, 0x3A, 0x01}));
    drive.SetTrayOpen(true);
    EXPECT_EQ(SenseOf(Exec(drive, TestUnitReadyBlock())), (Triple{2, 0x3A, 0x02}));
    SimulatedDrive plain{DriveConfig{}};
    EXPECT_EQ(Exec(plain, TestUnitReadyBlock()).scsiStatus, 0);
    EXPECT_EQ(Exec(plain, StopPlayScanBlock()).scsiStatus, 0);
}

// Each trace line is the command block padded to 12 bytes as 24 hex digits, then the direction and
// the length; TEST UNIT READY therefore shows as all zeros with none 0.
TEST(SimulatedDrive, TraceKeepsEveryCommandAsText) {
    SimulatedDrive drive{DriveConfig{}};
    std::uint8_t buffer[256] = {};
    Exec(drive, TestUnitReadyBlock());
    Exec(drive, ReadFlash38Block(1, 0xE000), buffer, 256, In);
    Exec(drive, WriteAreaBlock(3, 0x140, 128), buffer, 128, Out);
    Exec(drive, {0x28});
    ASSERT_EQ(drive.Trace().size(), 4u);
    EXPECT_EQ(drive.TraceText(0), "000000000000000000000000 none 0");
    EXPECT_EQ(drive.TraceText(1), "5a0038485511e00000010000 in 256");
    EXPECT_EQ(drive.TraceText(2), "5a00384855a2000301400080 out 128");
    // Called without an index, TraceText joins every line and ends each with a newline.
    EXPECT_EQ(drive.TraceText(), drive.TraceText(0) + "\n" + drive.TraceText(1) + "\n" +
                                     drive.TraceText(2) + "\n" + drive.TraceText(3) + "\n");
    // Occurrences counts commands by their classification, so the READ(10) counts under Unknown.
    EXPECT_EQ(drive.Occurrences(Operation::Unknown), 1);
    EXPECT_EQ(drive.Occurrences(Operation::ReadFlash38), 1);
    // A direction value outside the named ones is printed as its number.
    TraceEntry odd{};
    odd.direction = 24;
    odd.length = 7;
    EXPECT_EQ(TraceLine(odd), "000000000000000000000000 24 7");
}

}  // namespace
}  // namespace huzo::sim
