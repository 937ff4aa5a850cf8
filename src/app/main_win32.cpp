// The Windows program: drive discovery, the single-instance lock, the window and its
// message loop. Takes no arguments and always ends with exit code 0.
#include "app/form1.h"
#include "drive/tatapi.h"
#include "package/package.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"
#include "ui/win32/win32_dialogs.h"
#include "ui/win32/win32_main_window.h"
#include "ui/win32/win32_message_pump.h"

#include <exception>

namespace {

constexpr const char* ApplicationTitle = "HUZOFlash";
constexpr const char* InstanceLockName = "MyAPP";

int Run(HINSTANCE instance, int showCommand) {
    huzo::Win32Platform platform;
    huzo::ui::Win32MessagePump pump;
    platform.SetMessagePump(&pump);
    huzo::ui::Win32Dialogs dialogs(ApplicationTitle);

    // Drive discovery comes first, before anything else of the program, also in a copy
    // that the lock below then ends.
    huzo::TAtapi atapi(platform, dialogs);

    if (!platform.AcquireSingleInstance(InstanceLockName)) return 0;

    huzo::ui::Win32MainWindow window(instance, pump);
    if (!window.Create(ApplicationTitle)) return 0;
    huzo::TForm1 form(atapi, platform, window, dialogs, huzo::EmbeddedPackageSlots());
    window.SetEvents(&form);
    form.FormCreate();
    window.Show(showCommand);
    pump.Run();
    window.SetEvents(nullptr);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    try {
        return Run(instance, showCommand);
    } catch (const std::exception& error) {
        // The application's exception display: the text, and the program ends.
        ::MessageBoxA(nullptr, error.what(), ApplicationTitle, MB_OK | MB_ICONERROR);
    } catch (...) {
        ::MessageBoxA(nullptr, "Unexpected error", ApplicationTitle, MB_OK | MB_ICONERROR);
    }
    return 0;
}
