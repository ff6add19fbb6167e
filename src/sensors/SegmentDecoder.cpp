#include "sensors/SegmentDecoder.h"

#include <pcap/dlt.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <span>

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint16_t etherTypeIpv4 = 0x0800;
constexpr std::uint16_t etherTypeIpv6 = 0x86dd;
constexpr std::uint16_t packetOutgoing = 4;  // PACKET_OUTGOING in the cooked header
// The TCP header up to and including the flags byte.
constexpr std::size_t tcpFlagsEnd = 14;
constexpr std::size_t ipv6HeaderSize = 40;

std::uint16_t Read16(Bytes bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

std::optional<TcpSegment> DecodeTcp(Bytes tcp, TcpSegment segment) {
    if (tcp.size() < tcpFlagsEnd) {
        return std::nullopt;
    }
    segment.sourcePort = Read16(tcp, 0);
    segment.destinationPort = Read16(tcp, 2);
    segment.sequence = static_cast<std::uint32_t>(Read16(tcp, 4)) << 16 | Read16(tcp, 6);
    segment.flags = tcp[13];
    return segment;
}

std::optional<TcpSegment> DecodeIpv4(Bytes packet) {
    if (packet.size() < 20) {
        return std::nullopt;
    }
    const std::size_t headerSize = (packet[0] & 0x0f) * 4u;
    const bool laterFragment = (Read16(packet, 6) & 0x1fff) != 0;
    if (headerSize < 20 || headerSize > packet.size() || laterFragment ||
        packet[9] != IPPROTO_TCP) {
        return std::nullopt;
    }
    TcpSegment segment;
    segment.source = zembrik::IpAddress::FromIpv4Bytes(packet.data() + 12);
    segment.destination = zembrik::IpAddress::FromIpv4Bytes(packet.data() + 16);
    return DecodeTcp(packet.subspan(headerSize), segment);
}

std::optional<TcpSegment> DecodeIpv6(Bytes packet) {
    if (packet.size() < ipv6HeaderSize) {
        return std::nullopt;
    }
    TcpSegment segment;
    segment.source = zembrik::IpAddress::FromIpv6Bytes(packet.data() + 8);
    segment.destination = zembrik::IpAddress::FromIpv6Bytes(packet.data() + 24);
    std::uint8_t next = packet[6];
    Bytes rest = packet.subspan(ipv6HeaderSize);
    // Extension headers before TCP; each step consumes at least 8 bytes, so the walk ends.
    for (;;) {
        if (next == IPPROTO_TCP) {
            return DecodeTcp(rest, segment);
        }
        if (rest.size() < 8) {
            return std::nullopt;
        }
        std::size_t headerSize = 0;
        switch (next) {
            case IPPROTO_HOPOPTS:
            case IPPROTO_ROUTING:
            case IPPROTO_DSTOPTS:
                headerSize = (rest[1] + 1u) * 8u;
                break;
            case IPPROTO_FRAGMENT:
                if ((Read16(rest, 2) & 0xfff8) != 0) {
                    return std::nullopt;  // a later fragment holds no TCP header
                }
                headerSize = 8;
                break;
            default:
                return std::nullopt;
        }
        if (headerSize > rest.size()) {
            return std::nullopt;
        }
        next = rest[0];
        rest = rest.subspan(headerSize);
    }
}

std::optional<TcpSegment> DecodeIp(Bytes packet) {
    if (packet.empty()) {
        return std::nullopt;
    }
    switch (packet[0] >> 4) {
        case 4:
            return DecodeIpv4(packet);
        case 6:
            return DecodeIpv6(packet);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<TcpSegment> DecodeIpPacket(const std::uint8_t* packet, std::size_t length) {
    return DecodeIp(Bytes(packet, length));
}

std::optional<TcpSegment> DecodeFrame(int linkType, const std::uint8_t* frame, std::size_t length) {
    const Bytes bytes(frame, length);
    std::size_t headerSize = 0;
    std::uint16_t packetType = 0;
    std::uint16_t protocol = 0;
    if (linkType == DLT_LINUX_SLL && length >= 16) {
        headerSize = 16;
        packetType = Read16(bytes, 0);
        protocol = Read16(bytes, 14);
    } else if (linkType == DLT_LINUX_SLL2 && length >= 20) {
        headerSize = 20;
        protocol = Read16(bytes, 0);
        packetType = bytes[10];
    } else {
        return std::nullopt;
    }
    if (protocol != etherTypeIpv4 && protocol != etherTypeIpv6) {
        return std::nullopt;
    }
    std::optional<TcpSegment> segment = DecodeIp(bytes.subspan(headerSize));
    if (segment) {
        segment->outgoing = packetType == packetOutgoing;
    }
    return segment;
}
