// The ASPI back end and the ASPI scan on the simulated layer: the request record as filled
// for every command, statuses, the time-out with its one abort, the events, the scan order.
#include "drive/tatapi.h"
#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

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
    // The layer is given a buffer of the request's own; the reply reaches the caller's
    // once the request has completed.
    EXPECT_NE(bufPointer, buffer);
    EXPECT_NE(bufPointer, nullptr);
    EXPECT_EQ(0, std::memcmp(buffer, bufPointer, 256));
    EXPECT_EQ(0, std::memcmp(buffer, drive.Flash()[1].data() + 0xE000, 256));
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
    // Waited for in slices of at most AliveWaitSliceMs, 30000 ms in all, with a message
    // pass that leaves the input queued between two slices.
    std::uint64_t waited = 0;
    for (std::uint32_t ms : platform.Waits()) {
        EXPECT_GE(ms, 1u);
        EXPECT_LE(ms, AliveWaitSliceMs);
        waited += ms;
    }
    EXPECT_EQ(waited, 30000u);
    EXPECT_EQ(platform.Waits().size(), 30000u / AliveWaitSliceMs);
    EXPECT_EQ(platform.Pump().ExceptInputPasses(), static_cast<int>(platform.Waits().size()) - 1);
    EXPECT_EQ(platform.Pump().ProcessPasses(), 0);
    EXPECT_EQ(platform.Aspi().AbortCount(), 1);
    EXPECT_EQ(platform.Aspi().LastAborted(), atapi->RequestRecord);
    EXPECT_EQ(platform.EventsOpen(), 0);
    // The next command reuses the record at once.
    EXPECT_EQ(atapi->TestUnitReady(), 1);
    EXPECT_EQ(platform.Aspi().AbortCount(), 1);
}

TEST_F(AspiBackEnd, ARecordTheLayerKeepsAfterTheAbortIsNeverUsedAgain) {
    platform.Aspi().SetAbortLeavesPending(true);
    sim::Fault hang;
    hang.op = sim::Operation::Inquiry;
    hang.hang = true;
    drive.AddFault(hang);
    SrbExecScsiCmd* const kept = atapi->RequestRecord;
    std::uint8_t buffer[50];
    EXPECT_EQ(atapi->Inquiry(buffer), 4);
    EXPECT_TRUE(atapi->LastCommandUnanswered());
    EXPECT_EQ(platform.Aspi().AbortCount(), 1);
    EXPECT_EQ(platform.Aspi().LastAborted(), kept);
    ASSERT_EQ(kept->SRB_Status, SS_PENDING);
    // The next command goes out in a fresh record; the kept one is not touched.
    ASSERT_NE(atapi->RequestRecord, nullptr);
    EXPECT_NE(atapi->RequestRecord, kept);
    std::uint8_t before[sizeof(SrbExecScsiCmd)];
    std::memcpy(before, kept, sizeof before);
    EXPECT_EQ(atapi->TestUnitReady(), 1);
    EXPECT_FALSE(atapi->LastCommandUnanswered());
    EXPECT_EQ(0, std::memcmp(before, kept, sizeof before));
    // The layer may still finish the kept record; it is still there to write (not freed),
    // and what it writes reaches no later command.
    ASSERT_TRUE(platform.Aspi().FinishHungRequest(6));
    EXPECT_EQ(kept->SRB_Status, SS_COMP);
    EXPECT_EQ(atapi->LastSense().key, 0);
    EXPECT_EQ(atapi->TestUnitReady(), 1);
}

// A request the layer keeps after its abort and finishes later, when the next command
// arrives: it writes only the buffer it was given (the request's own, not the caller's),
// signals only its own event (still open, so no later command is woken by it), and that
// event is closed only once the layer is gone.
TEST_F(AspiBackEnd, ARequestFinishedLateWritesOnlyItsOwnBufferAndSignalsOnlyItsOwnEvent) {
    platform.SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
    platform.Aspi().SetLateCompletion(true);
    sim::Fault hang;
    hang.op = sim::Operation::Inquiry;
    hang.hang = true;
    drive.AddFault(hang);
    std::uint8_t caller[50];
    std::memset(caller, 0x11, sizeof caller);
    SrbExecScsiCmd* const kept = atapi->RequestRecord;
    EXPECT_EQ(atapi->Inquiry(caller), 4);
    ASSERT_EQ(kept->SRB_Status, SS_PENDING);
    EXPECT_EQ(platform.EventsOpen(), 1) << "the kept request's event stays with it";

    EXPECT_EQ(atapi->TestUnitReady(), 1);
    EXPECT_FALSE(atapi->LastCommandUnanswered());
    EXPECT_EQ(platform.Aspi().LateCompletions(), 1);
    EXPECT_EQ(platform.BadEventUses(), 0);
    for (std::uint8_t byte : caller) EXPECT_EQ(byte, 0x11);
    const std::uint8_t* written = kept->SRB_BufPointer;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(written[i], sim::SimAspiLayer::LateCompletionByte);
    EXPECT_EQ(platform.EventsOpen(), 1);
    atapi.reset();
    EXPECT_EQ(platform.EventsOpen(), 0);
    EXPECT_EQ(platform.BadEventUses(), 0);
}

TEST_F(AspiBackEnd, ALayerThatKeepsEveryRecordIsGivenNoMoreAfterEight) {
    platform.Aspi().SetAbortLeavesPending(true);
    std::vector<SrbExecScsiCmd*> records;
    for (int i = 1; i <= 9; ++i) {
        sim::Fault hang;
        hang.op = sim::Operation::TestUnitReady;
        hang.occurrence = i;
        hang.hang = true;
        drive.AddFault(hang);
        records.push_back(atapi->RequestRecord);
        EXPECT_EQ(atapi->TestUnitReady(), 4) << i;
    }
    // Eight records were replaced by fresh ones; the ninth stays, never written again.
    for (std::size_t i = 0; i + 1 < records.size(); ++i) EXPECT_NE(records[i], records[i + 1]);
    EXPECT_EQ(atapi->RequestRecord, records.back());
    const std::size_t sent = drive.Trace().size();
    EXPECT_EQ(atapi->TestUnitReady(), 4);
    EXPECT_TRUE(atapi->LastCommandUnanswered());
    EXPECT_EQ(drive.Trace().size(), sent);
    EXPECT_EQ(platform.Aspi().AbortCount(), 9);
}

TEST_F(AspiBackEnd, ADeferredCompletionIsWaitedForAndAnImmediateOneIsNot) {
    EXPECT_EQ(atapi->TestUnitReady(), 1);
    EXPECT_TRUE(platform.Waits().empty());
    platform.SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
    EXPECT_EQ(atapi->TestUnitReady(), 1);
    EXPECT_EQ(platform.Waits().size(), 1u);
    EXPECT_EQ(platform.Aspi().AbortCount(), 0);
}

// A layer that finishes a request on its own thread writes the data and SRB_Status, then
// sets the event a moment later. The back end waits for that event even when the status
// has changed already: closed before it, its handle comes back as the next command's
// event, which the late signal then sets before that command has run.
TEST_F(AspiBackEnd, TheEventIsWaitedForWhenTheStatusCameBeforeIt) {
    platform.SetAspiCompletion(sim::SimAspiLayer::Completion::SignalLater);
    std::uint8_t first[256];
    EXPECT_EQ(atapi->ReadFlash38(first, 1, 0xE000), 1);
    EXPECT_EQ(0, std::memcmp(first, drive.Flash()[1].data() + 0xE000, 256));
    EXPECT_EQ(platform.EventsClosedBeforeSignal(), 0) << "an event closed before its layer set it";
    EXPECT_EQ(platform.EventsOpen(), 0);
    EXPECT_FALSE(platform.Waits().empty()) << "the status alone was taken as the end";

    // The next request completes only when waited for: an earlier signal still owed would
    // set its event, and the back end would read a pending request's stale buffer.
    platform.SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
    std::uint8_t second[256];
    std::memset(second, 0xEE, sizeof second);
    EXPECT_EQ(atapi->ReadFlash38(second, 2, 0x1000), 1);
    EXPECT_EQ(0, std::memcmp(second, drive.Flash()[2].data() + 0x1000, 256));
    EXPECT_EQ(platform.BadEventUses(), 0);
}

// An event set while its request is still pending (by whoever had its handle before) is
// not the request's end: the back end resets it and waits for the layer's own signal.
TEST_F(AspiBackEnd, AnEventSetBeforeTheRequestRanIsNotItsEnd) {
    platform.SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
    platform.Aspi().SetStraySignal(true);
    std::uint8_t buffer[256];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(atapi->ReadFlash38(buffer, 3, 0x2000), 1);
    EXPECT_EQ(0, std::memcmp(buffer, drive.Flash()[3].data() + 0x2000, 256));
    EXPECT_EQ(atapi->RequestRecord->SRB_Status, SS_COMP);
    EXPECT_EQ(platform.Aspi().AbortCount(), 0);
    EXPECT_EQ(platform.EventsOpen(), 0);
    EXPECT_EQ(platform.BadEventUses(), 0);
}

// A stray signal on a request that then never completes: the wait still runs out after its
// 30 s (the reset event does not end each slice at once) and the request is aborted.
TEST_F(AspiBackEnd, AStraySignalOnARequestThatNeverCompletesStillTimesOut) {
    platform.SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
    platform.Aspi().SetStraySignal(true);
    sim::Fault hang;
    hang.op = sim::Operation::TestUnitReady;
    hang.hang = true;
    drive.AddFault(hang);
    const std::uint64_t before = platform.ElapsedMs();
    EXPECT_EQ(atapi->TestUnitReady(), 4);
    EXPECT_EQ(platform.ElapsedMs() - before, 30000u);
    EXPECT_EQ(platform.Aspi().AbortCount(), 1);
    EXPECT_EQ(platform.EventsOpen(), 0);
    EXPECT_EQ(platform.BadEventUses(), 0);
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

TEST(AspiScan, AnUnreadableSystemDirectoryCountsAsAMissingLayer) {
    // Neither an empty nor a cut-short directory: the layer is never looked for elsewhere,
    // such as the root of the current drive.
    for (const std::string& directory : {std::string(), std::string(300, 'D')}) {
        sim::SimPlatform platform(OlderFamily());
        sim::SimulatedDrive drive(Drive());
        platform.AddDrive(drive);
        platform.SetSystemDirectoryPath(directory);
        ui::ScriptedDialogs dialogs;
        TAtapi atapi(platform, dialogs);
        EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"WNASPI32.DLL not found"}));
        EXPECT_TRUE(platform.LibraryRequests().empty());
        EXPECT_EQ(atapi.DriveCount, 0);
        EXPECT_EQ(atapi.RequestRecord, nullptr);
    }
}

TEST(AspiScan, AnAddressThatNeverAnswersIsGivenUpAfterThirtySeconds) {
    sim::SimPlatform platform(OlderFamily());
    sim::SimulatedDrive first(Drive("FIRST")), second(Drive("SECOND"));
    platform.AddDrive(first);
    platform.AddDrive(second);
    platform.SetAspiAddress(0, 0, 0, 0);
    platform.SetAspiAddress(1, 0, 2, 0);
    platform.Aspi().SetDeviceTypeNeverAnswers(0, 0, 0);
    platform.Aspi().SetDeviceTypeNeverAnswers(0, 1, 3);
    // Each pass over the messages takes a millisecond of the clock; a scan that waited on
    // past 70 seconds would never end.
    platform.Pump().SetHook([&platform] {
        platform.AdvanceClock(1);
        if (platform.ElapsedMs() > 70000) throw std::runtime_error("the scan is still waiting");
    });
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs);
    platform.Pump().SetHook(nullptr);
    // The silent addresses hold no drive, even the one where a drive sits; the scan went on.
    ASSERT_EQ(atapi.DriveCount, 1);
    EXPECT_STREQ(atapi.DriveTable[0].DevicePath, "0:2:0");
    EXPECT_EQ(std::string(atapi.DriveTable[0].Identification).substr(8, 6), "SECOND");
    // Two waits of 30 s, and the millisecond of the pass made before the INQUIRY that
    // follows them (the first pass since the waits' own).
    EXPECT_EQ(platform.ElapsedMs(), 60001u);
    EXPECT_EQ(platform.Aspi().DeviceTypeCount(), 64);
    EXPECT_EQ(first.Occurrences(sim::Operation::Inquiry), 0);
}

TEST(AspiScan, ALayerThatAnswersNoDeviceTypeRequestEndsTheScan) {
    sim::SimPlatform platform(OlderFamily());
    for (std::uint8_t t = 0; t < 8; ++t)
        for (std::uint8_t l = 0; l < 8; ++l) platform.Aspi().SetDeviceTypeNeverAnswers(0, t, l);
    platform.Pump().SetHook([&platform] {
        platform.AdvanceClock(1000);
        if (platform.ElapsedMs() > 3600000) throw std::runtime_error("the scan is still waiting");
    });
    ui::ScriptedDialogs dialogs;
    TAtapi atapi(platform, dialogs);
    platform.Pump().SetHook(nullptr);
    // Eight requests are left to the layer, the ninth ends the scan; nothing more is sent.
    EXPECT_EQ(atapi.DriveCount, 0);
    EXPECT_EQ(platform.Aspi().DeviceTypeCount(), 9);
    EXPECT_EQ(platform.ElapsedMs(), 9u * 30000u);
    EXPECT_EQ(atapi.TestUnitReady(), 4);
    EXPECT_EQ(platform.Aspi().ExecuteCount(), 0);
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
    // No device handle on this family (the null handle on Windows).
    EXPECT_EQ(atapi.DriveTable[0].Handle, NoDeviceHandle);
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
