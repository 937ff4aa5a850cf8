// The main window as a Qt 6 Widgets window: fixed 298 x 315 client area, the controls at
// their pixel places, events forwarded to the form logic.
#pragma once

#include <functional>
#include <string>

#include "ui/main_window.h"

#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QWidget;

namespace huzo::ui {

class SessionEndGuard;

class QtMainWindow : public MainWindow {
public:
    QtMainWindow();
    ~QtMainWindow() override;
    QtMainWindow(const QtMainWindow&) = delete;
    QtMainWindow& operator=(const QtMainWindow&) = delete;

    // Where the window's events go (null: nowhere).
    void SetEvents(WindowEvents* events) { events_ = events; }
    WindowEvents* Events() const { return events_; }

    // The top-level window.
    QWidget* Widget() const;
    void Show();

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
    // Closes the window once control is back in the event loop (the form may ask for it
    // from inside its own paint event). Closing the last window ends the program.
    void Close() override;
    // While an update runs the window cannot be closed and the user's session is held
    // from ending (session_end_guard.h).
    void SetUpdateRunning(bool running) override;
    bool UpdateRunning() const { return updateRunning_; }

    // The controls, by their form names (for tests and screenshots).
    QGroupBox* GroupBox1() const { return groupBox1_; }
    QGroupBox* GroupBox2() const { return groupBox2_; }
    QComboBox* SelDevice() const { return selDevice_; }
    QLineEdit* Edit1() const { return edit1_; }
    // The button beside Edit1 that chooses a firmware file.
    QPushButton* SelectFileButton() const { return selectFile_; }
    // What the button asks for a file (default: Qt's file dialog); an empty answer chooses
    // nothing. Tests put their own here.
    void SetFileChooser(std::function<std::string()> chooser) { chooser_ = std::move(chooser); }
    // A file chosen or dropped (a path in the system's encoding): goes to the form, unless
    // an update runs.
    void TakeFile(const std::string& path);
    QPushButton* BitBtn2() const { return bitBtn2_; }
    QPushButton* BitBtn3() const { return bitBtn3_; }
    QListWidget* ListBox1() const { return listBox1_; }
    QWidget* StatusBar1() const;
    QProgressBar* ProgressBar1() const { return progressBar1_; }

    std::string StatusText() const;
    int ProgressPosition() const { return progressPosition_; }
    // How often the progress bar itself was changed (settings that leave its fill as it
    // is do not reach it) and how often it was painted at once.
    long ProgressBarUpdates() const { return progressBarUpdates_; }
    long ProgressRepaints() const { return progressRepaints_; }
    bool Closing() const { return closing_; }

private:
    class FormWidget;
    class StatusBarWidget;
    friend class FormWidget;
    friend class StatusBarWidget;

    void ApplyClassicStyle();
    int FillOf(int position) const;
    void ShowProgress();

    WindowEvents* events_ = nullptr;
    std::unique_ptr<FormWidget> form_;
    QGroupBox* groupBox1_ = nullptr;
    QGroupBox* groupBox2_ = nullptr;
    QComboBox* selDevice_ = nullptr;
    QLineEdit* edit1_ = nullptr;
    QPushButton* selectFile_ = nullptr;
    std::function<std::string()> chooser_;
    QPushButton* bitBtn2_ = nullptr;
    QPushButton* bitBtn3_ = nullptr;
    QListWidget* listBox1_ = nullptr;
    StatusBarWidget* statusBar1_ = nullptr;
    QProgressBar* progressBar1_ = nullptr;
    int progressMin_ = 0;
    int progressMax_ = 100;
    int progressPosition_ = 0;
    long progressBarUpdates_ = 0;
    long progressRepaints_ = 0;
    int shownFill_ = 0;          // the fill the bar shows, in pixels of its width
    bool progressDirty_ = false; // changed since its last immediate repaint
    bool closing_ = false;
    bool updateRunning_ = false;
    std::unique_ptr<SessionEndGuard> sessionGuard_;
};

}  // namespace huzo::ui
