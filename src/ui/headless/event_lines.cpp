/*
 * Each line is a fixed prefix plus the escaped text, so a line break inside drive text never
 * splits one event across two output lines.
 */
#include "ui/headless/event_lines.h"

#include "platform/printable_text.h"

namespace huzo::ui {

std::string EscapeLineBreaks(std::string_view text) { return PrintableLine(text); }

std::string TitleLine(std::string_view title) { return "title: " + EscapeLineBreaks(title); }
std::string ListLine(std::string_view item) { return "list: " + EscapeLineBreaks(item); }
std::string StatusLine(std::string_view text) { return "status: " + EscapeLineBreaks(text); }
std::string LogLine(std::string_view line) { return "log: " + EscapeLineBreaks(line); }
std::string DialogLine(std::string_view text) { return "dialog: " + EscapeLineBreaks(text); }

// Caption and text are escaped separately: caption "Warn", text "a" and Cancel give "box: Warn | a
// -> cancel".
std::string BoxLine(std::string_view caption, std::string_view text, BoxAnswer answer) {
    return "box: " + EscapeLineBreaks(caption) + " | " + EscapeLineBreaks(text) + " -> " +
           (answer == BoxAnswer::Ok ? "ok" : "cancel");
}

}  // namespace huzo::ui
