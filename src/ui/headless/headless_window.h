// A window without a screen: keeps every control's state, and reports each visible event
// (title, list item, status text, log line) as one text line to an optional sink.
#pragma once

#include "ui/dialogs.h"
#include "ui/headless/event_lines.h"
#include "ui/main_window.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace huzo::ui {

// Receives the event lines (ui/headless/event_lines.h).
using EventSink = std::function<void(const std::string& line)>;

class HeadlessWindow : public MainWindow {
public:
    explicit HeadlessWindow(EventSink sink = {}) : sink_(std::move(sink)) {}

    void SetTitle(std::string_view title) override;
    void DeviceListClear() override;
    void DeviceListAdd(std::string_view item) override;
    int DeviceListCount() const override { return static_cast<int>(items.size()); }
    int DeviceListIndex() const override { return itemIndex; }
    void SetDeviceListIndex(int index) override;
    std::string DeviceListItem(int index) const override;
    void SetDeviceListEnabled(bool enabled) override { listEnabled = enabled; }
    void RepaintDeviceList() override { ++repaints; }
    void SetEditText(std::string_view text) override { editText = text; }
    void SetStartEnabled(bool enabled) override { startEnabled = enabled; }
    void SetExitEnabled(bool enabled) override { exitEnabled = enabled; }
    void LogAdd(std::string_view line) override;
    void LogClear() override { log.clear(); }
    int LogCount() const override { return static_cast<int>(log.size()); }
    void LogSelect(int index) override { logSelected = index; }
    void RepaintLog() override { ++repaints; }
    void SetProgressRange(int minimum, int maximum) override;
    void SetProgressPosition(int position) override;
    void RepaintProgress() override { ++repaints; }
    void SetStatusText(std::string_view text) override;
    void Close() override { closed = true; }
    void SetUpdateRunning(bool running) override;
    // The user's close (title bar): refused while an update runs. True when it closed.
    bool RequestClose();

    // Called after every log line with the window as it is then (for tests that check what
    // the window showed at that moment).
    std::function<void(const HeadlessWindow&, const std::string& line)> onLog;

    std::string title;
    std::vector<std::string> titles;
    std::vector<std::string> items;
    int itemIndex = -1;
    bool listEnabled = true;
    bool startEnabled = true;
    bool exitEnabled = true;
    std::string editText;
    std::vector<std::string> log;
    int logSelected = -1;
    int progressMin = 0;
    int progressMax = 100;
    int progressPosition = 0;
    long progressSets = 0;
    std::string statusText;
    bool closed = false;
    long repaints = 0;
    bool updateRunning = false;
    // Every change of updateRunning, in order.
    std::vector<bool> updateRunningChanges;

private:
    void Emit(const std::string& line) const;
    EventSink sink_;
};

// Message boxes answered from a script: each box with a Cancel button takes the next
// answer; when the script runs out, OK. Boxes with only OK take no answer.
class ScriptedDialogs : public Dialogs {
public:
    explicit ScriptedDialogs(EventSink sink = {}) : sink_(std::move(sink)) {}

    void ShowMessage(std::string_view text) override;
    BoxAnswer MessageBox(std::string_view text, std::string_view caption, BoxButtons buttons,
                         BoxIcon icon, bool systemModal) override;

    // Called as each box or simple message appears, before it is answered (for tests that
    // check what else holds at that moment); caption is empty for a simple message.
    std::function<void(std::string_view text, std::string_view caption)> onShow;
    std::deque<BoxAnswer> answers;
    // When set, answers every box with a Cancel button instead of the script.
    std::function<BoxAnswer(std::string_view text, std::string_view caption)> choose;
    struct Box {
        std::string caption;
        std::string text;
        BoxButtons buttons;
        BoxIcon icon;
        bool systemModal;
        BoxAnswer answer;
    };
    std::vector<Box> boxes;
    std::vector<std::string> messages;

private:
    EventSink sink_;
};

}  // namespace huzo::ui
