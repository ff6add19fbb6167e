#include "watch/IgnoreRules.h"

#include "watch/ShortString.h"

#include <algorithm>
#include <charconv>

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
        if (Range range; ParseRange(entry, range)) {
            ranges.push_back(range);
            continue;
        }
        if (const std::optional<zembrik::IpAddress> address = zembrik::IpAddress::Parse(entry)) {
            addresses.push_back(*address);
        }
        (LooksLikeAddress(entry) ? addressFragments : nameFragments).push_back(entry);
    }
}

bool IgnoreRules::IsRange(std::string_view entry) {
    Range range;
    return ParseRange(entry, range);
}

bool IgnoreRules::ParseRange(std::string_view entry, Range& range) {
    const std::size_t slash = entry.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    const std::string_view lengthText = entry.substr(slash + 1);
    int length = -1;
    const auto [end, error] =
        std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
    const std::optional<zembrik::IpAddress> network =
        zembrik::IpAddress::Parse(entry.substr(0, slash));
    if (lengthText.empty() || error != std::errc() ||
        end != lengthText.data() + lengthText.size() || !network) {
        return false;
    }
    // An IPv4-mapped network ("::ffff:10.0.0.0/104") is read as the IPv4 network it covers.
    const bool mapped = network->Family() == AF_INET && entry.find(':') != std::string_view::npos;
    if (mapped) {
        length -= 96;
    }
    if (length < 0 || static_cast<std::size_t>(length) > network->Size() * 8) {
        return false;
    }
    range = Range{*network, length};
    return true;
}

bool IgnoreRules::InRange(const zembrik::IpAddress& sender, const Range& range) {
    if (sender.Family() != range.network.Family()) {
        return false;
    }
    const int wholeBytes = range.prefixLength / 8;
    const int restBits = range.prefixLength % 8;
    if (!std::equal(sender.Bytes(), sender.Bytes() + wholeBytes, range.network.Bytes())) {
        return false;
    }
    if (restBits == 0) {
        return true;
    }
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - restBits));
    return (sender.Bytes()[wholeBytes] & mask) == (range.network.Bytes()[wholeBytes] & mask);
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
    if (std::any_of(ranges.begin(), ranges.end(),
                    [&sender](const Range& range) { return InRange(sender, range); }) ||
        std::find(addresses.begin(), addresses.end(), sender) != addresses.end()) {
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
