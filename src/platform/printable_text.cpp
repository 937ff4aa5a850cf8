#include "platform/printable_text.h"

namespace huzo {

std::string PrintableText(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '|' && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

std::string PrintableText(const char* text) {
    return PrintableText(std::string_view(text == nullptr ? "" : text));
}

}  // namespace huzo
