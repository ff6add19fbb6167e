/*
 * Builds IpAddress values from integers, byte runs, socket addresses and text, and turns them back
 * into bytes, text and a hash. Every way in that carries IPv6 goes through FromIpv6Bytes, which
 * turns an IPv4-mapped address into IPv4, so a peer has one form whichever family reached it.
 * Bytes past Size() stay zero, so comparison and the hash agree on which bytes matter.
 */
#include "address/IpAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace zembrik {

namespace {

constexpr std::size_t ipv4Size = 4;
constexpr std::size_t ipv6Size = 16;

}  // namespace

IpAddress IpAddress::FromIpv4(std::uint32_t address) {
    IpAddress result;
    result.family = AF_INET;
    std::memcpy(result.bytes.data(), &address, sizeof address);
    return result;
}

IpAddress IpAddress::FromIpv6(const in6_addr& address) {
    return FromIpv6Bytes(address.s6_addr);
}

IpAddress IpAddress::FromIpv4Bytes(const std::uint8_t* bytes) {
    IpAddress result;
    result.family = AF_INET;
    std::copy_n(bytes, ipv4Size, result.bytes.begin());
    return result;
}

IpAddress IpAddress::FromIpv6Bytes(const std::uint8_t* bytes) {
    in6_addr address{};
    std::memcpy(address.s6_addr, bytes, ipv6Size);
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        return FromIpv4Bytes(bytes + 12);
    }
    IpAddress result;
    result.family = AF_INET6;
    std::copy_n(bytes, ipv6Size, result.bytes.begin());
    return result;
}

IpAddress IpAddress::FromSockAddr(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        return FromIpv4(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
    }
    if (address.sa_family == AF_INET6) {
        return FromIpv6(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
    }
    // Any other family gives the default value, AF_UNSPEC with Size 0 and empty Text.
    return {};
}

std::optional<IpAddress> IpAddress::Parse(std::string_view text) {
    // inet_pton needs a terminated text, and no address is longer than this.
    // A NUL inside the text would end it early: "10.0.0.1\0evil" is no address.
    char terminated[INET6_ADDRSTRLEN] = {};
    if (text.size() >= sizeof terminated || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::copy(text.begin(), text.end(), terminated);
    in_addr ipv4{};
    if (inet_pton(AF_INET, terminated, &ipv4) == 1) {
        return FromIpv4(ipv4.s_addr);
    }
    in6_addr ipv6{};
    if (inet_pton(AF_INET6, terminated, &ipv6) == 1) {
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

std::size_t IpAddress::Size() const {
    switch (family) {
        case AF_INET:
            return ipv4Size;
        case AF_INET6:
            return ipv6Size;
        default:
            // An empty address has no bytes, so loops bounded by Size, as in the hash and in
            // AddressRange, do nothing for it.
            return 0;
    }
}

std::string IpAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    // A missing address and a failed conversion both give empty text.
    if (family == AF_UNSPEC || inet_ntop(family, bytes.data(), text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

bool IpAddress::IsUnspecified() const {
    return family != AF_UNSPEC &&
           std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

std::size_t IpAddressHash::operator()(const IpAddress& address) const {
    // FNV-1a over family and bytes: cheap, and every byte moves the result.
    std::size_t hash = 14695981039346656037ull;
    auto mix = [&hash](std::uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    // The family is mixed in before the bytes, so it takes part in every hash. Only Size bytes are
    // read because the rest are always zero.
    mix(static_cast<std::uint8_t>(address.Family()));
    for (std::size_t i = 0; i < address.Size(); ++i) {
        mix(address.Bytes()[i]);
    }
    return hash;
}

}  // namespace zembrik
