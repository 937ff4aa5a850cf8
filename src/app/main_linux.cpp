// huzoflash on Linux: one copy per machine, the drives found at start, the Qt window.
#include "app/command_watch.h"
#include "app/exit_status.h"
#include "app/firmware_file.h"
#include "app/form1.h"
#include "app/log_file.h"
#include "app/program_modes.h"
#include "app/program_options.h"
#include "platform/dbus/system_bus_power.h"
#include "platform/posix/posix_platform.h"
#include "ui/headless/reporting_window.h"
#include "ui/qt/logind_restart.h"
#include "ui/qt/qt_dialogs.h"
#include "ui/qt/qt_main_window.h"
#include "ui/qt/qt_message_pump.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr const char* ApplicationTitle = "HUZOFlash";

void ShowException(const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle),
                    QString::fromLocal8Bit(error.what()), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// An exception that leaves an event handler is shown, and the program ends.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            ShowException(error);
            QCoreApplication::exit(0);
            return true;
        }
    }
};

// The window's events, passed on to the form; once Start's update has ended and given
// everything back, a signal held back during it is reported and acted on.
class EventsEndingAsAsked : public huzo::ui::WindowEvents {
public:
    EventsEndingAsAsked(huzo::TForm1& form, huzo::PlatformServices& platform, huzo::LogFile& log)
        : form_(form), platform_(platform), log_(log) {}
    void OnPaint() override { form_.OnPaint(); }
    void OnActivate() override { form_.OnActivate(); }
    void OnDeviceChange() override { form_.OnDeviceChange(); }
    void OnStatusDoubleClick() override { form_.OnStatusDoubleClick(); }
    void OnStart() override {
        form_.OnStart();
        huzo::ReportHeldEndRequest(platform_, log_);
        platform_.ActOnHeldEndRequest();
    }
    void OnExit() override { form_.OnExit(); }
    void OnFileChosen(const std::string& path) override { form_.OnFileChosen(path); }

private:
    huzo::TForm1& form_;
    huzo::PlatformServices& platform_;
    huzo::LogFile& log_;
};

// The modes without a display: no GUI application, no window, no X or Wayland needed. A
// core application is there for the restart request over the system bus.
int RunWithoutDisplay(int argc, char** argv, const huzo::ProgramOptions& options) {
    huzo::PosixPlatform platform;
    QCoreApplication application(argc, argv);
    // Only the program itself restarts the computer, through the session manager.
    platform.SetRestartHandler([] { huzo::ui::RequestLogindReboot(); });
    // The inhibitor lock and the battery come from the system bus (QtDBus needs the core
    // application only).
    huzo::QtSystemBusPower power;
    platform.SetSystemBusPower(&power);
    // (Qt's keyword macros forbid the member's name here: the slots go through a local.)
    huzo::PackageSlots packageSlots;
    huzo::FirmwareFile firmware;
    std::string firmwareProblem;
    const int firmwareStatus =
        huzo::FirmwareOfOptions(options.packageFile, huzo::EmbeddedPackageSlots(), firmware, packageSlots, firmwareProblem);
    huzo::ModeEnvironment environment{platform, {}, packageSlots, stdout, stderr, firmwareProblem, firmwareStatus};
    const int status = huzo::RunProgramMode(options, environment);
    // A signal held back during the update ends the program now, as it asked.
    platform.ActOnHeldEndRequest();
    return status;
}

// The window. Its exit status is 0 (--log keeps what happened), but for a firmware file
// that cannot be used.
int RunWindow(int argc, char** argv, const huzo::ProgramOptions& options) {
    huzo::LogFile log;
    if (!huzo::OpenProgramLog(log, options.logFile, stderr)) return huzo::ExitBadUsage;
    huzo::PackageSlots packageSlots;
    huzo::FirmwareFile firmware;
    std::string firmwareProblem;
    const int firmwareStatus =
        huzo::FirmwareOfOptions(options.packageFile, huzo::EmbeddedPackageSlots(), firmware, packageSlots, firmwareProblem);
    if (firmwareStatus == huzo::ExitVerified) huzo::WriteLogHeader(log, packageSlots);
    const huzo::ui::EventSink sink = [&log](const std::string& line) { log.Line(line); };
    huzo::CommandWatch watch;
    if (options.trace) watch.SetTrace([&log](const char* line) { log.Line(line); });

    huzo::PosixPlatform platform;
    // Only the program itself restarts the computer, through the session manager.
    platform.SetRestartHandler([] { huzo::ui::RequestLogindReboot(); });

    Application application(argc, argv);
    // The application's name, not its display name: Qt would append a display name to
    // every window title.
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    // The inhibitor lock and the battery come from the system bus.
    huzo::QtSystemBusPower power;
    platform.SetSystemBusPower(&power);

    try {
        huzo::ui::QtDialogs qtDialogs;
        huzo::ui::ReportingDialogs dialogs(qtDialogs, sink);
        // Built without firmware and given no file (the only way to the bad-usage status
        // here): the Open dialog takes the place of the carried package; cancelling it ends
        // the program, as the user chose, before any drive is asked anything.
        if (firmwareStatus == huzo::ExitBadUsage) {
            if (!huzo::AskFirmwareFile([] { return huzo::ui::ChooseFirmwareFileDialog(nullptr); }, dialogs,
                                       firmware, packageSlots))
                return 0;
            huzo::WriteLogHeader(log, packageSlots);
        } else if (firmwareStatus != huzo::ExitVerified) {
            // A file given that cannot be used: one box, and the program ends before any
            // drive is asked anything.
            dialogs.MessageBox(std::string(huzo::FirmwareFileProblemText) + firmwareProblem +
                                   huzo::FirmwareFileNothingWritten,
                               "ERROR", huzo::ui::BoxButtons::Ok, huzo::ui::BoxIcon::Error, false);
            return firmwareStatus;
        }

        // A second copy ends here, silently, before its scan could send anything to a drive
        // that the first copy may be flashing.
        if (!platform.AcquireSingleInstance(huzo::InstanceLockName)) return 0;

        // Drive access starts before the window: the scan runs and entry 0 is current.
        huzo::TAtapi atapi(platform, dialogs, {}, &watch);
        huzo::LogScannedDrives(log, atapi);

        huzo::ui::QtMainWindow qtWindow;
        // Every box from here on is owned by the window and blocks it while it shows.
        qtDialogs.SetOwner(qtWindow.Widget());
        huzo::ui::ReportingWindow window(qtWindow, sink);
        huzo::TForm1 form(atapi, platform, window, dialogs, packageSlots);
        // The window saves a copy of the drive's firmware before every update.
        form.copyRule.make = true;
        // Every Start adds a line to the history of updates (a failure to write it: one box).
        form.historyRule.write = true;
        form.commandWatch = &watch;
        EventsEndingAsAsked events(form, platform, log);
        qtWindow.SetEvents(&events);
        huzo::ui::QtMessagePump pump;
        platform.SetMessagePump(&pump);
        // From here on drive commands run on their own thread while the window keeps
        // painting; without the thread they run here, as in the modes without a window.
        if (!platform.StartCommandThread())
            std::fprintf(stderr, "huzoflash: no thread for the drive commands; the window may not paint during them\n");

        form.FormCreate();
        qtWindow.Show();
        QApplication::exec();

        platform.StopCommandThread();
        platform.SetMessagePump(nullptr);
        qtWindow.SetEvents(nullptr);
        qtDialogs.SetOwner(nullptr);
    } catch (const std::exception& error) {
        log.Line(std::string("error: ") + error.what());
        ShowException(error);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    huzo::ProgramOptions options;
    std::string out, error;
    const int early = huzo::ParseProgramArguments(arguments, options, out, error);
    if (early >= 0) {
        std::fputs(out.c_str(), stdout);
        if (!error.empty()) std::fprintf(stderr, "huzoflash: %s\n", error.c_str());
        return early;
    }
    if (options.mode != huzo::ProgramMode::Window) {
        try {
            return RunWithoutDisplay(argc, argv, options);
        } catch (const std::exception& failure) {
            // (The unattended mode reports an update's own failures itself.)
            std::fprintf(stderr, "huzoflash: %s\n", failure.what());
            return huzo::ExitRefused;
        }
    }
    return RunWindow(argc, argv, options);
}
