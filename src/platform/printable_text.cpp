/*
 * Copies text byte by byte, keeping printable ASCII and escaping other bytes as backslash-x plus
 * two lowercase hex digits; PrintableText also escapes bar and backslash, PrintableLine keeps them
 * and writes a line break as backslash-n.
 */
#include "platform/printable_text.h"

namespace huzo {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    // Byte 0xE9 gives \xe9: the high nibble 14 from byte >> 4, the low nibble 9 from byte & 0x0F.
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

bool Plain(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (Plain(byte) && byte != '|' && byte != '\\') out += c;
        else AppendEscaped(out, byte);
    }
    return out;
}

std::string PrintableLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (Plain(byte)) out += c;
        else if (c == '\n') out += "\\n";
        else AppendEscaped(out, byte);
    }
    return out;
}

std::string PrintableText(const char* text) {
    // A null pointer gives an empty result.
    return PrintableText(std::string_view(text == nullptr ? "" : text));
}

}  // namespace huzo
