// The controls of the main window, as the form logic sees them. Implemented by the
// Qt, Win32 and headless windows; the form logic never knows which one runs.
#pragma once

#include <string>
#include <string_view>

namespace huzo::ui {

class MainWindow {
public:
    virtual ~MainWindow() = default;

    virtual void SetTitle(std::string_view title) = 0;

    // SelDevice: drop-down list of drives.
    virtual void DeviceListClear() = 0;
    virtual void DeviceListAdd(std::string_view item) = 0;
    virtual int DeviceListCount() const = 0;
    virtual int DeviceListIndex() const = 0;  // -1: no selection
    virtual void SetDeviceListIndex(int index) = 0;
    virtual std::string DeviceListItem(int index) const = 0;
    virtual void SetDeviceListEnabled(bool enabled) = 0;
    virtual void RepaintDeviceList() = 0;

    // Edit1: read-only firmware identity.
    virtual void SetEditText(std::string_view text) = 0;

    // BitBtn2 (Start) and BitBtn3 (Exit).
    virtual void SetStartEnabled(bool enabled) = 0;
    virtual void SetExitEnabled(bool enabled) = 0;

    // ListBox1: the message log.
    virtual void LogAdd(std::string_view line) = 0;
    virtual void LogClear() = 0;
    virtual int LogCount() const = 0;
    virtual void LogSelect(int index) = 0;  // -1 clears the selection
    virtual void RepaintLog() = 0;

    // ProgressBar1.
    virtual void SetProgressRange(int minimum, int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void RepaintProgress() = 0;

    // StatusBar1, panel 0.
    virtual void SetStatusText(std::string_view text) = 0;

    // Closes the window, which ends the program.
    virtual void Close() = 0;

    // While an update runs the window refuses to be closed by the user (title bar, system
    // menu, taskbar) and, where the system asks the windows first (Windows), refuses to let
    // the session end. Close() from the program still closes.
    virtual void SetUpdateRunning(bool running) = 0;
};

}  // namespace huzo::ui

namespace huzo::ui {

// What the window reports to the form logic. The toolkit calls these from its message
// loop: OnPaint on every paint, OnActivate when the window becomes active, OnDeviceChange
// when the user picks a drive, OnStatusDoubleClick, OnStart and OnExit for the buttons.
// No member has a body here: whoever receives the events says what each one does.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void OnPaint() = 0;
    virtual void OnActivate() = 0;
    virtual void OnDeviceChange() = 0;
    virtual void OnStatusDoubleClick() = 0;
    virtual void OnStart() = 0;
    virtual void OnExit() = 0;
    // A firmware file chosen with the button beside Edit1 or dropped on the window (a path
    // in the system's own encoding). Windows that offer no choice never call it.
    virtual void OnFileChosen(const std::string& path) = 0;
};

}  // namespace huzo::ui
