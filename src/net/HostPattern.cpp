#include "net/HostPattern.h"

#include "net/WinsockApi.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

std::string_view TrimDots(std::string_view text) {
    std::size_t first = text.find_first_not_of('.');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of('.') - first + 1);
}

// Takes the part before the first dot off the text; both are left without surrounding dots.
std::string_view NextPart(std::string_view& text) {
    std::size_t dot = text.find('.');
    std::string_view part = TrimDots(text.substr(0, dot));
    text = dot == std::string_view::npos ? std::string_view{} : TrimDots(text.substr(dot + 1));
    return part;
}

bool IsNumericPart(std::string_view part) {
    std::int32_t value = 0;
    return part == "*" || (TextToInteger(std::string(part), value) && value >= 0);
}

// Compares part by part until the rests are equal or one is used up. With numericOnly the
// comparison gives up (nullopt) at the first part that is neither a number nor "*".
std::optional<bool> CompareParts(std::string_view pattern, std::string_view text,
                                 bool numericOnly) {
    bool matched = true;
    while (pattern != text && !pattern.empty() && !text.empty()) {
        std::string_view patternPart = NextPart(pattern);
        std::string_view textPart = NextPart(text);
        if (numericOnly && !IsNumericPart(patternPart)) {
            return std::nullopt;
        }
        if (patternPart != textPart && patternPart != "*") {
            matched = false;
        }
    }
    return matched;
}

}  // namespace

bool MatchesHostPattern(const std::vector<std::string>& entries, const std::string& address,
                        const std::function<std::string(const std::string&)>& hostNameOf) {
    std::optional<std::string> hostName;  // looked up once, at the first name pattern
    for (const std::string& entry : entries) {
        std::optional<bool> numeric = CompareParts(entry, address, true);
        if (numeric) {
            if (*numeric) {
                return true;
            }
            continue;
        }
        if (!hostName) {
            hostName = hostNameOf(address);
        }
        if (*CompareParts(entry, *hostName, false)) {
            return true;
        }
    }
    return false;
}
