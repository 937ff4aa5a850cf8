// Text that comes from outside (a drive's identification and revision, a device path, a
// file's identity) made safe for a line that leaves the program: a terminal, a log, an
// event line. Every such line goes through this one function.
#pragma once

#include <string>
#include <string_view>

namespace huzo {

// Printable ASCII stays; anything else, and '|' and '\' (the separators of the lines and
// of the escapes), becomes \xNN. A NUL ends the char* form; the string_view form escapes it.
std::string PrintableText(std::string_view text);
std::string PrintableText(const char* text);

// The same for a line of the program's own that may carry such text (an event line, a log
// line): a line break becomes \n, and '|' and '\' stay (they belong to the line's own
// form); every other byte below 0x20 or from 0x7F on becomes \xNN, as above. A line that
// went through once comes out the same a second time.
std::string PrintableLine(std::string_view text);

}  // namespace huzo
