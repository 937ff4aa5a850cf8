// The Windows program: drive discovery, the single-instance lock, the window and its
// message loop; with --list, --unattended or --record the same modes as on Linux, with no
// window. A GUI program has no console: --log keeps what happened, and the exit status is
// the process's.
#include "app/records/command_watch.h"
#include "app/exit_status.h"
#include "app/firmware_file.h"
#include "app/window/form1.h"
#include "app/records/log_file.h"
#include "app/modes/program_modes.h"
#include "app/modes/program_options.h"
#include "app/window/window_program_events.h"
#include "drive/tatapi.h"
#include "package/package.h"
#include "platform/printable_text.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"
#include "ui/headless/reporting_window.h"
#include "ui/win32/win32_dialogs.h"
#include "ui/win32/win32_main_window.h"
#include "ui/win32/win32_message_pump.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr const char* ApplicationTitle = "HUZOFlash";

// A program started from Explorer has no standard error: what it must say goes in a box
// there, and to standard error where one was given (a console, a redirection).
bool HasStandardError() {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    return err != nullptr && err != INVALID_HANDLE_VALUE;
}

void SayToUser(const std::string& said) {
    const std::string text = huzo::PrintableLine(said);
    if (HasStandardError()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    } else {
        ::MessageBoxA(nullptr, text.c_str(), ApplicationTitle, MB_OK | MB_ICONERROR);
    }
}

int RunWindow(HINSTANCE instance, int showCommand, const huzo::ProgramOptions& options) {
    huzo::LogFile log;
    if (!options.logFile.empty()) {
        std::string why;
        if (!log.Open(options.logFile, why)) {
            SayToUser("huzoflash: cannot open the log " + options.logFile + ": " + why);
            return huzo::ExitBadUsage;
        }
        // A log that stops being writable never stops an update: said once, in a box.
        log.SetFailureReporter([path = options.logFile](const std::string& failure) {
            ::MessageBoxA(nullptr, huzo::LogFailureText(path, failure).c_str(), ApplicationTitle,
                          MB_OK | MB_ICONWARNING);
        });
    }
    huzo::PackageSlots packageSlots;
    huzo::FirmwareFile firmware;
    std::string firmwareProblem;
    const int firmwareStatus =
        huzo::FirmwareOfOptions(options.packageFile, huzo::EmbeddedPackageSlots(), firmware, packageSlots, firmwareProblem);
    if (firmwareStatus == huzo::ExitVerified) huzo::WriteLogHeader(log, packageSlots);
    const huzo::ui::EventSink sink = [&log](const std::string& line) { log.Line(line); };
    huzo::CommandWatch watch;
    if (options.trace) watch.SetTrace([&log](const char* line) { log.Line(line); });

    huzo::Win32Platform platform;
    huzo::ui::Win32MessagePump pump;
    platform.SetMessagePump(&pump);
    huzo::ui::Win32Dialogs win32Dialogs(ApplicationTitle);
    huzo::ui::ReportingDialogs dialogs(win32Dialogs, sink);
    // A file given that cannot be used: one box, and the program ends before any drive is
    // asked anything.
    if (firmwareStatus != huzo::ExitVerified) {
        dialogs.MessageBox(std::string(huzo::FirmwareFileProblemText) + firmwareProblem + huzo::FirmwareFileNothingWritten,
                           "ERROR", huzo::ui::BoxButtons::Ok, huzo::ui::BoxIcon::Error, false);
        return firmwareStatus;
    }

    // A second copy ends here, silently, before its scan could send anything to a drive
    // that the first copy may be flashing.
    if (!platform.AcquireSingleInstance(huzo::InstanceLockName)) return 0;

    // Drive discovery comes next, before the window.
    huzo::TAtapi atapi(platform, dialogs, {}, &watch);
    huzo::LogScannedDrives(log, atapi);

    huzo::ui::Win32MainWindow win32Window(instance, pump);
    if (!win32Window.Create(ApplicationTitle)) return 0;
    platform.SetShutdownWindow(win32Window.Handle());
    // Every box from here on is owned by the window and keeps it disabled while it shows.
    win32Dialogs.SetOwner(win32Window.Handle());
    huzo::ui::ReportingWindow window(win32Window, sink);
    huzo::TForm1 form(atapi, platform, window, dialogs, packageSlots);
    // The window saves a copy of the drive's firmware before every update.
    form.copyRule.make = true;
    // Every Start adds a line to the history of updates (a failure to write it: one box).
    form.historyRule.write = true;
    form.commandWatch = &watch;
    huzo::WindowProgramEvents events(form, platform, log);
    win32Window.SetEvents(&events);
    // From here on drive commands run on their own thread while the window keeps painting;
    // without the thread they run here, as in the modes without a window.
    platform.StartCommandThread();
    form.FormCreate();
    win32Window.Show(showCommand);
    pump.Run();
    platform.StopCommandThread();
    platform.SetShutdownWindow(nullptr);
    win32Window.SetEvents(nullptr);
    win32Dialogs.SetOwner(nullptr);
    return 0;
}

int RunWithoutWindow(const huzo::ProgramOptions& options) {
    huzo::Win32Platform platform;
    huzo::PackageSlots packageSlots;
    huzo::FirmwareFile firmware;
    std::string firmwareProblem;
    const int firmwareStatus =
        huzo::FirmwareOfOptions(options.packageFile, huzo::EmbeddedPackageSlots(), firmware, packageSlots, firmwareProblem);
    // The unattended mode flashes with no window of its own: a hidden one refuses the
    // session's end during the update and carries the block's reason. Its messages are
    // passed where the window's would be: in the update's waits, and while each drive
    // command runs on the command thread.
    huzo::Win32SessionWindow sessionWindow;
    huzo::ui::Win32MessagePump pump;
    if (options.mode == huzo::ProgramMode::Unattended && sessionWindow.Create()) {
        platform.SetSessionWindow(&sessionWindow);
        platform.SetMessagePump(&pump);
        platform.StartCommandThread();
    }
    huzo::ModeEnvironment environment{platform, {}, packageSlots, stdout, stderr, firmwareProblem, firmwareStatus};
    const int status = huzo::RunProgramMode(options, environment);
    platform.StopCommandThread();
    platform.SetMessagePump(nullptr);
    platform.SetSessionWindow(nullptr);
    return status;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    const std::vector<std::string> arguments(__argv + 1, __argv + __argc);
    huzo::ProgramOptions options;
    std::string out, error;
    const int early = huzo::ParseProgramArguments(arguments, options, out, error);
    if (early >= 0) {
        // Help and version are seen when the output is redirected; bad usage is said in a
        // box when there is nowhere else to say it.
        std::fputs(out.c_str(), stdout);
        if (!error.empty()) SayToUser("huzoflash: " + error);
        return early;
    }
    try {
        if (options.mode != huzo::ProgramMode::Window) return RunWithoutWindow(options);
        return RunWindow(instance, showCommand, options);
    } catch (const std::exception& error) {
        // The application's exception display: the text, and the program ends.
        // (The unattended mode reports an update's own failures itself.)
        if (options.mode != huzo::ProgramMode::Window) return huzo::ExitRefused;
        ::MessageBoxA(nullptr, error.what(), ApplicationTitle, MB_OK | MB_ICONERROR);
    } catch (...) {
        if (options.mode != huzo::ProgramMode::Window) return huzo::ExitRefused;
        ::MessageBoxA(nullptr, "Unexpected error", ApplicationTitle, MB_OK | MB_ICONERROR);
    }
    return 0;
}
