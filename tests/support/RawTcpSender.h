// Sends single hand-made TCP segments over IPv4 through a raw socket, from any address of
// 127.0.0.0/8, so tests and benchmarks can probe a port the way scanners do (a SYN that is
// never completed, a FIN, NULL or Xmas segment) without any connection. Needs CAP_NET_RAW.
#pragma once

#include <cstdint>
#include <string>

class RawTcpSender {
  public:
    RawTcpSender();
    ~RawTcpSender();
    RawTcpSender(const RawTcpSender&) = delete;
    RawTcpSender& operator=(const RawTcpSender&) = delete;

    // False when the raw socket could not be opened (no CAP_NET_RAW); Failure says why.
    bool IsOpen() const { return fd >= 0; }
    const std::string& Failure() const { return failure; }

    // One segment with the flags (tcpflag bits) from source:sourcePort to destination:port.
    bool Send(const std::string& source, std::uint16_t sourcePort, const std::string& destination,
              std::uint16_t port, std::uint8_t flags);

  private:
    int fd = -1;
    std::string failure;
    std::uint32_t nextSequence = 0x5eed0000u;
};
