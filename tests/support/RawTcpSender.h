// Sends single hand-made TCP segments through raw sockets, from any address of 127.0.0.0/8 or
// from ::1, so tests and benchmarks can probe a port the way scanners do (a SYN that is never
// completed, a FIN, NULL, Xmas or ACK segment) without any connection: also cut into IPv4
// fragments, behind IPv6 extension headers, or with a data offset the system rejects. Needs
// CAP_NET_RAW.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RawSegment {
    std::string source;  // IPv4 or IPv6 text; both ends of one family
    std::uint16_t sourcePort = 0;
    std::string destination;
    std::uint16_t port = 0;
    std::uint8_t flags = 0;
    // The header sent is always 20 bytes; the offset it announces (in words) may lie.
    std::uint8_t dataOffset = 5;
    // IPv6 only: 8-byte extension headers before TCP, by their next-header numbers (0 hop-by-hop,
    // 43 routing with no segments left, 44 a fragment at offset 0 with no more, 60 destination
    // options).
    std::vector<std::uint8_t> extensionHeaders;
};

class RawTcpSender {
  public:
    RawTcpSender();
    ~RawTcpSender();
    RawTcpSender(const RawTcpSender&) = delete;
    RawTcpSender& operator=(const RawTcpSender&) = delete;

    // False when the raw sockets could not be opened (no CAP_NET_RAW); Failure says why.
    bool IsOpen() const { return fd >= 0 && fd6 >= 0; }
    const std::string& Failure() const { return failure; }

    // One segment with the flags (tcpflag bits) from source:sourcePort to destination:port.
    bool Send(const std::string& source, std::uint16_t sourcePort, const std::string& destination,
              std::uint16_t port, std::uint8_t flags);
    bool Send(const RawSegment& segment);
    // IPv4 only: the segment in two fragments, the first holding firstBytes (a multiple of 8)
    // of the TCP header, as fragmenting scanners send it.
    bool SendFragmented(const RawSegment& segment, std::size_t firstBytes = 8);

  private:
    bool SendIpv4(const RawSegment& segment, std::size_t firstBytes);
    bool SendIpv6(const RawSegment& segment);

    int fd = -1;
    int fd6 = -1;
    std::string failure;
    std::uint32_t nextSequence = 0x5eed0000u;
    std::uint16_t nextFragmentId = 1;
};
