/*
 * Keeps, per interface index, a map from each address to its prefix length and a set of the
 * addresses marked loopback. It answers whether a destination belongs to this host. Add and Remove
 * keep these two in step, and an interface vanishes with its last address. IsOwnOn is strict on
 * ordinary interfaces. On an unknown or loopback interface it falls back to IsOwn, which also
 * accepts anything inside a loopback address's network. The free functions do the prefix
 * arithmetic on an IpAddress's raw bytes.
 */
#include "sensors/OwnAddresses.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>

bool IsLoopbackAddress(const zembrik::IpAddress& address) {
    if (address.Family() == AF_INET) {
        // For IPv4 the first byte alone decides: any 127.x.x.x counts.
        return address.Bytes()[0] == 127;
    }
    static const zembrik::IpAddress ipv6Loopback = *zembrik::IpAddress::Parse("::1");
    return address == ipv6Loopback;
}

bool InNetwork(const zembrik::IpAddress& address, const zembrik::IpAddress& network,
               int prefixLength) {
    if (address.Family() != network.Family()) {
        return false;
    }
    // A negative prefix becomes 0 and matches every address of the family; a prefix longer than
    // the address is capped at its full length.
    const int bits = std::clamp(prefixLength, 0, static_cast<int>(address.Size()) * 8);
    const int wholeBytes = bits / 8;
    if (!std::equal(address.Bytes(), address.Bytes() + wholeBytes, network.Bytes())) {
        return false;
    }
    if (bits % 8 == 0) {
        return true;
    }
    // For example, a prefix of 20 compares two whole bytes first; here 20 % 8 = 4, so 0xff << 4 =
    // 0xff0 narrows to 0xf0, the top four bits of byte 2.
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - bits % 8));
    return (address.Bytes()[wholeBytes] & mask) == (network.Bytes()[wholeBytes] & mask);
}

zembrik::IpAddress NetworkOf(const zembrik::IpAddress& address, int prefixLength) {
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(address.Bytes(), address.Size(), bytes.begin());
    for (std::size_t bit = static_cast<std::size_t>(std::max(prefixLength, 0));
         bit < address.Size() * 8; ++bit) {
        bytes[bit / 8] &= static_cast<std::uint8_t>(~(0x80 >> (bit % 8)));
    }
    return address.Family() == AF_INET ? zembrik::IpAddress::FromIpv4Bytes(bytes.data())
                                       : zembrik::IpAddress::FromIpv6Bytes(bytes.data());
}

void OwnAddresses::Add(int interfaceIndex, const zembrik::IpAddress& address, int prefixLength,
                       bool loopback) {
    Interface& interface = interfaces[interfaceIndex];
    // A repeated Add replaces the prefix length. A later Add with loopback false does not unmark
    // an address already marked loopback.
    interface.addresses[address] = prefixLength;
    if (loopback) {
        interface.loopbackAddresses.insert(address);
    }
}

void OwnAddresses::Remove(int interfaceIndex, const zembrik::IpAddress& address) {
    const auto interface = interfaces.find(interfaceIndex);
    if (interface == interfaces.end()) {
        return;
    }
    interface->second.addresses.erase(address);
    interface->second.loopbackAddresses.erase(address);
    // Dropping the emptied interface keeps IsLoopback and Empty in step with what remains.
    if (interface->second.addresses.empty()) {
        interfaces.erase(interface);
    }
}

bool OwnAddresses::IsLoopback(int interfaceIndex) const {
    const auto interface = interfaces.find(interfaceIndex);
    return interface != interfaces.end() && !interface->second.loopbackAddresses.empty();
}

bool OwnAddresses::OnLoopbackNetwork(const zembrik::IpAddress& address) const {
    for (const auto& [index, interface] : interfaces) {
        for (const zembrik::IpAddress& loopback : interface.loopbackAddresses) {
            // at cannot throw: Add puts every loopback address into addresses too, and Remove
            // erases it from both.
            if (InNetwork(address, loopback, interface.addresses.at(loopback))) {
                return true;
            }
        }
    }
    return false;
}

bool OwnAddresses::IsOwn(const zembrik::IpAddress& address) const {
    return std::any_of(
               interfaces.begin(), interfaces.end(),
               [&](const auto& entry) { return entry.second.addresses.contains(address); }) ||
           OnLoopbackNetwork(address);
}

bool OwnAddresses::IsOwnOn(int interfaceIndex, const zembrik::IpAddress& address) const {
    if (interfaceIndex == 0 || IsLoopback(interfaceIndex)) {
        return IsOwn(address);
    }
    const auto interface = interfaces.find(interfaceIndex);
    return interface != interfaces.end() && interface->second.addresses.contains(address) &&
           !IsLoopbackAddress(address);
}

std::vector<OwnAddresses::Network> OwnAddresses::Networks() const {
    std::set<Network> networks;
    for (const auto& [index, interface] : interfaces) {
        for (const auto& [address, prefixLength] : interface.addresses) {
            const bool loopback = interface.loopbackAddresses.contains(address);
            networks.insert(loopback ? Network{NetworkOf(address, prefixLength), prefixLength}
                                     : Network{address, static_cast<int>(address.Size()) * 8});
        }
    }
    return {networks.begin(), networks.end()};
}
