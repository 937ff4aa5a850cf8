// The vendor-code match: INQUIRY bytes 38 and 39 against the firmware's code.
#include "drive/vendor_code.h"
#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"

#include <gtest/gtest.h>

namespace huzo {
namespace {

struct VendorCodeCase {
    const char* name;
    char drive[2];
    std::uint8_t image[2];
    int inquiryLength;  // how much of its INQUIRY data the drive returns
    bool failInquiry;
    bool match;
};

class VendorCode : public ::testing::TestWithParam<VendorCodeCase> {};

TEST_P(VendorCode, Matches) {
    const VendorCodeCase& c = GetParam();
    sim::SimPlatform platform;
    sim::DriveConfig config;
    config.code[0] = c.drive[0];
    config.code[1] = c.drive[1];
    config.inquiryLength = c.inquiryLength;
    sim::SimulatedDrive drive(config);
    platform.AddDrive(drive);
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs, platform.DeviceCallHook());
    if (c.failInquiry) {
        sim::Fault fault;
        fault.op = sim::Operation::Inquiry;
        fault.status = 2;
        fault.hasSense = true;
        fault.senseKey = 5;
        fault.asc = 0x24;
        drive.AddFault(fault);
    }
    const int before = drive.Occurrences(sim::Operation::Inquiry);
    EXPECT_EQ(CheckVendorCode(atapi, c.image), c.match);
    EXPECT_EQ(CheckVendorCode(atapi, c.image), c.match);
    // Nothing is cached: each call asks the drive.
    EXPECT_EQ(drive.Occurrences(sim::Operation::Inquiry) - before, 2);
    EXPECT_TRUE(dialogs.messages.empty());
}

const VendorCodeCase Cases[] = {
    {"Same", {'B', 'A'}, {'B', 'A'}, 96, false, true},
    {"OtherOrder", {'A', 'B'}, {'B', 'A'}, 96, false, false},
    {"ShortReplyComparesZeros", {'B', 'A'}, {'B', 'A'}, 36, false, false},
    {"ShortReplyAgainstZeroCode", {'B', 'A'}, {0, 0}, 36, false, true},
    // A failed INQUIRY never matches, not even a firmware whose code is two zero bytes.
    {"FailedInquiryAgainstZeroCode", {'\0', '\0'}, {0, 0}, 96, true, false},
    {"ZeroCodeDriveAnswering", {'\0', '\0'}, {0, 0}, 96, false, true},
};
INSTANTIATE_TEST_SUITE_P(Codes, VendorCode, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace huzo
