// The main window on Win32: a fixed-size window of class "TForm1" with the drive list,
// the identity field, Start and Exit, the message log and the status bar with its
// progress bar, owned by an invisible application window that carries the application
// title (the text of the taskbar button).
#pragma once

#include "ui/main_window.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/win32_message_pump.h"

#include <climits>
#include <cstdint>
#include <string>

namespace huzo::ui {

class Win32MainWindow : public MainWindow {
public:
    // instance: the program's module (for the window classes and the icon).
    Win32MainWindow(void* instance, Win32MessagePump& pump);
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    // Creates the application window with the given title and the main window with all
    // its controls, not yet visible. False when a window could not be created.
    bool Create(const char* applicationTitle);
    void SetEvents(WindowEvents* events) { events_ = events; }
    // Shows the main window (a ShowWindow command).
    void Show(int showCommand);

    void* Handle() const { return window_; }
    void* ApplicationHandle() const { return application_; }
    void* Control(win32::ControlId id) const;
    bool Destroyed() const { return destroyed_; }
    // Number of position changes actually sent to the progress bar: only those that change
    // the width of its filled part.
    long ProgressUpdates() const { return progressUpdates_; }

    void SetTitle(std::string_view title) override;
    void DeviceListClear() override;
    void DeviceListAdd(std::string_view item) override;
    int DeviceListCount() const override;
    int DeviceListIndex() const override;
    void SetDeviceListIndex(int index) override;
    std::string DeviceListItem(int index) const override;
    void SetDeviceListEnabled(bool enabled) override;
    void RepaintDeviceList() override;
    void SetEditText(std::string_view text) override;
    void SetStartEnabled(bool enabled) override;
    void SetExitEnabled(bool enabled) override;
    void LogAdd(std::string_view line) override;
    void LogClear() override;
    int LogCount() const override;
    void LogSelect(int index) override;
    void RepaintLog() override;
    void SetProgressRange(int minimum, int maximum) override;
    void SetProgressPosition(int position) override;
    void RepaintProgress() override;
    void SetStatusText(std::string_view text) override;
    void Close() override;
    void SetUpdateRunning(bool running) override;
    bool UpdateRunning() const { return updateRunning_; }

    // One message of the main window (called by its window procedure).
    std::intptr_t HandleMessage(void* hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // One message of the application window.
    std::intptr_t HandleApplicationMessage(void* hwnd, unsigned message, std::uintptr_t wParam,
                                           std::intptr_t lParam);

private:
    bool CreateControls();
    // The "..." button: the common Open dialog over the window; the chosen file goes to the
    // form. A file dropped on the window: the first of the drop goes to the form.
    void ChooseFile();
    void TakeDroppedFile(void* drop);
    void TakeFile(const std::string& path);
    void* CreateChild(const char* className, const char* text, unsigned long style,
                      unsigned long exStyle, int x, int y, int width, int height, int id,
                      void* parent);

    void* instance_;
    Win32MessagePump& pump_;
    WindowEvents* events_ = nullptr;
    void* application_ = nullptr;  // HWND
    void* window_ = nullptr;       // HWND
    void* font_ = nullptr;         // HFONT
    void* icon_ = nullptr;         // HICON
    void* lastFocus_ = nullptr;    // HWND of the control that had the focus
    bool destroyed_ = false;
    bool updateRunning_ = false;
    // What the progress bar shows: its range, the position last given, and the width of
    // its filled part for that position (INT_MIN: not known, the next position is sent).
    int progressMin_ = 0;
    int progressMax_ = 100;
    int progressPosition_ = INT_MIN;
    int progressPixels_ = INT_MIN;
    int progressWidth_ = 0;  // the bar's inner width in pixels
    long progressUpdates_ = 0;
};

}  // namespace huzo::ui
