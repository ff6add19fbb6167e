// Composing and escaping log lines.
#include "events/EventLogLine.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct Utf8Character {
    std::size_t length = 0;  // 0: the bytes do not start with valid UTF-8
    char32_t codePoint = 0;
};

// The UTF-8 character at the start of bytes; overlong forms, surrogates and code points beyond
// U+10FFFF are not valid.
Utf8Character DecodeUtf8(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    } else {
        return {};
    }
    if (bytes.size() < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) {
            return {};
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return {};
    }
    return {length, codePoint};
}

// Valid characters that would still break the line on screen (C1 controls such as NEL, the line
// and paragraph separators, which the log window treats as line ends) or reorder what a reader
// sees (bidirectional formatting controls).
bool BreaksOrReordersLine(char32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029 ||
           codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

std::string HexEscape(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        escaped += "\\x";
        escaped += digits[byte >> 4];
        escaped += digits[byte & 0x0F];
    }
    return escaped;
}

struct ShownCharacter {
    std::string text;      // what the line shows
    std::size_t consumed;  // bytes of the input it stands for
};

// How the character at the start of rest is shown, when it is not printable ASCII (which shows
// as itself): itself, or escaped.
ShownCharacter ShowCharacter(std::string_view rest) {
    const auto byte = static_cast<unsigned char>(rest[0]);
    switch (byte) {
        case '\\':
            return {"\\\\", 1};
        case '\r':
            return {"\\r", 1};
        case '\n':
            return {"\\n", 1};
        case '\t':
            return {"\\t", 1};
        default:
            break;
    }
    if (byte < 0x20 || byte == 0x7F) {
        return {HexEscape(rest.substr(0, 1)), 1};
    }
    const Utf8Character character = DecodeUtf8(rest);
    if (character.length == 0) {
        return {HexEscape(rest.substr(0, 1)), 1};
    }
    const std::string_view bytes = rest.substr(0, character.length);
    if (BreaksOrReordersLine(character.codePoint)) {
        return {HexEscape(bytes), character.length};
    }
    return {std::string(bytes), character.length};
}

}  // namespace

std::string PadNumber(long value, int width) {
    std::string text = std::to_string(value);
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    if (text.size() < wanted) {
        text.insert(value < 0 ? 1 : 0, wanted - text.size(), '0');
    }
    return text;
}

std::string TimeZoneText(std::time_t when) {
    std::tm local{};
    // A moment the C library cannot convert counts as GMT, as a failed zone query did.
    const long offsetMinutes = localtime_r(&when, &local) ? local.tm_gmtoff / 60 : 0;
    if (offsetMinutes == 0) {
        return "GMT";
    }
    const long magnitude = std::labs(offsetMinutes);
    return (offsetMinutes > 0 ? "GMT+" : "GMT-") + PadNumber(magnitude / 60, 2) +
           PadNumber(magnitude % 60, 2);
}

std::string LocalDateTimeText(std::time_t when) {
    std::tm local{};
    if (!localtime_r(&when, &local)) {
        return {};
    }
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, "%x %X", &local);
    return std::string(text, length);
}

std::string EscapeLogText(std::string_view text, std::size_t maxBytes) {
    std::string line;
    line.reserve(std::min(text.size(), maxBytes));
    while (!text.empty()) {
        // Printable ASCII shows as itself; taken here without composing its shown form, as
        // nearly every character of a log line is.
        const auto byte = static_cast<unsigned char>(text[0]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            if (line.size() == maxBytes) {
                break;
            }
            line += text[0];
            text.remove_prefix(1);
            continue;
        }
        ShownCharacter shown = ShowCharacter(text);
        if (line.size() + shown.text.size() > maxBytes) {
            break;
        }
        line += shown.text;
        text.remove_prefix(shown.consumed);
    }
    return line;
}

std::string ComposeLogLine(std::string_view message, std::time_t when) {
    std::string line = "[" + LocalDateTimeText(when) + " " + TimeZoneText(when) + "] ";
    line += message;
    // The time stamp is escaped with the message: a regional format in another encoding than
    // UTF-8 must not garble the line either.
    return EscapeLogText(line, maxLogLineLength);
}
