// An IPv4 or IPv6 address as a value: what the socket layer and the packet watcher hand upwards
// instead of raw socket addresses or text, so that every address is compared, matched and printed
// one way, and only a sink turns it into text. IPv4-mapped IPv6 addresses (::ffff:a.b.c.d) are
// kept as the IPv4 address they carry, so a peer reached over either family reads, matches and is
// looked up the same.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zembrik {

class IpAddress {
  public:
    // No address: family AF_UNSPEC, text empty.
    IpAddress() = default;
    // An IPv4 address in network byte order.
    static IpAddress FromIpv4(std::uint32_t address);
    static IpAddress FromIpv6(const in6_addr& address);
    // Four (IPv4) or sixteen (IPv6) bytes as they stand in a packet header.
    static IpAddress FromIpv4Bytes(const std::uint8_t* bytes);
    static IpAddress FromIpv6Bytes(const std::uint8_t* bytes);
    // The address of an AF_INET or AF_INET6 socket address; no address for any other family.
    static IpAddress FromSockAddr(const sockaddr& address);
    // Dotted IPv4 or IPv6 text as inet_pton reads it; nothing for anything else.
    static std::optional<IpAddress> Parse(std::string_view text);

    // AF_INET, AF_INET6 or AF_UNSPEC.
    int Family() const { return family; }
    // The IPv4 address in network byte order; 0 unless the family is AF_INET.
    std::uint32_t Ipv4() const;
    in6_addr Ipv6() const;
    // The address bytes in network order: 4 for IPv4, 16 for IPv6, none without an address.
    const std::uint8_t* Bytes() const { return bytes.data(); }
    std::size_t Size() const;
    // Dotted IPv4, or IPv6 in its canonical form (RFC 5952, as inet_ntop writes it).
    std::string Text() const;
    // 0.0.0.0 or ::
    bool IsUnspecified() const;

    // Ordered so that addresses can key sorted tables; equal exactly when family and bytes are.
    auto operator<=>(const IpAddress&) const = default;

  private:
    std::uint8_t family = AF_UNSPEC;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four, the rest zero
};

// For unordered tables keyed by address.
struct IpAddressHash {
    std::size_t operator()(const IpAddress& address) const;
};

}  // namespace zembrik
