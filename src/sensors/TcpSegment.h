// One TCP segment as the packet watcher needs it: both ends (address and port) and the flags.
// Addresses stay binary here and in the findings, so the classifier's tables stay small and only
// a sink prints them.
#pragma once

#include "address/IpAddress.h"

#include <cstdint>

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
    zembrik::IpAddress source;
    zembrik::IpAddress destination;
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
    // The interface it was captured on; 0 when the capture does not say.
    int interfaceIndex = 0;
    // The whole segment was captured and its IPv4 header or TCP checksum is wrong (a checksum
    // left for the network card to fill in counts as sound).
    bool checksumBad = false;
    // When the capture took it, in microseconds of the system's real-time clock.
    std::int64_t capturedMicroseconds = 0;
};
