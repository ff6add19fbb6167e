// One TCP segment as the packet watcher needs it: both ends (address and port) and the flags.
// Addresses stay binary here, so the classifier's tables stay small; AddressText gives the
// canonical text a finding carries.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

struct IpAddress {
    std::uint8_t family = 0;               // AF_INET or AF_INET6
    std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four

    auto operator<=>(const IpAddress&) const = default;
};

// The canonical text (dotted quad, or RFC 5952 for IPv6) from inet_ntop.
std::string AddressText(const IpAddress& address);

namespace tcpflag {
constexpr std::uint8_t fin = 0x01;
constexpr std::uint8_t syn = 0x02;
constexpr std::uint8_t rst = 0x04;
constexpr std::uint8_t psh = 0x08;
constexpr std::uint8_t ack = 0x10;
constexpr std::uint8_t urg = 0x20;
constexpr std::uint8_t ece = 0x40;
constexpr std::uint8_t cwr = 0x80;
}  // namespace tcpflag

struct TcpSegment {
    IpAddress source;
    IpAddress destination;
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::uint32_t sequence = 0;
    std::uint8_t flags = 0;
    // The capture saw the segment leave this machine (on loopback a segment is seen once,
    // arriving).
    bool outgoing = false;
    // The first fragment of a segment cut before its flags: only the ports (and sequence) are
    // known, and flags reads 0.
    bool flagsCutOff = false;
    // When the capture took it, in microseconds of the system's real-time clock.
    std::int64_t capturedMicroseconds = 0;
};
