/*
 * HeadlessWindow keeps each control's state in public fields for tests, and passes title, list
 * item, log and status changes to the sink as event lines. ScriptedDialogs records each box and
 * message, and answers boxes from choose, then from the answers queue, then with OK.
 */
#include "ui/headless/headless_window.h"

#include "ui/headless/event_lines.h"

namespace huzo::ui {

void HeadlessWindow::Emit(const std::string& line) const {
    if (sink_) sink_(line);
}

void HeadlessWindow::SetTitle(std::string_view text) {
    title = text;
    titles.push_back(title);
    Emit(TitleLine(text));
}

// Clearing emits no line and drops the selection.
void HeadlessWindow::DeviceListClear() {
    items.clear();
    itemIndex = -1;
}

void HeadlessWindow::DeviceListAdd(std::string_view item) {
    items.emplace_back(item);
    Emit(ListLine(item));
}

void HeadlessWindow::SetDeviceListIndex(int index) {
    // Out-of-range indexes clear the selection: with three items, 3 or -5 leave itemIndex at -1.
    itemIndex = (index >= 0 && index < DeviceListCount()) ? index : -1;
}

std::string HeadlessWindow::DeviceListItem(int index) const {
    if (index < 0 || index >= DeviceListCount()) return {};
    return items[static_cast<std::size_t>(index)];
}

void HeadlessWindow::LogAdd(std::string_view line) {
    log.emplace_back(line);
    Emit(LogLine(line));
    // Runs after the line is stored and emitted, so the callback sees it as the last log entry.
    if (onLog) onLog(*this, log.back());
}

void HeadlessWindow::SetProgressRange(int minimum, int maximum) {
    progressMin = minimum;
    progressMax = maximum;
}

void HeadlessWindow::SetProgressPosition(int position) {
    // Like a progress bar, the position stays inside the range.
    if (position < progressMin) position = progressMin;
    // If minimum exceeds maximum, this second check wins: a range of 10 to 5 turns 7 into 10 and
    // then into 5.
    if (position > progressMax) position = progressMax;
    progressPosition = position;
    // Counts every call, whether the position was clamped or not.
    ++progressSets;
}

void HeadlessWindow::SetStatusText(std::string_view text) {
    statusText = text;
    Emit(StatusLine(text));
}

void HeadlessWindow::SetUpdateRunning(bool running) {
    updateRunning = running;
    updateRunningChanges.push_back(running);
}

bool HeadlessWindow::RequestClose() {
    if (updateRunning) return false;
    closed = true;
    return true;
}

void ScriptedDialogs::ShowMessage(std::string_view text) {
    if (onShow) onShow(text, {});
    messages.emplace_back(text);
    if (sink_) sink_(DialogLine(text));
}

BoxAnswer ScriptedDialogs::MessageBox(std::string_view text, std::string_view caption,
                                      BoxButtons buttons, BoxIcon icon, bool systemModal) {
    if (onShow) onShow(text, caption);
    BoxAnswer answer = BoxAnswer::Ok;
    // choose takes precedence over the queue, and OK-only boxes neither consult nor consume either
    // one, so queued answers pair only with OkCancel boxes.
    if (buttons == BoxButtons::OkCancel && choose) {
        answer = choose(text, caption);
    } else if (buttons == BoxButtons::OkCancel && !answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    boxes.push_back(Box{std::string(caption), std::string(text), buttons, icon, systemModal, answer});
    if (sink_) sink_(BoxLine(caption, text, answer));
    return answer;
}

}  // namespace huzo::ui
