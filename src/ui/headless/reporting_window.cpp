/*
 * Each reported call first lets the wrapped window or dialogs act and then writes the event line.
 * The exception is a simple message, whose line goes out before the wrapped dialog can block.
 */
#include "ui/headless/reporting_window.h"

#include "ui/headless/event_lines.h"

namespace huzo::ui {

void ReportingWindow::SetTitle(std::string_view title) {
    inner_.SetTitle(title);
    if (sink_) sink_(TitleLine(title));
}

void ReportingWindow::DeviceListAdd(std::string_view item) {
    inner_.DeviceListAdd(item);
    if (sink_) sink_(ListLine(item));
}

void ReportingWindow::LogAdd(std::string_view line) {
    inner_.LogAdd(line);
    if (sink_) sink_(LogLine(line));
}

void ReportingWindow::SetStatusText(std::string_view text) {
    inner_.SetStatusText(text);
    if (sink_) sink_(StatusLine(text));
}

void ReportingDialogs::ShowMessage(std::string_view text) {
    // Reported first: the dialog waits for the person.
    if (sink_) sink_(DialogLine(text));
    inner_.ShowMessage(text);
}

BoxAnswer ReportingDialogs::MessageBox(std::string_view text, std::string_view caption, BoxButtons buttons,
                                       BoxIcon icon, bool systemModal) {
    // The box line needs the answer, so it is written only after the wrapped box returns.
    const BoxAnswer answer = inner_.MessageBox(text, caption, buttons, icon, systemModal);
    if (sink_) sink_(BoxLine(caption, text, answer));
    return answer;
}

}  // namespace huzo::ui
