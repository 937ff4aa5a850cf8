/*
 * Splits description text into fields and reads bounded decimal or hexadecimal whole numbers; both
 * number readers share one digit loop that differs only in base.
 */
#include "sim/spec_text.h"

#include <cstdint>

namespace huzo::sim {

namespace {

// Computed in 64 bits whatever the width of long (32 bits on Windows), and checked before
// each step, so that no text wraps around to a small number.
bool ParseNumber(const std::string& text, int base, long limit, long& value) {
    // Longer text is refused before any digit is read, and a negative limit accepts nothing.
    if (text.empty() || text.size() > 10 || limit < 0) return false;
    const std::uint64_t bound = static_cast<std::uint64_t>(limit);
    std::uint64_t number = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // With limit 255 in base 10, "256" stops here: after "25" the check is 25 > (255 - 6) / 10
        // = 24, while "255" passes because 25 > 25 is false.
        if (digit > bound || number > (bound - digit) / static_cast<unsigned>(base)) return false;
        number = number * static_cast<unsigned>(base) + digit;
    }
    value = static_cast<long>(number);
    return true;
}

}  // namespace

std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (true) {
        // Each separator closes one part, so "a,,b" gives "a", "" and "b", and a trailing
        // separator gives an empty last part.
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

bool ParseDecimal(const std::string& text, long limit, long& value) {
    return ParseNumber(text, 10, limit, value);
}

bool ParseHex(const std::string& text, long limit, long& value) {
    return ParseNumber(text, 16, limit, value);
}

}  // namespace huzo::sim
