// The simulated platform: clocks, device nodes, library loading, events, error texts and
// the small recorders.
#include "command_blocks.h"
#include "drive/transport_layouts.h"
#include "sim/sim_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace huzo::sim {
namespace {

using namespace test;

// Each virtual sleep adds its length to ElapsedMs at once and is noted in Sleeps. WallClockSeconds
// is the start second plus the whole elapsed seconds: 2000 + 999 = 2999 ms gives 1000002, one more
// millisecond reaches 3000 and 1000003, and 121 one-second sleeps bring 124000 ms and 1000124.
TEST(SimPlatformClock, VirtualSleepsMoveTheClockAtOnce) {
    SimPlatform platform;
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(platform.ElapsedMs(), 0u);
    EXPECT_EQ(platform.WallClockSeconds(), 1000000u);
    platform.SleepMs(2000);
    platform.SleepMs(999);
    EXPECT_EQ(platform.ElapsedMs(), 2999u);
    EXPECT_EQ(platform.WallClockSeconds(), 1000002u);
    platform.SleepMs(1);
    EXPECT_EQ(platform.WallClockSeconds(), 1000003u);
    for (int i = 0; i < 121; ++i) platform.SleepMs(1000);
    EXPECT_EQ(platform.WallClockSeconds(), 1000124u);
    EXPECT_EQ(platform.Sleeps().size(), 124u);
    EXPECT_EQ(platform.Sleeps()[0], 2000u);
    EXPECT_EQ(platform.Sleeps()[1], 999u);
    EXPECT_EQ(platform.SleptMs(), 124000u);
    // AdvanceClock moves the clock without noting a sleep, so the count stays at 124 (2 + 1 + 121)
    // while ElapsedMs grows by 500.
    platform.AdvanceClock(500);
    EXPECT_EQ(platform.ElapsedMs(), 124500u);
    EXPECT_EQ(platform.Sleeps().size(), 124u);
    // Over two minutes of virtual sleeping must cost less than two real seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2));

    // startEpochSeconds replaces the wall-clock second the platform starts from.
    SimPlatformOptions options;
    options.startEpochSeconds = 5;
    SimPlatform other(options);
    EXPECT_EQ(other.WallClockSeconds(), 5u);
}

// With realTime set, SleepMs really blocks, the elapsed time follows the real clock, and
// WallClockSeconds is no longer the fixed start value; the sleep is still noted.
TEST(SimPlatformClock, RealTimeSleepsReally) {
    SimPlatformOptions options;
    options.realTime = true;
    SimPlatform platform(options);
    const auto start = std::chrono::steady_clock::now();
    platform.SleepMs(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_GE(platform.ElapsedMs(), 30u);
    EXPECT_GT(platform.WallClockSeconds(), 1500000000u);
    EXPECT_EQ(platform.Sleeps().size(), 1u);
}

// ProcessMessages and PumpOneMessage both run the installed pump's hook, so two passes and one
// single pump call give three hook runs; PumpOneMessage returns false here.
TEST(SimPlatformPump, ProcessMessagesIsCountedByTheInstalledPump) {
    SimPlatform platform;
    int hooked = 0;
    platform.Pump().SetHook([&] { ++hooked; });
    platform.ProcessMessages();
    platform.ProcessMessages();
    EXPECT_FALSE(platform.PumpOneMessage());
    EXPECT_EQ(platform.ProcessMessagesPasses(), 2);
    EXPECT_EQ(platform.Pump().PumpCalls(), 1);
    EXPECT_EQ(hooked, 3);
    // Once SetMessagePump installs another pump, ProcessMessages goes to it, and the pass count
    // read from the platform stays at 2.
    CountingPump other;
    platform.SetMessagePump(&other);
    platform.ProcessMessages();
    EXPECT_EQ(other.ProcessPasses(), 1);
    EXPECT_EQ(platform.ProcessMessagesPasses(), 2);
}

// Runs once for each naming scheme; NextOpticalDevice walks the added drives in order through the
// cursor and yields one name per call, so the loop ends after the third.
TEST(SimPlatformDevices, ScanOpensEveryDriveInOrder) {
    for (bool windowsNames : {false, true}) {
        SimPlatformOptions options;
        options.windowsDeviceNames = windowsNames;
        SimPlatform platform(options);
        SimulatedDrive drives[3] = {SimulatedDrive{DriveConfig{}}, SimulatedDrive{DriveConfig{}},
                                    SimulatedDrive{DriveConfig{}}};
        for (auto& drive : drives) platform.AddDrive(drive);
        // SetOpenFails(1) makes the open of the second name return InvalidDeviceHandle while the
        // other two succeed, so OpenCalls counts three but OpenHandles only two.
        platform.SetOpenFails(1);
        std::vector<std::string> names;
        std::vector<DeviceHandle> handles;
        int cursor = 0;
        char name[64];
        while (platform.NextOpticalDevice(cursor, name, sizeof name)) {
            names.emplace_back(name);
            handles.push_back(platform.OpenDevice(name));
        }
        const std::vector<std::string> expected =
            windowsNames ? std::vector<std::string>{"\\\\.\\D:", "\\\\.\\E:", "\\\\.\\F:"}
                         : std::vector<std::string>{"/dev/sr0", "/dev/sr1", "/dev/sr2"};
        EXPECT_EQ(names, expected);
        ASSERT_EQ(handles.size(), 3u);
        EXPECT_GT(handles[0], 0);
        EXPECT_EQ(handles[1], InvalidDeviceHandle);
        EXPECT_NE(handles[2], InvalidDeviceHandle);
        EXPECT_NE(handles[0], handles[2]);
        // DriveForHandle maps a handle back to the drive added at the same position, and gives
        // nullptr once that handle is closed.
        EXPECT_EQ(platform.DriveForHandle(handles[0]), &drives[0]);
        EXPECT_EQ(platform.DriveForHandle(handles[2]), &drives[2]);
        EXPECT_EQ(platform.OpenHandles(), 2);
        EXPECT_EQ(platform.OpenCalls(), 3);
        EXPECT_FALSE(platform.NextOpticalDevice(cursor, name, sizeof name)) << "stays at the end";

        platform.CloseDevice(handles[0]);
        EXPECT_EQ(platform.DriveForHandle(handles[0]), nullptr);
        EXPECT_EQ(platform.OpenHandles(), 1);
        // A second close of the same handle is counted in BadCloses and leaves OpenHandles alone.
        platform.CloseDevice(handles[0]);
        EXPECT_EQ(platform.BadCloses(), 1) << "closing twice is noticed";
        // A name beyond the three added drives opens nothing.
        EXPECT_EQ(platform.OpenDevice("/dev/sr9"), InvalidDeviceHandle);
    }
}

// SystemDirectory returns the path's length without the terminator when it fits, and the size
// needed with the terminator when the buffer is too small: 17 characters need 18.
TEST(SimPlatformLibrary, LoadsTheAspiLayerFromTheSystemDirectoryOnly) {
    SimPlatform platform(SimPlatformOptions{false});
    EXPECT_FALSE(platform.IsNtFamily());
    char directory[50];
    EXPECT_EQ(platform.SystemDirectory(directory, sizeof directory), 17u);
    EXPECT_STREQ(directory, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(platform.SystemDirectory(directory, 17), 18u) << "too small: the size needed";

    // Only a path inside the system directory loads, compared without regard to case; the refused
    // request is still noted, so there are two requests against one loaded library.
    EXPECT_EQ(platform.LoadLibrary("C:\\WINDOWS\\WNASPI32.DLL"), nullptr);
    LibraryHandle library = platform.LoadLibrary("C:\\Windows\\System\\wnaspi32.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(platform.LoadedLibraries(), 1);
    EXPECT_EQ(platform.LibraryRequests().size(), 2u);

    // GetProcAddress resolves only the two entry points; any other name gives nullptr.
    auto support = reinterpret_cast<GetAspi32SupportInfoFn>(platform.GetProcAddress(library, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<SendAspi32CommandFn>(platform.GetProcAddress(library, "SendASPI32Command"));
    ASSERT_NE(support, nullptr);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(platform.GetProcAddress(library, "GetASPI32Buffer"), nullptr);
    // The entry points reach this platform's drives.
    SimulatedDrive drive{DriveConfig{}};
    // The drive is added after the library was loaded and the entry points still reach it, so they
    // look at the platform's drives when called.
    platform.AddDrive(drive);
    EXPECT_EQ(support() & 0xFFFF, 0x0101u);
    // SC_GET_DEV_TYPE on a zeroed request completes with SS_COMP and reports the added drive as
    // DTYPE_CDROM.
    SrbGetDevType request{};
    request.SRB_Cmd = SC_GET_DEV_TYPE;
    EXPECT_EQ(send(&request), SS_COMP);
    EXPECT_EQ(request.SRB_DeviceType, DTYPE_CDROM);
    platform.FreeLibrary(library);
    EXPECT_EQ(platform.LoadedLibraries(), 0);

    // SetMissingEntryPoint takes just the named function out of later loads.
    platform.SetMissingEntryPoint("SendASPI32Command");
    library = platform.LoadLibrary("C:\\WINDOWS\\SYSTEM\\WNASPI32.DLL");
    EXPECT_NE(platform.GetProcAddress(library, "GetASPI32SupportInfo"), nullptr);
    EXPECT_EQ(platform.GetProcAddress(library, "SendASPI32Command"), nullptr);
    platform.FreeLibrary(library);

    // SetAspiMissing makes the load fail; SetSystemDirectoryPath moves the directory that loads
    // are accepted from, and an empty path makes SystemDirectory return 0.
    platform.SetAspiMissing(true);
    EXPECT_EQ(platform.LoadLibrary("C:\\WINDOWS\\SYSTEM\\WNASPI32.DLL"), nullptr);
    platform.SetAspiMissing(false);
    platform.SetSystemDirectoryPath("D:\\W98\\SYSTEM");
    EXPECT_NE(platform.LoadLibrary("D:\\W98\\SYSTEM\\WNASPI32.DLL"), nullptr);
    platform.SetSystemDirectoryPath("");
    EXPECT_EQ(platform.SystemDirectory(directory, sizeof directory), 0u);
}

// A timed-out wait moves the virtual clock by its full timeout, 100 ms here; a set event stays
// signalled across later waits.
TEST(SimPlatformEvents, CountsAndRefusesWhatIsNotOpen) {
    SimPlatform platform;
    EventHandle a = platform.CreateEvent();
    EventHandle b = platform.CreateEvent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(platform.WaitForEvent(a, 100), WaitResult::TimedOut);
    EXPECT_EQ(platform.ElapsedMs(), 100u);
    platform.SetEvent(a);
    EXPECT_EQ(platform.WaitForEvent(a, 100), WaitResult::Signalled);
    EXPECT_EQ(platform.WaitForEvent(a, 100), WaitResult::Signalled) << "manual reset";
    EXPECT_EQ(platform.WaitForEvent(b, 7), WaitResult::TimedOut);
    // SetWaitFails makes waits return Failed; every wait, failed or not, is noted with its timeout
    // in Waits.
    platform.SetWaitFails(true);
    EXPECT_EQ(platform.WaitForEvent(a, 100), WaitResult::Failed);
    platform.SetWaitFails(false);
    EXPECT_EQ((std::vector<std::uint32_t>{100, 100, 100, 7, 100}), platform.Waits());
    platform.CloseEvent(a);
    platform.CloseEvent(b);
    EXPECT_EQ(platform.EventsCreated(), 2);
    EXPECT_EQ(platform.EventsClosed(), 2);
    EXPECT_EQ(platform.EventsOpen(), 0);
    EXPECT_EQ(platform.BadEventUses(), 0);
    // Setting, closing and waiting on an event that is already closed each count as a bad use,
    // three in all, and the wait returns Failed.
    platform.SetEvent(a);
    platform.CloseEvent(a);
    EXPECT_EQ(platform.WaitForEvent(a, 1), WaitResult::Failed);
    EXPECT_EQ(platform.BadEventUses(), 3);

    platform.SetCreateEventFails(true);
    EXPECT_EQ(platform.CreateEvent(), nullptr);
    platform.SetCreateEventFails(false);
    EXPECT_NE(platform.CreateEvent(), nullptr);
}

// Known codes have a built-in text, an unknown code gets a generic text with its number, and
// SetErrorText overrides the text of a code.
TEST(SimPlatformErrors, SystemErrorTexts) {
    SimPlatform platform;
    char text[80];
    std::uint32_t formatError = 0;
    ASSERT_TRUE(platform.SystemErrorText(5, text, sizeof text, formatError));
    EXPECT_STREQ(text, "Access is denied.");
    ASSERT_TRUE(platform.SystemErrorText(4711, text, sizeof text, formatError));
    EXPECT_STREQ(text, "System error 4711.");
    platform.SetErrorText(13, "Permission denied");
    ASSERT_TRUE(platform.SystemErrorText(13, text, sizeof text, formatError));
    EXPECT_STREQ(text, "Permission denied");
    // Longer than the buffer: fails as the system call does.
    EXPECT_FALSE(platform.SystemErrorText(1117, text, 20, formatError));
    // On failure the reason is written to formatError.
    EXPECT_EQ(formatError, 122u);
    // SetErrorTextFails makes every lookup fail with the given code; ErrorTextRequests notes each
    // requested code, failed lookups included.
    platform.SetErrorTextFails(true, 317);
    EXPECT_FALSE(platform.SystemErrorText(5, text, sizeof text, formatError));
    EXPECT_EQ(formatError, 317u);
    EXPECT_EQ((std::vector<std::uint32_t>{5, 4711, 13, 1117, 5}), platform.ErrorTextRequests());
}

// AcquireSingleInstance succeeds once per name: a second claim on the same name fails, while other
// names are independent.
TEST(SimPlatformMisc, SingleInstanceRegistryAndRestart) {
    SimPlatform platform;
    EXPECT_TRUE(platform.AcquireSingleInstance("MyAPP"));
    EXPECT_FALSE(platform.AcquireSingleInstance("MyAPP"));
    EXPECT_TRUE(platform.AcquireSingleInstance("Other"));
    EXPECT_TRUE(platform.HoldsInstance("MyAPP"));

    // Registry hands out the platform's own store until SetRegistryAvailable(false), then nullptr.
    ASSERT_EQ(platform.Registry(), &platform.RegistryStore());
    platform.SetRegistryAvailable(false);
    EXPECT_EQ(platform.Registry(), nullptr);

    // RequestRestart only counts calls; a platform built with default options reports the NT
    // family.
    EXPECT_EQ(platform.RestartRequests(), 0);
    platform.RequestRestart();
    platform.RequestRestart();
    EXPECT_EQ(platform.RestartRequests(), 2);
    EXPECT_TRUE(platform.IsNtFamily());
}

}  // namespace
}  // namespace huzo::sim
