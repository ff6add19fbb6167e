#include "outputs/eventsfile/JsonString.h"

#include <cstddef>

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 character at text[at], or 0 with skip set to the bytes
// that make up its longest ill-formed start (at least one), which become one U+FFFD as Unicode
// recommends: a cut-off character is one replacement, a stray byte another.
std::size_t Utf8Length(std::string_view text, std::size_t at, std::size_t& skip) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    skip = 1;
    if (length == 0) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size() || !IsContinuation(static_cast<unsigned char>(text[at + i]),
                                                     i == 1 ? low : 0x80, i == 1 ? high : 0xBF)) {
            skip = i;
            return 0;
        }
    }
    return length;
}

void AppendEscapedControl(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    out += "\\u00";
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20) {
                AppendEscapedControl(out, byte);
            } else {
                if (byte == '"' || byte == '\\') {
                    out += '\\';
                }
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        std::size_t skip = 0;
        const std::size_t length = Utf8Length(text, at, skip);
        if (length == 0) {
            out += replacementCharacter;
            at += skip;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    out += '"';
}
