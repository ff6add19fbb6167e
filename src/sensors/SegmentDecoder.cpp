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
// Packet types of the cooked header: for this host, or leaving it. Broadcast, multicast and
// other hosts' frames (PACKET_BROADCAST, _MULTICAST, _OTHERHOST) carry no segment for us.
constexpr std::uint16_t packetHost = 0;
constexpr std::uint16_t packetOutgoing = 4;
constexpr std::size_t ipv6HeaderSize = 40;
// The TCP header up to and including the flags byte.
constexpr std::size_t tcpFlagsEnd = 14;
constexpr std::size_t tcpMinimumHeader = 20;
// Ports and sequence number: all that the smallest first fragment (8 bytes) holds.
constexpr std::size_t tcpSequenceEnd = 8;

std::uint16_t Read16(Bytes bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// The one's complement sum of the bytes as 16-bit words, added to sum, not yet folded.
std::uint32_t Sum(Bytes bytes, std::uint32_t sum = 0) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        sum += Read16(bytes, i);
    }
    if (bytes.size() % 2 != 0) {
        sum += static_cast<std::uint32_t>(bytes.back()) << 8;
    }
    return sum;
}

std::uint16_t Fold(std::uint32_t sum) {
    while (sum >> 16 != 0) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(sum);
}

// Whether a whole TCP segment's checksum is wrong. A sender that leaves the checksum to its
// network card (or to a virtual one, as a container's veth or a local VM's tap does) puts only
// the pseudo-header's sum there, which the receiving system accepts as it came that way.
bool TcpChecksumBad(Bytes tcp, const TcpSegment& segment) {
    const Bytes source(segment.source.Bytes(), segment.source.Size());
    const Bytes destination(segment.destination.Bytes(), segment.destination.Size());
    const std::uint32_t pseudoHeader =
        Sum(destination, Sum(source)) + IPPROTO_TCP + static_cast<std::uint32_t>(tcp.size());
    if (Fold(Sum(tcp, pseudoHeader)) == 0xffff) {
        return false;
    }
    const std::uint16_t stated = Read16(tcp, 16);
    const std::uint16_t partial = Fold(pseudoHeader);
    return stated != partial && stated != static_cast<std::uint16_t>(~partial);
}

// The TCP part of an IP packet. `tcp` holds the bytes the IP header gives the TCP part, as far
// as they were captured; `length` is that part's length by the IP header. A segment counts
// only when its header lengths are what the receiving system checks: a data offset below 5
// words, or beyond the segment, makes the system drop it unanswered, so it is nobody's probe.
// The first fragment of a longer segment (moreFragments) cannot show where the segment ends;
// when it is cut before the flags, its ports still tell which port it is for. The checksum is
// checked when the whole segment was captured and `checkable` (no routing header changed the
// destination the checksum covers).
std::optional<TcpSegment> DecodeTcp(Bytes tcp, std::size_t length, bool moreFragments,
                                    bool checkable, TcpSegment segment) {
    if (tcp.size() < tcpSequenceEnd) {
        return std::nullopt;
    }
    segment.sourcePort = Read16(tcp, 0);
    segment.destinationPort = Read16(tcp, 2);
    segment.sequence = static_cast<std::uint32_t>(Read16(tcp, 4)) << 16 | Read16(tcp, 6);
    if (moreFragments && length < tcpFlagsEnd) {
        segment.flagsCutOff = true;
        return segment;
    }
    if (tcp.size() < tcpFlagsEnd) {
        return std::nullopt;
    }
    const std::size_t headerSize = (tcp[12] >> 4) * 4u;
    if (headerSize < tcpMinimumHeader || (!moreFragments && headerSize > length)) {
        return std::nullopt;
    }
    segment.flags = tcp[13];
    if (checkable && !moreFragments && tcp.size() == length && length >= tcpMinimumHeader) {
        segment.checksumBad = segment.checksumBad || TcpChecksumBad(tcp, segment);
    }
    return segment;
}

std::optional<TcpSegment> DecodeIpv4(Bytes packet) {
    if (packet.size() < 20) {
        return std::nullopt;
    }
    const std::size_t headerSize = (packet[0] & 0x0f) * 4u;
    const std::size_t totalLength = Read16(packet, 2);
    const std::uint16_t fragment = Read16(packet, 6);
    const bool laterFragment = (fragment & 0x1fff) != 0;
    const bool moreFragments = (fragment & 0x2000) != 0;
    if (headerSize < 20 || headerSize > packet.size() || totalLength < headerSize ||
        laterFragment || packet[9] != IPPROTO_TCP) {
        return std::nullopt;
    }
    TcpSegment segment;
    segment.source = zembrik::IpAddress::FromIpv4Bytes(packet.data() + 12);
    segment.destination = zembrik::IpAddress::FromIpv4Bytes(packet.data() + 16);
    segment.checksumBad = Fold(Sum(packet.first(headerSize))) != 0xffff;
    // Link padding after the packet is not part of it: a short fragment would otherwise show
    // the padding's zeros as its flags.
    const std::size_t length = totalLength - headerSize;
    const Bytes tcp = packet.subspan(headerSize, std::min(length, packet.size() - headerSize));
    return DecodeTcp(tcp, length, moreFragments, true, segment);
}

std::optional<TcpSegment> DecodeIpv6(Bytes packet) {
    if (packet.size() < ipv6HeaderSize) {
        return std::nullopt;
    }
    in6_addr source{};
    std::memcpy(source.s6_addr, packet.data() + 8, sizeof source.s6_addr);
    if (IN6_IS_ADDR_V4MAPPED(&source)) {
        return std::nullopt;  // the system drops IPv6 from an IPv4-mapped sender
    }
    TcpSegment segment;
    segment.source = zembrik::IpAddress::FromIpv6Bytes(packet.data() + 8);
    segment.destination = zembrik::IpAddress::FromIpv6Bytes(packet.data() + 24);
    std::uint8_t next = packet[6];
    // What follows the fixed header by its payload length; 0 (a jumbogram) is not TCP's.
    std::size_t length = Read16(packet, 4);
    Bytes rest = packet.subspan(ipv6HeaderSize, std::min(length, packet.size() - ipv6HeaderSize));
    bool moreFragments = false;
    bool routed = false;
    // Extension headers before TCP; each step consumes at least 8 bytes, so the walk ends.
    for (;;) {
        if (next == IPPROTO_TCP) {
            return DecodeTcp(rest, length, moreFragments, !routed, segment);
        }
        if (rest.size() < 8) {
            return std::nullopt;
        }
        std::size_t headerSize = 0;
        switch (next) {
            case IPPROTO_ROUTING:
                routed = true;
                [[fallthrough]];
            case IPPROTO_HOPOPTS:
            case IPPROTO_DSTOPTS:
                headerSize = (rest[1] + 1u) * 8u;
                break;
            case IPPROTO_FRAGMENT:
                if ((Read16(rest, 2) & 0xfff8) != 0) {
                    return std::nullopt;  // a later fragment holds no TCP header
                }
                moreFragments = (rest[3] & 0x01) != 0;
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
        length -= headerSize;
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
    int interfaceIndex = 0;
    if (linkType == DLT_LINUX_SLL && length >= 16) {
        headerSize = 16;
        packetType = Read16(bytes, 0);
        protocol = Read16(bytes, 14);
    } else if (linkType == DLT_LINUX_SLL2 && length >= 20) {
        headerSize = 20;
        protocol = Read16(bytes, 0);
        interfaceIndex =
            static_cast<int>(static_cast<std::uint32_t>(Read16(bytes, 4)) << 16 | Read16(bytes, 6));
        packetType = bytes[10];
    } else {
        return std::nullopt;
    }
    if ((protocol != etherTypeIpv4 && protocol != etherTypeIpv6) ||
        (packetType != packetHost && packetType != packetOutgoing)) {
        return std::nullopt;
    }
    std::optional<TcpSegment> segment = DecodeIp(bytes.subspan(headerSize));
    if (segment) {
        segment->outgoing = packetType == packetOutgoing;
        segment->interfaceIndex = interfaceIndex;
    }
    return segment;
}
