// The ASPI back end and the ASPI scan on the simulated layer: the request record as filled
// for every command, statuses, the time-out with its one abort, the events, the scan order.
#include "drive/tatapi.h"
#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"

#include <gtest/gtest.h>

#include <cstring>

namespace huzo {
namespace {

sim::SimPlatformOptions OlderFamily() {
    sim::SimPlatformOptions options;
    options.ntFamily = false;
    return options;
}

sim::DriveConfig Drive(const char* product = "MQT-0140A") {
    sim::DriveConfig config;
    config.product = product;
    return config;
}

class AspiBackEnd : public ::testing::Test {
protected:
    AspiBackEnd() : platform(OlderFamily()), drive(Drive()) {
        platform.AddDrive(drive);
        atapi = std::make_unique<TAtapi>(platform, dialogs);
        drive.ClearTrace();
    }
    sim::SimPlatform platform;
    sim::SimulatedDrive drive;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<TAtapi> atapi;
};

TEST_F(AspiBackEnd, FillsTheRecordForEveryCommand) {
    ASSERT_FALSE(atapi->IsNT);
    ASSERT_NE(atapi->RequestRecord, nullptr);
    const int eventsBefore = platform.EventsCreated();
    std::uint8_t buffer[256];
    EXPECT_EQ(atapi->ReadFlash38(buffer, 1, 0xE000), 1);
    const SrbExecScsiCmd& srb = *atapi->RequestRecord;
    EXPECT_EQ(srb.SRB_Cmd, 2);
    EXPECT_EQ(srb.SRB_Status, 1);
    EXPECT_EQ(srb.SRB_HaId, 0);
    EXPECT_EQ(srb.SRB_Flags, 0x48);
    EXPECT_EQ(srb.SRB_Target, 0);
    EXPECT_EQ(srb.SRB_Lun, 0);
    EXPECT_EQ(srb.SRB_BufLen, 256u);
    // Packed fields are copied out before comparing (no references into the record).
    const std::uint8_t* bufPointer = srb.SRB_BufPointer;
    const void* postProc = srb.SRB_PostProc;
    EXPECT_EQ(bufPointer, buffer);
    EXPECT_EQ(srb.SRB_SenseLen, 14);
    EXPECT_EQ(srb.SRB_CDBLen, 12);
    EXPECT_NE(postProc, nullptr);
    const std::uint8_t cdb[12] = {0x5A, 0, 0x38, 0x48, 0x55, 0x11, 0xE0, 0x00, 0x00, 0x01, 0, 0};
    EXPECT_EQ(0, std::memcmp(srb.CDBByte, cdb, 12));

    atapi->WriteFlash(buffer, 5, 0, 128, 0);
    EXPECT_EQ(atapi->RequestRecord->SRB_Flags, 0x50);
    atapi->TestUnitReady();
    EXPECT_EQ(atapi->RequestRecord->SRB_Flags, 0x40);
    EXPECT_EQ(atapi->RequestRecord->SRB_BufLen, 0u);
    // One event per command, each closed before the command returned.
    EXPECT_EQ(platform.EventsCreated() - eventsBefore, 3);
    EXPECT_EQ(platform.EventsOpen(), 0);
}

TEST_F(AspiBackEnd, StatusAndSenseComeFromTheRecordAndTheSenseAreaIsNotCleared) {
    sim::Fault check;
    check.op = sim::Operation::TestUnitReady;
    check.occurrence = 1;
    check.status = 4;
    check.hasSense = true;
    check.senseKey = 0x25;
    check.asc = 0x1A;
    check.ascq = 0x03;
    drive.AddFault(check);
    EXPECT_EQ(atapi->TestUnitReady(), 4);
    EXPECT_EQ(atapi->LastTargetStatus(), 2);
    SenseTriple sense = atapi->LastSense();
    EXPECT_EQ(sense.key, 0x25);
    EXPECT_EQ(sense.asc, 0x1A);
    EXPECT_EQ(sense.ascq, 0x03);
    // A good command leaves the sense area as it was.
    drive.AddFault([] { sim::Fault f; f.op = sim::Operation::TestUnitReady; f.occurrence = 2; f.status = 1; return f; }());
    EXPECT_EQ(atapi->TestUnitReady(), 1);
    sense = atapi->LastSense();
    EXPECT_EQ(sense.key, 0x25);
    EXPECT_EQ(sense.asc, 0x1A);
}

TEST_F(AspiBackEnd, ACommandThatNeverCompletesReturnsFourAfterThirtySecondsWithOneAbort) {
    sim::Fault hang;
    hang.op = sim::Operation::Inquiry;
    hang.hang = true;
    drive.AddFault(hang);
    std::uint8_t buffer[50];
    const std::uint64_t before = platform.ElapsedMs();
    EXPECT_EQ(atapi->Inquiry(buffer), 4);
    EXPECT_EQ(platform.ElapsedMs() - before, 30000u);
    EXPECT_EQ(platform.Waits(), (std::vector<std::uint32_t>{30000}));
    EXPECT_EQ(platform.Aspi().AbortCount(), 1);
    EXPECT_EQ(platform.Aspi().LastAborted(), atapi->RequestRecord);
    EXPECT_EQ(platform.EventsOpen(), 0);
    // The next command reuses the record at once.
    EXPECT_EQ(atapi->TestUnitReady(), 1);
    EXPECT_EQ(platform.Aspi().AbortCount(), 1);
}

TEST_F(AspiBackEnd, ADeferredCompletionIsWaitedForAndAnImmediateOneIsNot) {
    EXPECT_EQ(atapi->TestUnitReady(), 1);
    EXPECT_TRUE(platform.Waits().empty());
    platform.SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
    EXPECT_EQ(atapi->TestUnitReady(), 1);
    EXPECT_EQ(platform.Waits().size(), 1u);
    EXPECT_EQ(platform.Aspi().AbortCount(), 0);
}

TEST_F(AspiBackEnd, NoEventMeansNothingIsSent) {
    platform.SetCreateEventFails(true);
    EXPECT_EQ(atapi->TestUnitReady(), 4);
    EXPECT_TRUE(drive.Trace().empty());
}

TEST_F(AspiBackEnd, AFailedWaitAbortsToo) {
    platform.SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
    platform.SetWaitFails(true);
    EXPECT_EQ(atapi->TestUnitReady(), 4);
    EXPECT_EQ(platform.Aspi().AbortCount(), 1);
}

TEST(AspiScan, MissingLayerShowsOneMessageAndLeavesTheTableEmpty) {
    sim::SimPlatform platform(OlderFamily());
    sim::SimulatedDrive drive(Drive());
    platform.AddDrive(drive);
    platform.SetAspiMissing(true);
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs);
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"WNASPI32.DLL not found"}));
    EXPECT_EQ(atapi.DriveCount, 0);
    EXPECT_EQ(atapi.RequestRecord, nullptr);
    EXPECT_EQ(atapi.SendASPI32Command, nullptr);
    EXPECT_EQ(platform.LibraryRequests(), (std::vector<std::string>{"C:\\WINDOWS\\SYSTEM\\WNASPI32.DLL"}));
    // Commands fail without reaching anything.
    EXPECT_EQ(atapi.TestUnitReady(), 4);
    EXPECT_TRUE(drive.Trace().empty());
}

TEST(AspiScan, ALayerWithoutItsEntryPointsIsTreatedAsMissing) {
    sim::SimPlatform platform(OlderFamily());
    platform.SetMissingEntryPoint("SendASPI32Command");
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs);
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"WNASPI32.DLL not found"}));
    EXPECT_EQ(platform.LoadedLibraries(), 0);
}

TEST(AspiScan, OrdersByAdapterTargetLunAndSkipsOtherDevices) {
    sim::SimPlatform platform(OlderFamily());
    sim::SimulatedDrive first(Drive("FIRST")), second(Drive("SECOND"));
    platform.AddDrive(first);
    platform.AddDrive(second);
    platform.SetAspiAddress(0, 1, 0, 0);  // adapter 1, target 0
    platform.SetAspiAddress(1, 0, 1, 0);  // adapter 0, target 1
    platform.AddAspiDevice(0, 0, 0, 0);   // a disk
    platform.SetAdapterCount(2);
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs);
    ASSERT_EQ(atapi.DriveCount, 2);
    EXPECT_EQ(std::string(atapi.DriveTable[0].Identification).substr(8, 6), "SECOND");
    EXPECT_EQ(atapi.DriveTable[0].Adapter, 0);
    EXPECT_EQ(atapi.DriveTable[0].Target, 1);
    EXPECT_EQ(atapi.DriveTable[1].Adapter, 1);
    EXPECT_EQ(atapi.DriveTable[1].Target, 0);
    EXPECT_EQ(atapi.DriveTable[0].Handle, 0);
    // Each entry names its address, adapter:target:lun in decimal.
    EXPECT_STREQ(atapi.DriveTable[0].DevicePath, "0:1:0");
    EXPECT_STREQ(atapi.DriveTable[1].DevicePath, "1:0:0");
    // Entry 0 is current: only adapter, target and lun matter.
    EXPECT_EQ(atapi.CurrentAdapter, 0);
    EXPECT_EQ(atapi.CurrentTarget, 1);
    // Every address of both adapters was asked: 2 x 8 x 8.
    EXPECT_EQ(platform.Aspi().DeviceTypeCount(), 128);
}

TEST(AspiScan, NoAdapterSendsNoRequest) {
    sim::SimPlatform platform(OlderFamily());
    platform.SetAdapterCount(0);
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs);
    EXPECT_EQ(atapi.DriveCount, 0);
    EXPECT_EQ(platform.Aspi().DeviceTypeCount(), 0);
}

TEST(AspiScan, StopsWhenTheTwentyPlacesAreFull) {
    sim::SimPlatform platform(OlderFamily());
    std::vector<std::unique_ptr<sim::SimulatedDrive>> drives;
    for (int i = 0; i < 24; ++i) {
        drives.push_back(std::make_unique<sim::SimulatedDrive>(Drive()));
        platform.AddDrive(*drives.back());
        platform.SetAspiAddress(i, 0, static_cast<std::uint8_t>(i / 8), static_cast<std::uint8_t>(i % 8));
    }
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs);
    EXPECT_EQ(atapi.DriveCount, DriveTableSize);
    EXPECT_EQ(drives[19]->Occurrences(sim::Operation::Inquiry), 1);
    EXPECT_EQ(drives[20]->Occurrences(sim::Operation::Inquiry), 0);
    EXPECT_EQ(atapi.DriveTable[19].Lun, 3);
    EXPECT_STREQ(atapi.DriveTable[19].DevicePath, "0:2:3");
}

TEST(AspiScan, IdentificationIsTheWholeTwentyFourCharacters) {
    sim::SimPlatform platform(OlderFamily());
    sim::SimulatedDrive drive(Drive());
    platform.AddDrive(drive);
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs);
    EXPECT_STREQ(atapi.DriveTable[0].Identification, "HUZO    MQT-0140A       ");
    EXPECT_STREQ(atapi.DriveTable[0].Revision, "1.00");
}

}  // namespace
}  // namespace huzo
