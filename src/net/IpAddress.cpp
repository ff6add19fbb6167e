#include "net/IpAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

IpAddress IpAddress::FromIpv4(std::uint32_t address) {
    IpAddress result;
    result.family = AF_INET;
    // The four bytes are copied as they lie in memory, so the network byte order of s_addr is
    // kept.
    std::memcpy(result.bytes.data(), &address, sizeof address);
    return result;
}

IpAddress IpAddress::FromIpv6(const in6_addr& address) {
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        std::uint32_t ipv4 = 0;
        // Bytes 12 to 15 of a mapped address hold the IPv4 address, already in network order.
        std::memcpy(&ipv4, address.s6_addr + 12, sizeof ipv4);
        return FromIpv4(ipv4);
    }
    IpAddress result;
    result.family = AF_INET6;
    std::memcpy(result.bytes.data(), address.s6_addr, result.bytes.size());
    return result;
}

IpAddress IpAddress::FromSockAddr(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        return FromIpv4(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
    }
    if (address.sa_family == AF_INET6) {
        return FromIpv6(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
    }
    // Any family other than IPv4 and IPv6 gives a default-built address.
    return {};
}

std::optional<IpAddress> IpAddress::Parse(const std::string& text) {
    in_addr ipv4{};
    // Dotted text is tried first; IPv6 text never parses as IPv4, and mapped text still ends up as
    // IPv4 through FromIpv6.
    if (inet_pton(AF_INET, text.c_str(), &ipv4) == 1) {
        return FromIpv4(ipv4.s_addr);
    }
    in6_addr ipv6{};
    if (inet_pton(AF_INET6, text.c_str(), &ipv6) == 1) {
        return FromIpv6(ipv6);
    }
    return std::nullopt;
}

std::uint32_t IpAddress::Ipv4() const {
    std::uint32_t address = 0;
    if (family == AF_INET) {
        std::memcpy(&address, bytes.data(), sizeof address);
    }
    return address;
}

in6_addr IpAddress::Ipv6() const {
    in6_addr address{};
    if (family == AF_INET6) {
        std::memcpy(address.s6_addr, bytes.data(), bytes.size());
    }
    return address;
}

std::string IpAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    // INET6_ADDRSTRLEN bytes hold the longest text of either family with its terminator; no family
    // or a failed conversion gives an empty string.
    if (family == AF_UNSPEC || inet_ntop(family, bytes.data(), text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

bool IpAddress::IsUnspecified() const {
    return family != AF_UNSPEC &&
           std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}
