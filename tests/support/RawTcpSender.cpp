/*
 * Builds whole IPv4 or IPv6 packets, IP header included, and writes them to raw sockets opened
 * with IPPROTO_RAW. Send picks the family by whether the destination holds a colon. SendIpv4 can
 * cut the TCP header into fragments, and SendIpv6 can put extension headers before it. Both take
 * their TCP header from TcpHeader and advance the sequence and fragment-id counters kept in the
 * object.
 */
#include "support/RawTcpSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Only a five-word header with no options and no payload is ever sent, which is why both
// pseudo-header lengths are this constant.
constexpr std::size_t tcpHeaderSize = 20;

// Ones'-complement sum of big-endian 16-bit words, where an odd last byte counts as a high byte
// with a zero below it; sum lets a caller start from a partial sum.
std::uint16_t Checksum(const std::uint8_t* bytes, std::size_t length, std::uint32_t sum = 0) {
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<std::uint32_t>(bytes[length - 1] << 8);
    }
    // Carries are folded back in until the sum fits 16 bits: 0x1ABCD becomes 0xABCD + 1 = 0xABCE,
    // whose complement 0x5431 is returned.
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// Network order, high byte first: 1024 gives 0x04 then 0x00.
void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

// The TCP header, checksummed over the pseudo-header of the addresses (4 or 16 bytes each).
Bytes TcpHeader(const RawSegment& segment, std::uint32_t sequence, const std::uint8_t* from,
                const std::uint8_t* to, std::size_t addressSize) {
    // The acknowledgement number, urgent pointer and checksum stay zero; the checksum is summed
    // while its own field is still zero.
    Bytes tcp(tcpHeaderSize, 0);
    Put16(&tcp[0], segment.sourcePort);
    Put16(&tcp[2], segment.port);
    // The high half of the sequence goes first, so 0x5eed0000 gives bytes 5e ed 00 00.
    Put16(&tcp[4], static_cast<std::uint16_t>(sequence >> 16));
    Put16(&tcp[6], static_cast<std::uint16_t>(sequence));
    // The offset fills the upper four bits: 5 gives 0x50. Any other value is written as given
    // while the header stays 20 bytes.
    tcp[12] = static_cast<std::uint8_t>(segment.dataOffset << 4);
    tcp[13] = segment.flags;
    Put16(&tcp[14], 1024);  // window
    Bytes pseudo(from, from + addressSize);
    pseudo.insert(pseudo.end(), to, to + addressSize);
    if (addressSize == 4) {  // zero, protocol, 16-bit length
        pseudo.insert(pseudo.end(), {0, IPPROTO_TCP, 0, tcpHeaderSize});
    } else {  // 32-bit length, three zeros, next header
        pseudo.insert(pseudo.end(), {0, 0, 0, tcpHeaderSize, 0, 0, 0, IPPROTO_TCP});
    }
    // The header follows the pseudo-header, so the checksum covers the addresses as well as the
    // header.
    pseudo.insert(pseudo.end(), tcp.begin(), tcp.end());
    Put16(&tcp[16], Checksum(pseudo.data(), pseudo.size()));
    return tcp;
}

}  // namespace

// If either socket fails, IsOpen is false and Failure keeps errno's text.
RawTcpSender::RawTcpSender()
    : fd(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)),
      fd6(socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {
    if (fd < 0 || fd6 < 0) {
        failure = std::string("raw socket: ") + std::strerror(errno);
    }
}

RawTcpSender::~RawTcpSender() {
    for (const int open : {fd, fd6}) {
        if (open >= 0) {
            close(open);
        }
    }
}

bool RawTcpSender::Send(const std::string& source, std::uint16_t sourcePort,
                        const std::string& destination, std::uint16_t port, std::uint8_t flags) {
    return Send(RawSegment{.source = source,
                           .sourcePort = sourcePort,
                           .destination = destination,
                           .port = port,
                           .flags = flags});
}

bool RawTcpSender::Send(const RawSegment& segment) {
    // An IPv4 send passes the whole header size as its piece size, so it goes out unfragmented.
    return segment.destination.find(':') == std::string::npos ? SendIpv4(segment, tcpHeaderSize)
                                                              : SendIpv6(segment);
}

bool RawTcpSender::SendFragmented(const RawSegment& segment, std::size_t firstBytes) {
    // Only 8 or 16 pass, because offsets count in 8-byte units and the first piece must be smaller
    // than the header. The loop below sends 8 as pieces of 8, 8 and 4 bytes, and 16 as pieces of
    // 16 and 4.
    return firstBytes % 8 == 0 && firstBytes > 0 && firstBytes < tcpHeaderSize &&
           SendIpv4(segment, firstBytes);
}

bool RawTcpSender::SendIpv4(const RawSegment& segment, std::size_t firstBytes) {
    in_addr from{};
    in_addr to{};
    // If either address is not IPv4 text, nothing is sent.
    if (inet_pton(AF_INET, segment.source.c_str(), &from) != 1 ||
        inet_pton(AF_INET, segment.destination.c_str(), &to) != 1) {
        return false;
    }
    // Every segment its own sequence number, as a scanner's probes have.
    const Bytes tcp = TcpHeader(segment, nextSequence++, reinterpret_cast<std::uint8_t*>(&from),
                                reinterpret_cast<std::uint8_t*>(&to), 4);
    const bool fragmented = firstBytes < tcp.size();
    // All pieces of one segment share an id so they reassemble. An unfragmented packet keeps 0,
    // which the system fills in.
    const std::uint16_t id = fragmented ? nextFragmentId++ : 0;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = to;
    // The system fills in the length and the header checksum (and an id left 0).
    for (std::size_t offset = 0; offset < tcp.size(); offset += firstBytes) {
        const std::size_t size = std::min(firstBytes, tcp.size() - offset);
        Bytes packet(20, 0);
        // Version 4 with a five-word header.
        packet[0] = 0x45;
        Put16(&packet[4], id);
        const bool more = offset + size < tcp.size();
        // Offset in 8-byte units plus the more-fragments bit: with 8-byte pieces, the second
        // carries 0x2001 and the last 0x0002.
        Put16(&packet[6], static_cast<std::uint16_t>((more ? 0x2000 : 0) | offset / 8));
        // TTL 64.
        packet[8] = 64;
        packet[9] = IPPROTO_TCP;
        std::memcpy(&packet[12], &from, 4);
        std::memcpy(&packet[16], &to, 4);
        packet.insert(packet.end(), tcp.begin() + static_cast<std::ptrdiff_t>(offset),
                      tcp.begin() + static_cast<std::ptrdiff_t>(offset + size));
        // A short write is a failure, but pieces already written stay sent.
        if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                   sizeof target) != static_cast<ssize_t>(packet.size())) {
            return false;
        }
    }
    return true;
}

bool RawTcpSender::SendIpv6(const RawSegment& segment) {
    sockaddr_in6 target{};
    in6_addr from{};
    target.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, segment.source.c_str(), &from) != 1 ||
        inet_pton(AF_INET6, segment.destination.c_str(), &target.sin6_addr) != 1) {
        return false;
    }
    const Bytes tcp =
        TcpHeader(segment, nextSequence++, from.s6_addr, target.sin6_addr.s6_addr, 16);
    Bytes chain;
    for (std::size_t i = 0; i < segment.extensionHeaders.size(); ++i) {
        // Each header's first byte names the following one, and the last names TCP: {0, 60} chains
        // hop-by-hop to 60, then 60 to 6. The length byte 0 means 8 bytes.
        const std::uint8_t next = i + 1 < segment.extensionHeaders.size()
                                      ? segment.extensionHeaders[i + 1]
                                      : std::uint8_t{IPPROTO_TCP};
        Bytes header = {next, 0, 0, 0, 0, 0, 0, 0};
        if (segment.extensionHeaders[i] == IPPROTO_FRAGMENT) {
            // Fragment offset 0 with the M bit clear; only the low byte of the identification
            // comes from the counter.
            header[7] = static_cast<std::uint8_t>(nextFragmentId++);  // offset 0, no more
        } else if (segment.extensionHeaders[i] != IPPROTO_ROUTING) {
            // Type 1 with 4 bytes of data, which with the two header bytes fills the 8-byte
            // header. A routing header instead stays all zero after its next-header byte, meaning
            // type 0 with no segments left.
            header[2] = 1;  // options: one PadN of 4 bytes filling the header
            header[3] = 4;
        }
        chain.insert(chain.end(), header.begin(), header.end());
    }
    Bytes packet(40, 0);
    // Version 6 with zero traffic class and flow label.
    packet[0] = 0x60;
    // Counts the extension chain and the TCP header, but not the 40-byte fixed header.
    Put16(&packet[4], static_cast<std::uint16_t>(chain.size() + tcp.size()));
    packet[6] = segment.extensionHeaders.empty() ? std::uint8_t{IPPROTO_TCP}
                                                 : segment.extensionHeaders.front();
    packet[7] = 64;
    std::memcpy(&packet[8], from.s6_addr, 16);
    std::memcpy(&packet[24], target.sin6_addr.s6_addr, 16);
    packet.insert(packet.end(), chain.begin(), chain.end());
    packet.insert(packet.end(), tcp.begin(), tcp.end());
    // True only when one sendto wrote the whole packet.
    return sendto(fd6, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                  sizeof target) == static_cast<ssize_t>(packet.size());
}
