// The event lines every front end writes, in one place: "title: T", "list: ITEM",
// "status: TEXT", "log: LINE", "box: CAPTION | TEXT -> ok|cancel" and "dialog: TEXT", line
// breaks inside TEXT written as \n and other control bytes as \xNN (PrintableLine): drive
// text reaches these lines.
#pragma once

#include "ui/dialogs.h"

#include <string>
#include <string_view>

namespace huzo::ui {

std::string EscapeLineBreaks(std::string_view text);

std::string TitleLine(std::string_view title);
std::string ListLine(std::string_view item);
std::string StatusLine(std::string_view text);
std::string LogLine(std::string_view line);
std::string BoxLine(std::string_view caption, std::string_view text, BoxAnswer answer);
std::string DialogLine(std::string_view text);

}  // namespace huzo::ui
