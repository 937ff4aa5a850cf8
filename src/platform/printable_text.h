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

}  // namespace huzo
