/*
 * Tracks, for each sender, the distinct watched ports it touched within the window. Touch drops
 * senders idle past the window, finds or creates the sender's entry, prunes its old touches and
 * records the port. The index maps each address to its node in one of two recency lists. MoveToEnd
 * keeps those lists ordered, and Find evicts from them when the table is full.
 */
#include "watch/SenderScanRule.h"

#include <algorithm>
#include <array>

namespace {

std::uint32_t PortKey(std::uint16_t port, std::string_view protocol) {
    // Port 53 over tcp gives 106 and over udp gives 107; every protocol other than tcp takes the
    // odd key.
    return std::uint32_t{port} << 1 | (protocol == "tcp" ? 0u : 1u);
}

}  // namespace

// A limit of zero is raised to one, so Find always has room after evicting.
SenderScanRule::SenderScanRule(std::size_t maxSenders)
    : maxSenders(std::max<std::size_t>(maxSenders, 1)) {}

std::size_t SenderScanRule::AddressHash::operator()(const zembrik::IpAddress& address) const {
    // The family byte comes first, then the address bytes, with the rest left zero, so the same
    // bytes under two families hash differently.
    std::array<std::uint8_t, 1 + 16> bytes{};
    bytes[0] = static_cast<std::uint8_t>(address.Family());
    std::copy_n(address.Bytes(), address.Size(), bytes.begin() + 1);
    return hash(bytes);
}

bool SenderScanRule::Touch(const zembrik::IpAddress& sender, std::uint16_t port,
                           std::string_view protocol, Clock::time_point now, Limits limits) {
    // With the rule off, nothing is noted, not even the sender.
    if (limits.ports <= 0) {
        return false;
    }
    const Clock::time_point oldest = now - limits.window;
    // Idle senders are dropped first, so a full table evicts a live sender only when no sender has
    // gone stale.
    ForgetSendersBefore(oldest);
    Sender& entry = Find(sender);
    entry.lastTouch = now;
    std::erase_if(entry.touches, [oldest](const PortTouch& touch) { return touch.at < oldest; });
    const std::uint32_t key = PortKey(port, protocol);
    // A port touched again keeps one entry with the newer time, so repeats never count twice:
    // touching 21, 21 and then 22 leaves two touches.
    const auto same = std::ranges::find(entry.touches, key, &PortTouch::port);
    if (same != entry.touches.end()) {
        same->at = now;
    } else {
        entry.touches.push_back({.port = key, .at = now});
    }
    const auto found = index.at(sender);
    // For example, with ports 3, touches of 21/tcp and 22/tcp leave the sender waiting in
    // severalPorts; a third distinct port fires.
    if (entry.touches.size() < static_cast<std::size_t>(limits.ports)) {
        MoveToEnd(found);
        return false;
    }
    // The ports are replaced, not merged: only the latest scan's ports are kept.
    lastScanPorts = ScanPorts();
    for (const PortTouch& touch : entry.touches) {
        lastScanPorts.Add(static_cast<std::uint16_t>(touch.port >> 1),
                          (touch.port & 1u) == 0 ? "tcp" : "udp");
    }
    // The scanner is forgotten, so its next port starts a fresh count.
    Forget(found);
    return true;
}

void SenderScanRule::Forget(const zembrik::IpAddress& sender) {
    if (const auto found = index.find(sender); found != index.end()) {
        Forget(found->second);
    }
}

void SenderScanRule::ForgetSendersBefore(Clock::time_point oldest) {
    for (SenderList* list : {&onePort, &severalPorts}) {
        // Each list is oldest first, so the sweep stops at the first sender still inside the
        // window.
        while (!list->empty() && list->front().lastTouch < oldest) {
            Forget(list->begin());
        }
    }
}

SenderScanRule::Sender& SenderScanRule::Find(const zembrik::IpAddress& address) {
    if (const auto found = index.find(address); found != index.end()) {
        return *found->second;
    }
    if (Size() >= maxSenders) {
        // The least recent single-port sender is evicted, and a several-ports sender only when no
        // single-port sender is left.
        Forget(onePort.empty() ? severalPorts.begin() : onePort.begin());
    }
    onePort.push_back({.address = address});
    // std::list iterators stay valid across splice and the erasure of other nodes, so the index
    // can hold them.
    index.emplace(address, std::prev(onePort.end()));
    return onePort.back();
}

void SenderScanRule::MoveToEnd(SenderList::iterator sender) {
    SenderList& from = sender->inSeveralPorts ? severalPorts : onePort;
    // The old flag names the list that holds the node; the new one, set from the touch count,
    // names the list it moves to.
    sender->inSeveralPorts = sender->touches.size() > 1;
    SenderList& to = sender->inSeveralPorts ? severalPorts : onePort;
    to.splice(to.end(), from, sender);
}

void SenderScanRule::Forget(SenderList::iterator sender) {
    index.erase(sender->address);
    (sender->inSeveralPorts ? severalPorts : onePort).erase(sender);
}

std::size_t SenderScanRule::LongestChain() const {
    std::size_t longest = 0;
    for (std::size_t bucket = 0; bucket < index.bucket_count(); ++bucket) {
        longest = std::max(longest, index.bucket_size(bucket));
    }
    return longest;
}
