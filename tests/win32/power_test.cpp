// Keeping the computer up during an update on Win32: the calls looked up at run time, what
// Win32Platform asks of them (through doubles, and once on the system's own), the window's
// answer to the end of the session and to closing, and a whole update on the simulated
// drive with the Win32 power services, taken before the first command that writes and
// given back on every way out.
#include "app/window/form1.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_power.h"
#include "platform/win32/windows_api.h"
#include "sim/drive_defaults.h"
#include "sim/sim_platform.h"
#include "sim/win32/device_io_control_adapter.h"
#include "ui/headless/headless_window.h"
#include "ui/win32/win32_main_window.h"
#include "ui/win32/win32_message_pump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace huzo {
namespace {

// What the doubles were asked, in order, with the drive commands sent by then.
struct PowerCalls {
    std::vector<std::string> calls;
    std::vector<std::size_t> commandsAt;
    std::size_t (*commandsNow)() = nullptr;
    int powerStatus = 0;
    SYSTEM_POWER_STATUS status{};
    int createResult = TRUE;
};
PowerCalls* recorder = nullptr;

void Note(const std::string& call) {
    recorder->calls.push_back(call);
    recorder->commandsAt.push_back(recorder->commandsNow ? recorder->commandsNow() : 0);
}

std::uint32_t __stdcall FakeExecutionState(std::uint32_t flags) {
    char text[40];
    std::snprintf(text, sizeof text, "execution state %#x", static_cast<unsigned>(flags));
    Note(text);
    return ES_CONTINUOUS;
}
int __stdcall FakePowerStatus(void* status) {
    *static_cast<SYSTEM_POWER_STATUS*>(status) = recorder->status;
    return recorder->powerStatus;
}
int __stdcall FakeReasonCreate(void* window, const wchar_t* reason) {
    char text[300];
    std::snprintf(text, sizeof text, "reason create %s %ls", window != nullptr ? "window" : "none", reason);
    Note(text);
    return recorder->createResult;
}
int __stdcall FakeReasonDestroy(void* window) {
    Note(window != nullptr ? "reason destroy window" : "reason destroy none");
    return TRUE;
}

Win32PowerApi Doubles(bool vista) {
    Win32PowerApi api;
    api.setThreadExecutionState = &FakeExecutionState;
    api.getSystemPowerStatus = &FakePowerStatus;
    if (vista) {
        api.shutdownBlockReasonCreate = &FakeReasonCreate;
        api.shutdownBlockReasonDestroy = &FakeReasonDestroy;
    }
    return api;
}

class Win32Power : public ::testing::Test {
protected:
    void SetUp() override { recorder = &calls; }
    void TearDown() override { recorder = nullptr; }
    PowerCalls calls;
};

const std::string Awake = "execution state 0x80000003";   // continuous, system, display
const std::string Back = "execution state 0x80000000";    // continuous alone

TEST_F(Win32Power, BlockAndReleaseOnTheNtFamilyFromVistaOn) {
    Win32Platform platform;
    platform.SetPowerApi(Doubles(true));
    int window = 0;
    platform.SetShutdownWindow(&window);
    EXPECT_TRUE(platform.BlockShutdown("Updating the firmware of HUZO MQT-0140A"));
    platform.ReleaseShutdownBlock();
    platform.ReleaseShutdownBlock();  // nothing held: nothing asked
    EXPECT_EQ(calls.calls, (std::vector<std::string>{
                               Awake, "reason create window Updating the firmware of HUZO MQT-0140A",
                               "reason destroy window", Back}));
}

TEST_F(Win32Power, OlderSystemsAndNoWindow) {
    // Before Vista (and on the older family): no shutdown-block reason, the execution state only.
    {
        Win32Platform platform;
        platform.SetPowerApi(Doubles(false));
        int window = 0;
        platform.SetShutdownWindow(&window);
        EXPECT_TRUE(platform.BlockShutdown("r"));
        platform.ReleaseShutdownBlock();
        EXPECT_EQ(calls.calls, (std::vector<std::string>{Awake, Back}));
    }
    // Without a window there is nothing to give the reason to.
    calls.calls.clear();
    {
        Win32Platform platform;
        platform.SetPowerApi(Doubles(true));
        EXPECT_TRUE(platform.BlockShutdown("r"));
        platform.ReleaseShutdownBlock();
        EXPECT_EQ(calls.calls, (std::vector<std::string>{Awake, Back}));
    }
    // A system with none of the calls (Windows 95): nothing held, the update goes on.
    calls.calls.clear();
    {
        Win32Platform platform;
        platform.SetPowerApi(Win32PowerApi{});
        EXPECT_FALSE(platform.BlockShutdown("r"));
        platform.ReleaseShutdownBlock();
        EXPECT_FALSE(platform.Battery().known);
        EXPECT_TRUE(calls.calls.empty());
    }
    // A refused reason is not destroyed.
    calls.calls.clear();
    calls.createResult = FALSE;
    {
        Win32Platform platform;
        platform.SetPowerApi(Doubles(true));
        int window = 0;
        platform.SetShutdownWindow(&window);
        EXPECT_TRUE(platform.BlockShutdown("r"));
        platform.ReleaseShutdownBlock();
        EXPECT_EQ(calls.calls, (std::vector<std::string>{Awake, "reason create window r", Back}));
    }
}

// The unattended mode's hidden window: while the block is held it carries the reason and
// answers the session's end with no; once given back, the reason is gone and it says yes.
TEST_F(Win32Power, TheSessionWindowRefusesTheEndOnlyWhileBlocked) {
    Win32SessionWindow window;
    ASSERT_TRUE(window.Create());
    const HWND hwnd = static_cast<HWND>(window.Handle());
    Win32Platform platform;
    platform.SetPowerApi(Doubles(true));
    platform.SetSessionWindow(&window);
    EXPECT_EQ(::SendMessageA(hwnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_TRUE(platform.BlockShutdown("Updating"));
    EXPECT_EQ(::SendMessageA(hwnd, WM_QUERYENDSESSION, 0, 0), FALSE);
    platform.ReleaseShutdownBlock();
    EXPECT_EQ(::SendMessageA(hwnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(calls.calls, (std::vector<std::string>{Awake, "reason create window Updating",
                                                     "reason destroy window", Back}));
    // A system without the calls still refuses through the window.
    calls.calls.clear();
    platform.SetPowerApi(Win32PowerApi{});
    EXPECT_TRUE(platform.BlockShutdown("Updating"));
    EXPECT_EQ(::SendMessageA(hwnd, WM_QUERYENDSESSION, 0, 0), FALSE);
    platform.ReleaseShutdownBlock();
    EXPECT_EQ(::SendMessageA(hwnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    platform.SetSessionWindow(nullptr);
}

TEST_F(Win32Power, BatteryFromThePowerStatus) {
    struct Case {
        std::uint8_t line, flag, percent;
        BatteryStatus expected;
    };
    const Case cases[] = {
        {0, 0, 24, {true, true, 24}},      // on battery
        {0, 2, 4, {true, true, 4}},        // low
        {1, 8, 10, {true, false, 10}},     // charging on mains
        {1, 128, 255, {}},                 // no system battery
        {255, 0, 50, {}},                  // line status unknown
        {0, 255, 50, {}},                  // battery status unknown
        {0, 0, 255, {}},                   // charge unknown
    };
    for (const Case& c : cases) {
        const BatteryStatus got = BatteryFromPowerStatus(c.line, c.flag, c.percent);
        EXPECT_EQ(got.known, c.expected.known) << int(c.line) << " " << int(c.flag) << " " << int(c.percent);
        EXPECT_EQ(got.onBattery, c.expected.onBattery);
        EXPECT_EQ(got.percent, c.expected.percent);
    }
    Win32Platform platform;
    platform.SetPowerApi(Doubles(true));
    calls.powerStatus = TRUE;
    calls.status.ACLineStatus = 0;
    calls.status.BatteryFlag = 2;
    calls.status.BatteryLifePercent = 12;
    const BatteryStatus got = platform.Battery();
    EXPECT_TRUE(got.known);
    EXPECT_TRUE(got.onBattery);
    EXPECT_EQ(got.percent, 12);
    calls.powerStatus = FALSE;  // the call fails: nothing known
    EXPECT_FALSE(platform.Battery().known);
}

// The system's own calls (Wine's here): all four are found, and a block on a real window
// is granted and given back.
TEST_F(Win32Power, TheSystemsOwnCalls) {
    const Win32PowerApi api = LookUpPowerApi();
    EXPECT_NE(api.setThreadExecutionState, nullptr);
    EXPECT_NE(api.getSystemPowerStatus, nullptr);
    EXPECT_NE(api.shutdownBlockReasonCreate, nullptr);
    EXPECT_NE(api.shutdownBlockReasonDestroy, nullptr);
    ui::Win32MessagePump pump;
    ui::Win32MainWindow window(::GetModuleHandleA(nullptr), pump);
    ASSERT_TRUE(window.Create("HUZOFlash"));
    Win32Platform platform;
    platform.SetShutdownWindow(window.Handle());
    EXPECT_TRUE(platform.BlockShutdown("Updating the firmware of HUZO MQT-0140A"));
    platform.ReleaseShutdownBlock();
    (void)platform.Battery();  // whatever the machine has; it must not fail
    window.Close();
    pump.ProcessMessages();
}

// While an update runs the window answers "no" to the end of the session and ignores a
// close from the title bar or the taskbar.
TEST_F(Win32Power, TheWindowRefusesTheEndOfTheSessionAndClosingWhileUpdating) {
    ui::Win32MessagePump pump;
    ui::Win32MainWindow window(::GetModuleHandleA(nullptr), pump);
    ASSERT_TRUE(window.Create("HUZOFlash"));
    const HWND main = static_cast<HWND>(window.Handle());
    const HWND application = static_cast<HWND>(window.ApplicationHandle());
    EXPECT_EQ(::SendMessageA(main, WM_QUERYENDSESSION, 0, 0), TRUE);
    window.SetUpdateRunning(true);
    EXPECT_EQ(::SendMessageA(main, WM_QUERYENDSESSION, 0, 0), FALSE);
    EXPECT_EQ(::SendMessageA(application, WM_QUERYENDSESSION, 0, 0), FALSE);
    ::SendMessageA(main, WM_CLOSE, 0, 0);
    ::SendMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::SendMessageA(application, WM_CLOSE, 0, 0);
    pump.ProcessMessages();
    EXPECT_FALSE(window.Destroyed());
    EXPECT_TRUE(::IsWindow(main));
    window.SetUpdateRunning(false);
    EXPECT_EQ(::SendMessageA(main, WM_QUERYENDSESSION, 0, 0), TRUE);
    ::SendMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.Destroyed());
    pump.ProcessMessages();
}

// The simulated platform with the Win32 power services in place of its own (through
// doubles of the calls, so the order against the drive's commands can be seen).
std::size_t CommandsOf(const sim::SimulatedDrive* drive) { return drive->Trace().size(); }
const sim::SimulatedDrive* updatedDrive = nullptr;
std::size_t UpdatedDriveCommands() { return CommandsOf(updatedDrive); }

struct UpdateCase {
    const char* name;
    bool nt;
    int failInquiry;   // occurrence of a failing INQUIRY (the vendor-code gate), 0: none
    std::uint8_t battery;  // charge on battery power
    bool wrote;
};

TEST_F(Win32Power, WholeUpdateIsProtectedFromBeforeTheFirstWriteToTheEnd) {
    const UpdateCase cases[] = {
        {"verified, NT", true, 0, 90, true},
        {"verified, older family", false, 0, 90, true},
        {"failed gate", true, 6, 90, false},
        {"battery low", true, 0, 20, false},
    };
    const PackageSlots slots = EmbeddedPackageSlots();
    for (const UpdateCase& c : cases) {
        calls = PowerCalls{};
        sim::SimPlatformOptions options;
        options.ntFamily = c.nt;
        sim::SimPlatform platform(options);
        sim::SimulatedDrive drive(sim::ResolveDrive(sim::DriveSpec{}, sim::FactsOf(slots)));
        sim::SetUpArea(drive, sim::DriveSpec{}, slots);
        if (c.failInquiry != 0) {
            sim::Fault fault;
            fault.op = sim::Operation::Inquiry;
            fault.occurrence = c.failInquiry;
            fault.status = 2;
            fault.hasSense = true;
            fault.senseKey = 5;
            fault.asc = 0x24;
            drive.AddFault(fault);
        }
        platform.AddDrive(drive);
        Win32Platform win32;
        win32.SetPowerApi(Doubles(true));
        int windowHandle = 0;
        win32.SetShutdownWindow(&windowHandle);
        platform.SetPowerFrom(&win32);
        calls.powerStatus = TRUE;
        calls.status.ACLineStatus = 0;
        calls.status.BatteryLifePercent = c.battery;

        ui::HeadlessWindow window;
        ui::ScriptedDialogs dialogs;
        // On the NT family the pass-through back end reaches the drive through the
        // DeviceIoControl replacement; the simulated platform's first handle is 1000.
        sim::DeviceIoControlAdapter adapter;
        adapter.Attach(1000, drive);
        TAtapi atapi(platform, dialogs, adapter.Call());
        TForm1 form(atapi, platform, window, dialogs, slots);
        form.FormCreate();
        ASSERT_EQ(window.items.size(), 1u) << c.name;
        drive.ClearTrace();
        updatedDrive = &drive;
        calls.commandsNow = &UpdatedDriveCommands;
        dialogs.answers.push_back(ui::BoxAnswer::Cancel);
        form.BitBtn2Click();

        ASSERT_EQ(calls.calls.size(), 4u) << c.name;
        EXPECT_EQ(calls.calls[0], Awake);
        EXPECT_EQ(calls.commandsAt[0], 0u) << c.name << ": before Start's first command";
        EXPECT_EQ(calls.calls[2], "reason destroy window");
        EXPECT_EQ(calls.calls[3], Back);
        EXPECT_EQ(calls.commandsAt[3], drive.Trace().size()) << c.name << ": after the last command";
        EXPECT_EQ(drive.BankWriteCount() > 0, c.wrote) << c.name;
        EXPECT_FALSE(window.updateRunning);
        updatedDrive = nullptr;
    }
}

}  // namespace
}  // namespace huzo
