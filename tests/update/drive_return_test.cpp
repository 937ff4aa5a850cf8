// A drive that leaves the bus right after the commit: the completion wait looks for it
// within its 120 seconds and takes back only a drive with the same vendor, product and
// vendor code at the same place (elsewhere: the only such drive), held and its polling
// paused as the first was, and the read-back verifies it. When none comes back, the log
// keeps its failure lines, the person is told once that the firmware was written and could
// not be checked, and the update ends with its own status.
#include "app/exit_status.h"

#include "update_bench.h"

#include <cerrno>

namespace huzo::test {
namespace {

constexpr const char* Place = "/sys/devices/pci0000:00/0000:00:05.0/virtio1";
constexpr const char* OtherPlace = "/sys/devices/platform/dummy_hcd.0/usb1/1-1/1-1:1.0";

// What arrives after the drive has left.
enum class Arrival {
    None,          // nothing
    OtherProduct,  // another product at the same place
    OtherCode,     // the same vendor and product with another vendor code
    OtherPlace,    // the same model attached elsewhere
    TwoFitting,    // two drives of the same model at the same place: which one is ours?
};

struct ReturnCase {
    const char* name;
    bool nt;
    std::int64_t returnAfterMs;  // -1: the drive itself does not come back
    Arrival arrival;
    bool verified;
};

int Count(const std::vector<std::string>& texts, const std::string& part) {
    int count = 0;
    for (const std::string& text : texts) count += text.find(part) != std::string::npos ? 1 : 0;
    return count;
}

std::vector<std::string> BoxTexts(const ui::ScriptedDialogs& dialogs) {
    std::vector<std::string> texts;
    for (const auto& box : dialogs.boxes) texts.push_back(box.text);
    return texts;
}

class DriveReturnCase : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(DriveReturnCase, TakenBackOnlyWhenItIsTheSameDriveAtTheSamePlace) {
    const ReturnCase& c = GetParam();
    UpdateBench bench(c.nt);
    sim::DriveConfig leaving = bench.FittingDrive();
    leaving.leavesAfterCommit = true;
    leaving.returnAfterMs = c.returnAfterMs;
    sim::SimulatedDrive& drive = bench.AddDrive(leaving);
    bench.platform.SetDriveAttachment(0, Place);

    std::vector<sim::DriveConfig> arrivals;
    sim::DriveConfig other = bench.FittingDrive();
    switch (c.arrival) {
    case Arrival::None: break;
    case Arrival::OtherProduct: other.product = "MQT-0999Z"; arrivals.push_back(other); break;
    case Arrival::OtherCode: other.code[0] ^= 0x01; arrivals.push_back(other); break;
    case Arrival::OtherPlace: arrivals.push_back(other); break;
    case Arrival::TwoFitting: arrivals.push_back(other); arrivals.push_back(other); break;
    }
    for (const sim::DriveConfig& config : arrivals) {
        bench.AddDrive(config);
        const int index = bench.platform.DriveCount() - 1;
        bench.platform.SetArrival(index, 0, 5000);
        bench.platform.SetDriveAttachment(index, c.arrival == Arrival::OtherPlace ? OtherPlace : Place);
    }
    bench.platform.SetErrorText(ENODEV, "No such device");
    bench.StartUp();
    ASSERT_EQ(bench.atapi->DriveCount, 1) << "only the leaving drive is there at start-up";
    const std::string before = bench.atapi->DriveTable[0].DevicePath;
    const std::uint64_t startMs = bench.platform.ElapsedMs();
    bench.PressStart();

    EXPECT_EQ(drive.CommitCount(), 1);
    const std::vector<std::string> log = bench.UpdateLog();
    const std::vector<std::string> boxes = BoxTexts(bench.dialogs);
    // The system error of the gone node (device back end only; ASPI shows none): once.
    EXPECT_EQ(Count(bench.dialogs.messages, "No such device"), c.nt ? 1 : 0);
    EXPECT_FALSE(bench.platform.DriveHeld()) << "everything given back at the end";
    EXPECT_FALSE(bench.platform.PollingPaused());
    EXPECT_EQ(bench.platform.BadCloses(), 0);
    const DeviceEntry& entry = bench.atapi->DriveTable[0];

    if (c.verified) {
        EXPECT_EQ(log, (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"}));
        EXPECT_EQ(bench.form->StartStatus(), ExitVerified);
        EXPECT_EQ(bench.FlashSum(0), bench.Header().Checksum);
        EXPECT_EQ(Count(boxes, NotVerifiedText), 0);
        // Verified through its new node (or address); the old handle was closed, the new
        // one is the table's.
        const std::string after = entry.DevicePath;
        EXPECT_NE(after, before);
        EXPECT_EQ(after, c.nt ? bench.platform.DevicePathOf(0) : std::string("0:1:0"));
        if (c.nt) {
            EXPECT_EQ(bench.platform.DriveForHandle(entry.Handle), &drive);
            EXPECT_EQ(bench.platform.OpenHandles(), 1);
            // The old node given back, the new one held and its polling paused before the
            // read-back, and given back at the end.
            std::vector<std::string> kinds;
            for (const auto& event : bench.platform.DriveEvents()) kinds.push_back(event.kind + " " + event.text);
            EXPECT_EQ(kinds, (std::vector<std::string>{
                                 "hold drive " + before, "pause polling " + before, "resume polling " + before,
                                 "release drive " + before, "hold drive " + after, "pause polling " + after,
                                 "resume polling " + after, "release drive " + after}));
            const auto& events = bench.platform.DriveEvents();
            ASSERT_EQ(events.size(), 8u);
            // Every read of the read-back came after the new node was held.
            int readBack = 0;
            for (int i = 0; i < bench.Header().BankCount; ++i) readBack += (bench.Header().BankSize[i] + 255) / 256;
            const std::vector<std::string> ops = bench.Operations(0);
            int readsAfterHold = 0;
            for (std::size_t k = events[4].commands; k < ops.size(); ++k)
                readsAfterHold += ops[k] == "ReadFlash38" || ops[k] == "ReadFlash32" ? 1 : 0;
            EXPECT_EQ(readsAfterHold, readBack);
        }
        // Back within the wait's limit: the whole update took less than it.
        EXPECT_LT(bench.platform.ElapsedMs() - startMs, 120000u);
    } else {
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[log.size() - 3].rfind("Time Out Status:", 0), 0u) << log[log.size() - 3];
        EXPECT_EQ(log[log.size() - 2], "Err:Flash error,time out 120 Sec");
        EXPECT_EQ(log.back(), "Err:Flash Fail!!");
        EXPECT_EQ(bench.form->StartStatus(), ExitWrittenNotVerified);
        // Told once, in a box; the log keeps only its own lines.
        EXPECT_EQ(Count(boxes, NotVerifiedText), 1);
        EXPECT_EQ(Count(boxes, "huzoflash --backup FILE"), 1);
        EXPECT_EQ(Count(log, "not verified"), 0);
        EXPECT_EQ(std::string(entry.DevicePath), before) << "nothing taken";
        // Nothing that arrived was held or written to.
        for (const auto& event : bench.platform.DriveEvents())
            EXPECT_EQ(event.text, before) << event.kind;
        for (std::size_t d = 1; d < bench.drives.size(); ++d) {
            EXPECT_EQ(bench.drives[d]->BankWriteCount(), 0);
            EXPECT_EQ(bench.drives[d]->CommitCount(), 0);
        }
        EXPECT_GT(bench.platform.ElapsedMs() - startMs, 120000u);
    }
    EXPECT_TRUE(bench.ControlsIdle());
}

const ReturnCase ReturnCases[] = {
    {"ComesBackNt", true, 5000, Arrival::None, true},
    {"ComesBackAspi", false, 5000, Arrival::None, true},
    {"NeverComesBackNt", true, -1, Arrival::None, false},
    {"NeverComesBackAspi", false, -1, Arrival::None, false},
    {"OtherProductNt", true, -1, Arrival::OtherProduct, false},
    {"OtherProductAspi", false, -1, Arrival::OtherProduct, false},
    {"OtherVendorCodeNt", true, -1, Arrival::OtherCode, false},
    {"OtherVendorCodeAspi", false, -1, Arrival::OtherCode, false},
    {"OtherPlaceNt", true, -1, Arrival::OtherPlace, false},
    {"TwoFittingNt", true, -1, Arrival::TwoFitting, false},
    {"TwoFittingAspi", false, -1, Arrival::TwoFitting, false},
    // Back after more than the wait: too late.
    {"BackTooLateNt", true, 125000, Arrival::None, false},
};
INSTANTIATE_TEST_SUITE_P(Returns, DriveReturnCase, ::testing::ValuesIn(ReturnCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace huzo::test
