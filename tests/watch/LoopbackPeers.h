// Attackers on loopback for the watch and end-to-end tests: plain POSIX TCP and UDP clients
// that can speak from any address of 127.0.0.0/8, so one test can play several senders, and a
// port finder. Header-only, so every test program can use them.
#pragma once

#include "support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

inline sockaddr_in LoopbackAddress(const std::string& dotted, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, dotted.c_str(), &address.sin_addr);
    return address;
}

// A port reserved for this test process (support/FreePort.h).
inline std::uint16_t FreeLoopbackPort() {
    return ReserveFreePort();
}

// A TCP client connected to 127.0.0.1:port from the given loopback address.
class TcpAttacker {
  public:
    explicit TcpAttacker(std::uint16_t port, const std::string& from = "127.0.0.1")
        : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const sockaddr_in source = LoopbackAddress(from, 0);
        const sockaddr_in target = LoopbackAddress("127.0.0.1", port);
        // The source port is picked at connect, knowing the target, instead of at bind: a port
        // bound without a target is refused while any connection on it lingers in TIME_WAIT,
        // so floods run soon after each other would exhaust the local ports. Picked at connect,
        // a port is shared by connections to different targets.
        const int deferPort = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &deferPort, sizeof deferPort);
        connected = bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
                    connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
                    !ConnectedToItself(target);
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
    bool ConnectedToItself(const sockaddr_in& target) const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        return local.sin_port == target.sin_port && local.sin_addr.s_addr == target.sin_addr.s_addr;
    }

    int fd;
    bool connected = false;
};

// A UDP sender on a loopback address of its own choosing.
class UdpAttacker {
  public:
    explicit UdpAttacker(const std::string& from = "127.0.0.1")
        : fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        const sockaddr_in source = LoopbackAddress(from, 0);
        bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    }
    ~UdpAttacker() { close(fd); }
    UdpAttacker(const UdpAttacker&) = delete;
    UdpAttacker& operator=(const UdpAttacker&) = delete;

    // True when the datagram went out whole.
    bool SendTo(std::uint16_t port, std::string_view bytes) {
        const sockaddr_in target = LoopbackAddress("127.0.0.1", port);
        return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                      sizeof target) == static_cast<ssize_t>(bytes.size());
    }

    std::uint16_t LocalPort() const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

  private:
    int fd;
};
