#include "sim/spec_text.h"

namespace huzo::sim {

namespace {

bool ParseNumber(const std::string& text, int base, long limit, long& value) {
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * base + digit;
        if (value > limit) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (true) {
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
