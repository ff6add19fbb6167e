#include "watch/IgnoreRules.h"

#include "config/ShortString.h"

#include <algorithm>

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Digits and dots (an IPv4 address or a prefix of one), or hex digits, dots and colons with at
// least one colon (IPv6). "cafe" alone is a word and may name a host.
bool LooksLikeAddress(std::string_view fragment) {
    const bool ipv4Like = std::all_of(fragment.begin(), fragment.end(),
                                      [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    const bool ipv6Like = fragment.find(':') != std::string_view::npos &&
                          std::all_of(fragment.begin(), fragment.end(),
                                      [](char c) { return IsHexDigit(c) || c == '.' || c == ':'; });
    return ipv4Like || ipv6Like;
}

bool Contains(std::string_view text, std::string_view fragment) {
    return !text.empty() && text.find(fragment) != std::string_view::npos;
}

}  // namespace

IgnoreRules::IgnoreRules(const IgnoreList& entries) {
    for (const std::string& stored : entries) {
        if (stored.empty()) {
            break;
        }
        const std::string entry = stored.substr(0, ShortString::capacity);
        const std::optional<zembrik::AddressRange> range = zembrik::AddressRange::Parse(entry);
        if (range) {
            ranges.push_back(*range);
        }
        // A range is nothing else; a single address is a fragment too, as it always was
        // ("10.1.2.3" also finds 10.1.2.30).
        if (!range || entry.find('/') == std::string::npos) {
            (LooksLikeAddress(entry) ? addressFragments : nameFragments).push_back(entry);
        }
    }
}

bool IgnoreRules::IsRange(std::string_view entry) {
    return entry.find('/') != std::string_view::npos && zembrik::AddressRange::Parse(entry);
}

bool IgnoreRules::MatchesName(std::string_view name, std::string_view fragment) {
    if (name.empty()) {
        return false;
    }
    if (fragment.find('.') == std::string_view::npos) {
        return Contains(name, fragment);
    }
    // A domain: the whole name, or its last labels. A fragment that starts with a dot already
    // says where the boundary is.
    if (name == fragment) {
        return true;
    }
    if (name.size() <= fragment.size() || !name.ends_with(fragment)) {
        return false;
    }
    return fragment.front() == '.' || name[name.size() - fragment.size() - 1] == '.';
}

bool IgnoreRules::Ignores(const zembrik::IpAddress& sender, std::string_view confirmedName) const {
    if (std::any_of(ranges.begin(), ranges.end(), [&sender](const zembrik::AddressRange& range) {
            return range.Contains(sender);
        })) {
        return true;
    }
    const std::string address = sender.Text();
    auto inAddress = [&address](const std::string& fragment) {
        return Contains(address, fragment);
    };
    auto inName = [confirmedName](const std::string& fragment) {
        return MatchesName(confirmedName, fragment);
    };
    return std::any_of(addressFragments.begin(), addressFragments.end(), inAddress) ||
           std::any_of(nameFragments.begin(), nameFragments.end(), inAddress) ||
           std::any_of(nameFragments.begin(), nameFragments.end(), inName);
}
