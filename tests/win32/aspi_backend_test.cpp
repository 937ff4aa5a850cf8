// The ASPI back end with real Win32 events: the simulated layer completes execute
// requests on its own thread and sets their events with SetEvent, the back end waits with
// WaitForSingleObject. Also the simulated WNASPI32.DLL itself, loaded with LoadLibraryA.
#include "../drive/short_transfer_cases.h"
#include "drive/tatapi.h"
#include "sim/sim_aspi_layer.h"
#include "sim/simulated_drive.h"
#include "sim/win32/threaded_aspi_layer.h"
#include "test_support.h"

#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>

namespace huzo {
namespace {

using sim::Operation;

sim::ThreadedAspiLayer* layerInUse = nullptr;
std::uint32_t SendCommand(void* srb) { return layerInUse->SendCommand(srb); }
std::uint32_t SupportInfo() { return layerInUse->GetSupportInfo(); }

// Two drives and a disk behind the layer on its own thread; deferred: every request
// completes on that thread, else before SendASPI32Command returns.
class WindowsAspiBench : public ::testing::Test {
protected:
    static sim::DriveConfig SecondDrive() {
        sim::DriveConfig config;
        config.product = "MQT-0160B";
        return config;
    }

    explicit WindowsAspiBench(bool deferred) {
        platform.nt = false;
        platform.sendCommand = reinterpret_cast<void*>(&SendCommand);
        platform.supportInfo = reinterpret_cast<void*>(&SupportInfo);
        layer.AddDrive(drive, 0, 0, 0);
        layer.AddDevice(0, 1, 0, 0);  // a disk: skipped
        layer.AddDrive(drive2, 1, 0, 0);
        threaded = std::make_unique<sim::ThreadedAspiLayer>(layer, deferred);
        layerInUse = threaded.get();
        // A deferred request completes only once its caller waits for it, so that every
        // command really goes through its event.
        threaded->CloseGate();
        platform.beforeWait = [this] { threaded->Permit(); };
    }
    ~WindowsAspiBench() override {
        atapi_.reset();
        threaded.reset();
        layerInUse = nullptr;
    }

    TAtapi& atapi() {
        if (!atapi_) atapi_ = std::make_unique<TAtapi>(platform, dialogs);
        return *atapi_;
    }

    sim::DriveConfig config;
    sim::DriveConfig config2 = SecondDrive();
    sim::SimulatedDrive drive{config};
    sim::SimulatedDrive drive2{config2};
    sim::SimAspiLayer layer;
    std::unique_ptr<sim::ThreadedAspiLayer> threaded;
    test::TestWin32Platform platform;
    test::RecordingDialogs dialogs;
    std::unique_ptr<TAtapi> atapi_;
};

class WindowsAspi : public WindowsAspiBench, public ::testing::WithParamInterface<bool> {
protected:
    WindowsAspi() : WindowsAspiBench(GetParam()) {}
    bool deferred() const { return GetParam(); }
};

TEST_P(WindowsAspi, TheScanFindsTheCdRomDevicesInAddressOrder) {
    TAtapi& a = atapi();
    ASSERT_EQ(a.DriveCount, 2);
    EXPECT_STREQ(a.DriveTable[0].Identification, "HUZO    MQT-0140A       ");
    EXPECT_STREQ(a.DriveTable[1].Identification, "HUZO    MQT-0160B       ");
    EXPECT_EQ(a.DriveTable[1].Adapter, 1);
    EXPECT_EQ(a.DriveTable[0].Handle, 0);
    ASSERT_NE(a.RequestRecord, nullptr);
    EXPECT_TRUE(dialogs.messages.empty());
    // Every command made its own event and closed it again.
    EXPECT_EQ(platform.eventsCreated, 2);
    EXPECT_EQ(platform.eventsClosed, 2);
}

TEST_P(WindowsAspi, ACommandCompletesThroughItsEvent) {
    atapi();
    platform.waits.clear();
    EXPECT_EQ(atapi().TestUnitReady(), SS_COMP);
    std::uint8_t reply[256] = {};
    EXPECT_EQ(atapi().Inquiry(reply), SS_COMP);
    EXPECT_EQ(std::memcmp(reply + 8, "HUZO    MQT-0140A", 17), 0);
    if (deferred()) {
        // Both commands were still pending when SendASPI32Command returned: each waited,
        // in slices of at most AliveWaitSliceMs with message passes between.
        EXPECT_GE(platform.waits.size(), 2u);
        for (std::uint32_t ms : platform.waits) EXPECT_LE(ms, AliveWaitSliceMs);
    } else {
        // Finished at once: no wait at all.
        EXPECT_TRUE(platform.waits.empty());
    }
    EXPECT_EQ(platform.eventsCreated, platform.eventsClosed);
}

TEST_P(WindowsAspi, CheckConditionLeavesTheSenseInTheRecord) {
    atapi();
    // An operation code the drive does not know: CHECK CONDITION, ILLEGAL REQUEST.
    CommandBlock unknown;
    unknown.bytes[0] = 0xFF;
    // A drive refusal arrives as the layer's error status with the target's status.
    EXPECT_EQ(atapi().ExecuteCommand(unknown, nullptr, 0, DirNone), SS_ERR);
    EXPECT_EQ(atapi().LastTargetStatus(), 2);
    SenseTriple sense = atapi().LastSense();
    EXPECT_EQ(sense.key, 0x05);
    EXPECT_EQ(sense.asc, 0x20);
    // The sense area is not cleared by a later good command.
    EXPECT_EQ(atapi().TestUnitReady(), SS_COMP);
    sense = atapi().LastSense();
    EXPECT_EQ(sense.key, 0x05);
    EXPECT_EQ(sense.asc, 0x20);
}

TEST_P(WindowsAspi, ACommandThatNeverCompletesIsAbortedAfterThirtySeconds) {
    atapi();
    sim::Fault fault;
    fault.op = Operation::TestUnitReady;
    fault.occurrence = 1;
    fault.hang = true;
    drive.AddFault(fault);
    platform.waits.clear();
    platform.skipTimeOuts = true;
    const std::uint64_t before = platform.ElapsedMs();
    EXPECT_EQ(atapi().TestUnitReady(), SS_ERR);
    // 30 s on the platform's clock (the test platform passes the runs-out at once), in
    // slices of at most AliveWaitSliceMs.
    const std::uint64_t waited = platform.ElapsedMs() - before;
    EXPECT_GE(waited, 30000u);
    EXPECT_LT(waited, 30000u + 1000u);
    std::uint64_t asked = 0;
    for (std::uint32_t ms : platform.waits) {
        EXPECT_LE(ms, AliveWaitSliceMs);
        asked += ms;
    }
    // What the slices asked for plus the real time they took make the 30 s.
    EXPECT_LE(asked, 30000u);
    EXPECT_GE(asked, 25000u);
    platform.skipTimeOuts = false;
    EXPECT_EQ(layer.AbortCount(), 1);
    EXPECT_EQ(layer.LastAborted(), atapi().RequestRecord);
    EXPECT_EQ(platform.eventsCreated, platform.eventsClosed);
    // The record is used again at once.
    EXPECT_EQ(atapi().TestUnitReady(), SS_COMP);
}

TEST_P(WindowsAspi, ARecordTheLayerKeepsAfterTheAbortIsNeverUsedAgain) {
    atapi();
    layer.SetAbortLeavesPending(true);
    sim::Fault fault;
    fault.op = Operation::TestUnitReady;
    fault.occurrence = 1;
    fault.hang = true;
    drive.AddFault(fault);
    SrbExecScsiCmd* const kept = atapi().RequestRecord;
    platform.skipTimeOuts = true;
    EXPECT_EQ(atapi().TestUnitReady(), SS_ERR);
    platform.skipTimeOuts = false;
    EXPECT_EQ(layer.AbortCount(), 1);
    EXPECT_EQ(layer.LastAborted(), kept);
    ASSERT_EQ(kept->SRB_Status, SS_PENDING);
    ASSERT_NE(atapi().RequestRecord, nullptr);
    EXPECT_NE(atapi().RequestRecord, kept);
    std::uint8_t before[sizeof(SrbExecScsiCmd)];
    std::memcpy(before, kept, sizeof before);
    EXPECT_EQ(atapi().TestUnitReady(), SS_COMP);
    EXPECT_EQ(0, std::memcmp(before, kept, sizeof before));
    // The kept request's event stays open with it until the layer is gone.
    EXPECT_EQ(platform.eventsCreated, platform.eventsClosed + 1);
    atapi_.reset();
    EXPECT_EQ(platform.eventsCreated, platform.eventsClosed);
}

// The layer finishes the kept request late, on its own thread, when the next command
// arrives: it writes the request's own buffer and sets the request's own event, which is
// still open; the command under way is not woken by it and gets its own answer.
TEST_P(WindowsAspi, ARequestFinishedLateSetsOnlyItsOwnEvent) {
    atapi();
    layer.SetAbortLeavesPending(true);
    sim::Fault fault;
    fault.op = Operation::Inquiry;
    fault.occurrence = drive.Occurrences(Operation::Inquiry) + 1;
    fault.hang = true;
    drive.AddFault(fault);
    std::uint8_t caller[50];
    std::memset(caller, 0x11, sizeof caller);
    SrbExecScsiCmd* const kept = atapi().RequestRecord;
    platform.skipTimeOuts = true;
    EXPECT_EQ(atapi().Inquiry(caller), SS_ERR);
    platform.skipTimeOuts = false;
    threaded->WithLayer([](sim::SimAspiLayer& l) { l.SetLateCompletion(true); });
    std::uint8_t reply[256] = {};
    EXPECT_EQ(atapi().Inquiry(reply), SS_COMP);
    EXPECT_EQ(std::memcmp(reply + 8, "HUZO    MQT-0140A", 17), 0);
    int late = 0;
    threaded->WithLayer([&](sim::SimAspiLayer& l) { late = l.LateCompletions(); });
    EXPECT_EQ(late, 1);
    EXPECT_EQ(kept->SRB_Status, SS_COMP);
    for (std::uint8_t byte : caller) EXPECT_EQ(byte, 0x11);
    EXPECT_EQ(kept->SRB_BufPointer[0], sim::SimAspiLayer::LateCompletionByte);
    EXPECT_EQ(platform.eventsCreated, platform.eventsClosed + 1);
    atapi_.reset();
    EXPECT_EQ(platform.eventsCreated, platform.eventsClosed);
}

INSTANTIATE_TEST_SUITE_P(Completion, WindowsAspi, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OnItsThread" : "AtOnce"; });

// The layer reports a reply shorter than asked as an underrun: the same table as the
// device back ends', the same answers, with real events.
class WindowsAspiShortTransfer : public WindowsAspiBench,
                                 public ::testing::WithParamInterface<std::tuple<bool, test::ShortCase>> {
protected:
    WindowsAspiShortTransfer() : WindowsAspiBench(std::get<0>(GetParam())) {}
};

TEST_P(WindowsAspiShortTransfer, FailsWhereTheDataMatters) {
    const test::ShortCase& c = std::get<1>(GetParam());
    atapi();
    EXPECT_EQ(test::RunShortCase(atapi(), drive, c), test::ExpectedStatus(c, SS_ERR));
    EXPECT_EQ(atapi().LastTransferShort(), c.isShort);
    EXPECT_FALSE(atapi().LastCommandUnanswered());
    EXPECT_EQ(atapi().LastTargetStatus(), 0);
    EXPECT_TRUE(dialogs.messages.empty());
    if (c.isShort) {
        EXPECT_EQ(drive.BankWriteCount(), 0);
        EXPECT_EQ(drive.AreaWriteCount(), 0);
        EXPECT_EQ(drive.CommitCount(), 0);
    }
    EXPECT_EQ(platform.eventsCreated, platform.eventsClosed);
}

INSTANTIATE_TEST_SUITE_P(Transfers, WindowsAspiShortTransfer,
                         ::testing::Combine(::testing::Values(true, false), ::testing::ValuesIn(test::ShortCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "OnItsThread_" : "AtOnce_") +
                                    std::get<1>(info.param).name;
                         });

TEST(WindowsAspiLoading, AMissingLayerIsReportedAndLeavesNoDrive) {
    test::TestWin32Platform platform;
    test::RecordingDialogs dialogs;
    platform.nt = false;
    platform.systemDirectory = test::ProgramDirectory() + "\\no-such-folder";
    TAtapi atapi(platform, dialogs);
    ASSERT_EQ(platform.loaded.size(), 1u);
    EXPECT_EQ(platform.loaded[0], platform.systemDirectory + "\\WNASPI32.DLL");
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"WNASPI32.DLL not found"});
    EXPECT_EQ(atapi.DriveCount, 0);
    EXPECT_EQ(atapi.RequestRecord, nullptr);
    EXPECT_EQ(atapi.AspiLibrary, nullptr);
}

TEST(WindowsAspiLoading, AnUnreadableSystemDirectoryIsAMissingLayer) {
    test::TestWin32Platform platform;
    test::RecordingDialogs dialogs;
    platform.nt = false;
    platform.systemDirectoryFails = true;
    TAtapi atapi(platform, dialogs);
    // Never "\\WNASPI32.DLL", the root of the current drive.
    EXPECT_TRUE(platform.loaded.empty());
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"WNASPI32.DLL not found"});
    EXPECT_EQ(atapi.DriveCount, 0);
    EXPECT_EQ(atapi.AspiLibrary, nullptr);
}

// The library the Wine runs use, loaded by the real LoadLibraryA from "<system
// directory>\WNASPI32.DLL" with its drives from the environment.
TEST(WindowsAspiLoading, TheSimulatedLibraryAnswersFromItsEnvironment) {
    const std::string directory = test::ProgramDirectory();
    if (::GetFileAttributesA((directory + "\\wnaspi32.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "wnaspi32.dll is not built next to the tests";
    ::SetEnvironmentVariableA("HUZOFLASH_SIM_DRIVES",
                              "vendor=HUZO,product=MQT-0140A,revision=1.00,code=BA,class=dvdrom;"
                              "vendor=OTHER,product=DRIVE,revision=2.00,code=XY");
    ::SetEnvironmentVariableA("HUZOFLASH_SIM_FAULTS",
                              "1/StopUnit:status=4;0/ReadAreaInfo:status=1,len=12;0/WriteFlash:status=1,len=100");
    ::SetEnvironmentVariableA("HUZOFLASH_SIM_COMPLETION", "deferred");
    test::TestWin32Platform platform;
    test::RecordingDialogs dialogs;
    platform.nt = false;
    platform.systemDirectory = directory;
    {
        TAtapi atapi(platform, dialogs);
        EXPECT_TRUE(dialogs.messages.empty());
        ASSERT_NE(atapi.AspiLibrary, nullptr);
        // Wine keeps a WNASPI32.DLL of its own and prefers it unless told otherwise
        // (WINEDLLOVERRIDES=wnaspi32=n, as tests/win32/run-tests.sh sets it).
        char loadedFrom[MAX_PATH] = {};
        ::GetModuleFileNameA(static_cast<HMODULE>(atapi.AspiLibrary), loadedFrom, sizeof loadedFrom);
        ASSERT_EQ(::lstrcmpiA(loadedFrom, (directory + "\\wnaspi32.dll").c_str()), 0) << loadedFrom;
        ASSERT_EQ(atapi.DriveCount, 2);
        EXPECT_STREQ(atapi.DriveTable[0].Identification, "HUZO    MQT-0140A       ");
        EXPECT_STREQ(atapi.DriveTable[0].Revision, "1.00");
        EXPECT_STREQ(atapi.DriveTable[1].Identification, "OTHER   DRIVE           ");
        EXPECT_EQ(atapi.DriveTable[1].Target, 1);
        atapi.SelectDrive(0);
        std::uint8_t reply[256] = {};
        EXPECT_EQ(atapi.Inquiry(reply), SS_COMP);
        EXPECT_EQ(reply[38], 'B');
        EXPECT_EQ(reply[39], 'A');
        EXPECT_EQ(atapi.StopUnit(), SS_COMP);
        // Replies shorter than asked arrive as the layer's underrun: a short transfer.
        EXPECT_EQ(atapi.ReadAreaInfo(reply), SS_ERR);
        EXPECT_TRUE(atapi.LastTransferShort());
        EXPECT_EQ(atapi.RequestRecord->SRB_HaStat, HASTAT_DO_DU);
        EXPECT_EQ(atapi.LastTargetStatus(), 0);
        EXPECT_EQ(atapi.WriteFlash(reply, 5, 1, 200, 0), SS_ERR);
        EXPECT_TRUE(atapi.LastTransferShort());
        EXPECT_EQ(atapi.RequestRecord->SRB_HaStat, HASTAT_DO_DU);
        atapi.SelectDrive(1);
        EXPECT_EQ(atapi.StopUnit(), SS_ERR);  // the injected fault of drive 1
        EXPECT_EQ(atapi.LastTargetStatus(), 2);
        EXPECT_FALSE(atapi.LastTransferShort());
        // Execute requests were pending when the call returned and completed through
        // their events.
        EXPECT_FALSE(platform.waits.empty());
        EXPECT_EQ(platform.eventsCreated, platform.eventsClosed);
    }
    ::SetEnvironmentVariableA("HUZOFLASH_SIM_DRIVES", nullptr);
    ::SetEnvironmentVariableA("HUZOFLASH_SIM_FAULTS", nullptr);
    ::SetEnvironmentVariableA("HUZOFLASH_SIM_COMPLETION", nullptr);
}

}  // namespace
}  // namespace huzo
