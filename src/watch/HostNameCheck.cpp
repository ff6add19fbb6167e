/*
 * Checks a host name label by label after its overall length. The name is cut at each dot and
 * every piece must pass the label rules, so a leading, trailing or doubled dot leaves an empty
 * label and fails.
 */
#include "watch/HostNameCheck.h"

#include <cstddef>

namespace {

constexpr std::size_t maxNameLength = 255;
constexpr std::size_t maxLabelLength = 63;

bool IsLetterDigitOrUnderscore(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsValidLabel(std::string_view label) {
    if (label.empty() || label.size() > maxLabelLength) {
        return false;
    }
    if (label.front() == '-' || label.back() == '-') {
        return false;
    }
    for (char c : label) {
        if (!IsLetterDigitOrUnderscore(c) && c != '-') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsValidHostName(std::string_view name) {
    if (name.empty() || name.size() > maxNameLength) {
        return false;
    }
    for (;;) {
        // With no dot left, substr(0, npos) takes the whole rest as the last label, so "a..b"
        // fails on its empty second label.
        const std::size_t dot = name.find('.');
        if (!IsValidLabel(name.substr(0, dot))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        name.remove_prefix(dot + 1);
    }
}

std::string CheckedHostName(std::string_view name) {
    return IsValidHostName(name) ? std::string(name) : std::string();
}
