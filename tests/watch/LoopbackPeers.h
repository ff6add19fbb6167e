// Attackers on loopback for the watch and end-to-end tests: plain POSIX TCP and UDP clients
// that can speak from any address of 127.0.0.0/8, so one test can play several senders, or from
// ::1 (to ::1), and a port finder. Header-only, so every test program can use them.
#pragma once

#include "support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A socket address of either family.
struct LoopbackAddress {
    // Dotted IPv4 or IPv6 text.
    LoopbackAddress(const std::string& text, std::uint16_t port) {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(storage);
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(storage);
        if (inet_pton(AF_INET6, text.c_str(), &ipv6.sin6_addr) == 1) {
            ipv6.sin6_family = AF_INET6;
            ipv6.sin6_port = htons(port);
            length = sizeof ipv6;
        } else {
            ipv4.sin_family = AF_INET;
            ipv4.sin_port = htons(port);
            inet_pton(AF_INET, text.c_str(), &ipv4.sin_addr);
            length = sizeof ipv4;
        }
    }
    int Family() const { return storage.ss_family; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    // The loopback address of this one's family, where attacks are sent.
    LoopbackAddress Target(std::uint16_t port) const {
        return {Family() == AF_INET6 ? "::1" : "127.0.0.1", port};
    }

    sockaddr_storage storage{};
    socklen_t length = 0;
};

// A port reserved for this test process (support/FreePort.h).
inline std::uint16_t FreeLoopbackPort() {
    return ReserveFreePort();
}

// A TCP client connected to 127.0.0.1:port (or [::1]:port) from the given loopback address.
class TcpAttacker {
  public:
    explicit TcpAttacker(std::uint16_t port, const std::string& from = "127.0.0.1") {
        const LoopbackAddress source(from, 0);
        const LoopbackAddress target = source.Target(port);
        fd = socket(source.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The source port is picked at connect, knowing the target, instead of at bind: a port
        // bound without a target is refused while any connection on it lingers in TIME_WAIT,
        // so floods run soon after each other would exhaust the local ports. Picked at connect,
        // a port is shared by connections to different targets.
        const int deferPort = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &deferPort, sizeof deferPort);
        connected = bind(fd, source.Get(), source.length) == 0 &&
                    connect(fd, target.Get(), target.length) == 0 && !ConnectedToItself(target);
    }
    ~TcpAttacker() { Close(); }
    TcpAttacker(const TcpAttacker&) = delete;
    TcpAttacker& operator=(const TcpAttacker&) = delete;

    bool Connected() const { return connected; }

    std::uint16_t LocalPort() const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

    // True when every byte went out.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    void Close() {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }

    // Ends the connection with a reset instead of the orderly close.
    void Reset() {
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }

    // True once the server has closed or reset the connection; reads and drops what it sent.
    bool ServerClosed() {
        char discarded[4096];
        pollfd readable{fd, POLLIN, 0};
        return poll(&readable, 1, 0) == 1 && recv(fd, discarded, sizeof discarded, 0) <= 0;
    }

    // Waits (bounded) until the server has closed the connection; for a server in another
    // process, as it blocks this thread.
    bool WaitForServerClose(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable{fd, POLLIN, 0};
            if (poll(&readable, 1, 10) == 1 && ServerClosed()) {
                return true;
            }
        }
        return false;
    }

  private:
    // With nothing listening, a connect whose source port the kernel picks equal to the target
    // port connects the socket to itself (TCP simultaneous open); that is no listener.
    bool ConnectedToItself(const LoopbackAddress& target) const {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        return length == target.length && std::memcmp(&local, &target.storage, length) == 0;
    }

    int fd = -1;
    bool connected = false;
};

// A UDP sender on a loopback address of its own choosing, sending to the loopback address of
// that family.
class UdpAttacker {
  public:
    explicit UdpAttacker(const std::string& from = "127.0.0.1") : source(from, 0) {
        fd = socket(source.Family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
        bind(fd, source.Get(), source.length);
    }
    ~UdpAttacker() { close(fd); }
    UdpAttacker(const UdpAttacker&) = delete;
    UdpAttacker& operator=(const UdpAttacker&) = delete;

    // True when the datagram went out whole.
    bool SendTo(std::uint16_t port, std::string_view bytes) {
        const LoopbackAddress target = source.Target(port);
        return sendto(fd, bytes.data(), bytes.size(), 0, target.Get(), target.length) ==
               static_cast<ssize_t>(bytes.size());
    }

    std::uint16_t LocalPort() const {
        LoopbackAddress local("127.0.0.1", 0);
        socklen_t length = sizeof local.storage;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local.storage), &length);
        // The port stands at the same place in both families' socket addresses.
        return ntohs(reinterpret_cast<const sockaddr_in&>(local.storage).sin_port);
    }

  private:
    LoopbackAddress source;
    int fd = -1;
};
