#include "watch/SenderScanRule.h"

#include <algorithm>
#include <array>

namespace {

std::uint32_t PortKey(std::uint16_t port, std::string_view protocol) {
    return std::uint32_t{port} << 1 | (protocol == "tcp" ? 0u : 1u);
}

}  // namespace

SenderScanRule::SenderScanRule(std::size_t maxSenders)
    : maxSenders(std::max<std::size_t>(maxSenders, 1)) {}

std::size_t SenderScanRule::AddressHash::operator()(const zembrik::IpAddress& address) const {
    std::array<std::uint8_t, 1 + 16> bytes{};
    bytes[0] = static_cast<std::uint8_t>(address.Family());
    std::copy_n(address.Bytes(), address.Size(), bytes.begin() + 1);
    return hash(bytes);
}

bool SenderScanRule::Touch(const zembrik::IpAddress& sender, std::uint16_t port,
                           std::string_view protocol, Clock::time_point now, Limits limits) {
    if (limits.ports <= 0) {
        return false;
    }
    const Clock::time_point oldest = now - limits.window;
    ForgetSendersBefore(oldest);
    Sender& entry = Find(sender);
    entry.lastTouch = now;
    std::erase_if(entry.touches, [oldest](const PortTouch& touch) { return touch.at < oldest; });
    const std::uint32_t key = PortKey(port, protocol);
    const auto same = std::ranges::find(entry.touches, key, &PortTouch::port);
    if (same != entry.touches.end()) {
        same->at = now;
    } else {
        entry.touches.push_back({.port = key, .at = now});
    }
    if (entry.touches.size() < static_cast<std::size_t>(limits.ports)) {
        return false;
    }
    Forget(index.at(sender));
    return true;
}

void SenderScanRule::ForgetSendersBefore(Clock::time_point oldest) {
    while (!senders.empty() && senders.front().lastTouch < oldest) {
        Forget(senders.begin());
    }
}

SenderScanRule::Sender& SenderScanRule::Find(const zembrik::IpAddress& address) {
    if (const auto found = index.find(address); found != index.end()) {
        senders.splice(senders.end(), senders, found->second);
        return *found->second;
    }
    if (senders.size() >= maxSenders) {
        Forget(senders.begin());
    }
    senders.push_back({.address = address});
    index.emplace(address, std::prev(senders.end()));
    return senders.back();
}

void SenderScanRule::Forget(SenderList::iterator sender) {
    index.erase(sender->address);
    senders.erase(sender);
}

std::size_t SenderScanRule::LongestChain() const {
    std::size_t longest = 0;
    for (std::size_t bucket = 0; bucket < index.bucket_count(); ++bucket) {
        longest = std::max(longest, index.bucket_size(bucket));
    }
    return longest;
}
