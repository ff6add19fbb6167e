// Every call uses MSG_DONTWAIT and waits in poll instead, so a socket's blocking mode never
// matters and each wait has its deadline. MSG_NOSIGNAL keeps a vanished peer from raising
// SIGPIPE.
#include "platform/DdeSocket.h"

#include "platform/DdeProtocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// The caller has checked that the path fits (DdeSocketPath does).
sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
    return address;
}

bool Fits(const std::string& path) {
    return path.size() < sizeof(sockaddr_un::sun_path);
}

// Waits until `fd` is ready for `events` (poll flags); false at the deadline. An error or a
// hang-up also counts as ready: the call that follows reports it.
bool WaitUntilReady(int fd, short events, DdeDeadline deadline) {
    for (;;) {
        int timeoutMs = -1;
        if (deadline != noDdeDeadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - DdeClock::now());
            if (left.count() <= 0) {
                return false;
            }
            timeoutMs = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
        }
        pollfd waiting{fd, events, 0};
        const int ready = poll(&waiting, 1, timeoutMs);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

DdeSocket::~DdeSocket() {
    Close();
}

DdeSocket::DdeSocket(DdeSocket&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      received(std::move(other.received)),
      searchedUpTo(std::exchange(other.searchedUpTo, 0)) {}

DdeSocket& DdeSocket::operator=(DdeSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd = std::exchange(other.fd, -1);
        received = std::move(other.received);
        searchedUpTo = std::exchange(other.searchedUpTo, 0);
    }
    return *this;
}

void DdeSocket::Close() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    received.clear();
    searchedUpTo = 0;
}

bool DdeSocket::Send(std::string_view bytes, DdeDeadline deadline) {
    while (IsOpen() && !bytes.empty()) {
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN || !WaitUntilReady(fd, POLLOUT, deadline)) {
            return false;
        }
    }
    return IsOpen();
}

std::optional<std::string> DdeSocket::ReadLine(DdeDeadline deadline) {
    while (IsOpen()) {
        const std::size_t end = received.find('\n', searchedUpTo);
        if (end != std::string::npos) {
            std::string line = received.substr(0, end);
            received.erase(0, end + 1);
            searchedUpTo = 0;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        searchedUpTo = received.size();
        if (received.size() > ddeMaxLineBytes) {
            return std::nullopt;
        }
        char chunk[64 * 1024];
        const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            received.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return std::nullopt;
        } else if (errno != EINTR && (errno != EAGAIN || !WaitUntilReady(fd, POLLIN, deadline))) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

DdeSocket ConnectDdeSocket(const std::string& path) {
    if (!Fits(path)) {
        return DdeSocket();
    }
    // Non-blocking, so a server whose queue of waiting conversations is full fails the connect
    // at once (EAGAIN) instead of holding the caller.
    DdeSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const sockaddr_un address = AddressOf(path);
    if (socket.IsOpen() && connect(socket.Descriptor(), reinterpret_cast<const sockaddr*>(&address),
                                   sizeof address) != 0) {
        socket.Close();
    }
    return socket;
}

DdeSocket ListenDdeSocket(const std::string& path) {
    if (!Fits(path)) {
        errno = ENAMETOOLONG;
        return DdeSocket();
    }
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0) {
        if (ConnectDdeSocket(path).IsOpen()) {
            errno = EADDRINUSE;
            return DdeSocket();
        }
        // Only a socket file is taken for a leftover; anything else stays and bind reports it.
        if (S_ISSOCK(existing.st_mode)) {
            ::unlink(path.c_str());
        }
    }
    DdeSocket listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = AddressOf(path);
    if (listener.IsOpen() &&
        (bind(listener.Descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
             0 ||
         listen(listener.Descriptor(), SOMAXCONN) != 0)) {
        const int error = errno;
        listener.Close();
        errno = error;
    }
    return listener;
}

DdeSocket AcceptDdeSocket(const DdeSocket& listener, DdeDeadline deadline) {
    while (listener.IsOpen() && WaitUntilReady(listener.Descriptor(), POLLIN, deadline)) {
        const int fd = accept4(listener.Descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            return DdeSocket(fd);
        }
        // A client that gave up before being accepted is no reason to stop listening.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            break;
        }
    }
    return DdeSocket();
}

}  // namespace platform
