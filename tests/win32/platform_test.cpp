// Win32Platform on the real system calls (under Wine in the test runs).
#include "platform/win32/win32_platform.h"
#include "test_support.h"

#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

namespace huzo {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(Win32Platform, EventsAreManualResetAndStartNotSignalled) {
    Win32Platform platform;
    EventHandle event = platform.CreateEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(platform.WaitForEvent(event, 0), WaitResult::TimedOut);
    EXPECT_EQ(platform.WaitForEvent(event, 20), WaitResult::TimedOut);
    platform.SetEvent(event);
    EXPECT_EQ(platform.WaitForEvent(event, 0), WaitResult::Signalled);
    // Manual reset: a satisfied wait leaves it signalled.
    EXPECT_EQ(platform.WaitForEvent(event, 0), WaitResult::Signalled);
    platform.CloseEvent(event);
    EXPECT_EQ(platform.WaitForEvent(event, 0), WaitResult::Failed);
}

TEST(Win32Platform, ErrorTextIsTheSystemsOwn) {
    Win32Platform platform;
    char text[80];
    std::uint32_t formatError = 0;
    ASSERT_TRUE(platform.SystemErrorText(ERROR_ACCESS_DENIED, text, sizeof text, formatError));
    EXPECT_EQ(std::string(text), test::SystemText(ERROR_ACCESS_DENIED));
    EXPECT_NE(Lower(text).find("denied"), std::string::npos) << text;
}

TEST(Win32Platform, ErrorTextFailuresReportTheFormattingError) {
    Win32Platform platform;
    char text[80];
    std::uint32_t formatError = 0;
    EXPECT_FALSE(platform.SystemErrorText(0x2000FFFF, text, sizeof text, formatError));
    EXPECT_EQ(formatError, static_cast<std::uint32_t>(ERROR_MR_MID_NOT_FOUND));
    // A text that does not fit with its terminator is refused, not cut.
    const std::string full = test::SystemText(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(full.empty());
    formatError = 0;
    EXPECT_FALSE(platform.SystemErrorText(ERROR_ACCESS_DENIED, text, full.size(), formatError));
    EXPECT_EQ(formatError, static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(platform.SystemErrorText(ERROR_ACCESS_DENIED, text, full.size() + 1, formatError));
}

TEST(Win32Platform, TheSingleInstanceLockHoldsForTheWholeProcess) {
    // The lock is never given back within the process: a name of this run only.
    static int run = 0;
    const std::string name = "HUZOTEST-instance-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(++run);
    Win32Platform first;
    Win32Platform second;
    EXPECT_TRUE(first.AcquireSingleInstance(name.c_str()));
    EXPECT_FALSE(second.AcquireSingleInstance(name.c_str()));
    // The owner released its ownership at once: another thread could take the mutex, and
    // the name stays taken.
    HANDLE again = ::OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(::WaitForSingleObject(again, 0), WAIT_OBJECT_0);
    ::ReleaseMutex(again);
    ::CloseHandle(again);
    Win32Platform third;
    EXPECT_FALSE(third.AcquireSingleInstance(name.c_str()));
}

TEST(Win32Platform, SystemDirectoryAndLibraryLoading) {
    Win32Platform platform;
    char directory[260];
    const std::size_t length = platform.SystemDirectory(directory, sizeof directory);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof directory);
    EXPECT_EQ(std::strlen(directory), length);
    EXPECT_NE(Lower(directory).find("system32"), std::string::npos) << directory;
    char tiny[4];
    EXPECT_GE(platform.SystemDirectory(tiny, sizeof tiny), sizeof tiny);

    const std::string kernel = std::string(directory) + "\\kernel32.dll";
    LibraryHandle library = platform.LoadLibrary(kernel.c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(platform.GetProcAddress(library, "GetTickCount"),
              reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetTickCount")));
    EXPECT_EQ(platform.GetProcAddress(library, "NoSuchEntryPoint"), nullptr);
    platform.FreeLibrary(library);
    EXPECT_EQ(platform.LoadLibrary((std::string(directory) + "\\no-such-library.dll").c_str()), nullptr);
}

TEST(Win32Platform, ClocksMove) {
    Win32Platform platform;
    const std::time_t now = std::time(nullptr);
    const std::uint32_t wall = platform.WallClockSeconds();
    EXPECT_LE(static_cast<std::time_t>(wall) - now, 2);
    EXPECT_GE(static_cast<std::time_t>(wall) - now, -2);
    const std::uint64_t before = platform.ElapsedMs();
    platform.SleepMs(40);
    const std::uint64_t after = platform.ElapsedMs();
    EXPECT_GE(after - before, 30u);
    EXPECT_LT(after - before, 2000u);
}

TEST(Win32Platform, TheDeviceScanOffersOnlyOpticalDrivesAsDeviceNames) {
    Win32Platform platform;
    int cursor = 0;
    char name[32];
    int found = 0;
    while (platform.NextOpticalDevice(cursor, name, sizeof name)) {
        ++found;
        ASSERT_EQ(std::strlen(name), 6u) << name;
        EXPECT_EQ(std::string(name, 4), "\\\\.\\");
        EXPECT_GE(name[4], 'A');
        EXPECT_LE(name[4], 'Y');
        const char root[4] = {name[4], ':', '\\', '\0'};
        EXPECT_EQ(::GetDriveTypeA(root), static_cast<UINT>(DRIVE_CDROM));
        ASSERT_LE(found, 25);
    }
    EXPECT_EQ(cursor, 25);  // every letter A to Y was looked at, Z was not
    // The test prefix has drive R: as a CD-ROM drive (tests/win32/run-tests.sh).
    const char* expected = std::getenv("HUZOTEST_CDROM_LETTER");
    if (expected != nullptr && *expected != '\0') {
        cursor = 0;
        ASSERT_TRUE(platform.NextOpticalDevice(cursor, name, sizeof name));
        EXPECT_EQ(std::string(name), std::string("\\\\.\\") + expected + ":");
    }
}

// The family comes from the version query; Wine answers as the older family for a program
// that its per-program setting makes Windows 98. A second program, started under that
// setting and then without it, says which family it sees in its exit code.
TEST(Win32Platform, FamilyFollowsTheReportedPlatform) {
    Win32Platform platform;
    EXPECT_TRUE(platform.IsNtFamily());  // Wine's default is a Windows of the NT family

    const std::string probe = test::ProgramDirectory() + "\\huzo_family_probe.exe";
    if (::GetFileAttributesA(probe.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no " << probe;
    const char* key = "Software\\Wine\\AppDefaults\\huzo_family_probe.exe";
    auto run = [&]() -> DWORD {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        std::string command = "\"" + probe + "\"";
        if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process))
            return 99;
        ::WaitForSingleObject(process.hProcess, 30000);
        DWORD code = 98;
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return code;
    };
    HKEY settings = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &settings, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(settings, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("win98"), 6);
    ::RegCloseKey(settings);
    const DWORD older = run();
    ::RegDeleteTreeA(HKEY_CURRENT_USER, key);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, key);
    const DWORD nt = run();
    EXPECT_EQ(older, 0u);  // 0: the older family
    EXPECT_EQ(nt, 1u);     // 1: the NT family
}

}  // namespace
}  // namespace huzo
