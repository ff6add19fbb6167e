#include "support/RawTcpSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::uint16_t Checksum(const std::uint8_t* bytes, std::size_t length, std::uint32_t sum = 0) {
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<std::uint32_t>(bytes[length - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

RawTcpSender::RawTcpSender() : fd(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {
    if (fd < 0) {
        failure = std::string("raw socket: ") + std::strerror(errno);
    }
}

RawTcpSender::~RawTcpSender() {
    if (fd >= 0) {
        close(fd);
    }
}

bool RawTcpSender::Send(const std::string& source, std::uint16_t sourcePort,
                        const std::string& destination, std::uint16_t port, std::uint8_t flags) {
    struct {
        iphdr ip;
        tcphdr tcp;
    } packet{};
    in_addr from{};
    in_addr to{};
    if (inet_pton(AF_INET, source.c_str(), &from) != 1 ||
        inet_pton(AF_INET, destination.c_str(), &to) != 1) {
        return false;
    }
    packet.ip.version = 4;
    packet.ip.ihl = 5;
    packet.ip.ttl = 64;
    packet.ip.protocol = IPPROTO_TCP;
    packet.ip.tot_len = htons(sizeof packet);
    packet.ip.saddr = from.s_addr;
    packet.ip.daddr = to.s_addr;
    packet.tcp.source = htons(sourcePort);
    packet.tcp.dest = htons(port);
    // Every segment its own sequence number, as a scanner's probes have.
    packet.tcp.seq = htonl(nextSequence++);
    packet.tcp.doff = 5;
    packet.tcp.window = htons(1024);
    reinterpret_cast<std::uint8_t*>(&packet.tcp)[13] = flags;
    // The TCP checksum covers a pseudo-header of addresses, protocol and length.
    std::uint8_t pseudo[12 + sizeof(tcphdr)] = {};
    std::memcpy(pseudo, &from, 4);
    std::memcpy(pseudo + 4, &to, 4);
    pseudo[9] = IPPROTO_TCP;
    pseudo[11] = sizeof(tcphdr);
    std::memcpy(pseudo + 12, &packet.tcp, sizeof(tcphdr));
    packet.tcp.check = htons(Checksum(pseudo, sizeof pseudo));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = to;
    return sendto(fd, &packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&target),
                  sizeof target) == static_cast<ssize_t>(sizeof packet);
}
