/*
 * Drives an open-loop connection flood through one epoll instance. Start begins a non-blocking
 * connect; a handshake not done at once is kept in pending under its descriptor with its start
 * time. Collect waits for sockets to become writable, reads SO_ERROR and hands them to Finish.
 * Finish records the handshake time or a failure, sends the data bytes and closes the socket.
 * FloodOpenLoop refills pending up to the concurrency limit before each Collect.
 */
#include "OpenLoopClient.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

// dataBytes may be at most the four letters here, not counting the terminating zero.
const char attackBytes[] = "HEAD";  // what a connection sends when it sends anything

class OpenLoop {
  public:
    OpenLoop(const sockaddr_in& target, std::size_t dataBytes)
        : target(target), dataBytes(dataBytes), poller(epoll_create1(EPOLL_CLOEXEC)) {
        if (poller < 0) {
            throw std::runtime_error("epoll_create1 failed");
        }
    }
    ~OpenLoop() {
        // Connections still pending when the loop is destroyed are closed without being counted.
        for (const auto& [fd, started] : pending) {
            close(fd);
        }
        close(poller);
    }
    OpenLoop(const OpenLoop&) = delete;
    OpenLoop& operator=(const OpenLoop&) = delete;

    long InFlight() const { return static_cast<long>(pending.size()); }

    void Start() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const Clock::time_point started = Clock::now();
        // A loopback connect can complete at once; such a connection is finished immediately and
        // never enters pending.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
            Finish(fd, started, 0);
            return;
        }
        if (errno != EINPROGRESS) {
            Finish(fd, started, errno);
            return;
        }
        epoll_event interest{};
        // EPOLLOUT fires when the handshake ends either way; whether it succeeded is read from
        // SO_ERROR in Collect.
        interest.events = EPOLLOUT;
        interest.data.fd = fd;
        epoll_ctl(poller, EPOLL_CTL_ADD, fd, &interest);
        pending.emplace(fd, started);
    }

    // Finishes the connections whose handshakes have ended, waiting up to a second for one.
    void Collect() {
        epoll_event ready[64];
        // With nothing ready this returns after one second with count 0, so the caller still
        // reports progress while handshakes wait on a resent SYN.
        const int count = epoll_wait(poller, ready, 64, 1000);
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i].data.fd;
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            const auto found = pending.find(fd);
            const Clock::time_point started = found->second;
            pending.erase(found);
            epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
            Finish(fd, started, error);
        }
    }

    OpenLoopFigures figures;

  private:
    void Finish(int fd, Clock::time_point started, int error) {
        const Clock::time_point now = Clock::now();
        if (error == 0) {
            // Milliseconds from just before connect to when the handshake was seen complete; a SYN
            // dropped and resent a second later shows as about 1000.
            figures.connectMs.push_back(
                std::chrono::duration<double, std::milli>(now - started).count());
            ++figures.completed;
            if (dataBytes > 0) {
                send(fd, attackBytes, dataBytes, MSG_NOSIGNAL);
            }
        } else {
            ++figures.failed;
        }
        close(fd);
        // end is set on failures too, so it marks the last close of any kind.
        figures.end = now;
    }

    const sockaddr_in target;
    const std::size_t dataBytes;
    const int poller;
    std::unordered_map<int, Clock::time_point> pending;
};

}  // namespace

OpenLoopFigures FloodOpenLoop(const sockaddr_in& target, long count, long concurrency,
                              std::size_t dataBytes, const std::function<void(long)>& progress) {
    // E.g. dataBytes 4 sends "HEAD", 2 sends "HE", and 5 is refused.
    if (dataBytes > sizeof attackBytes - 1) {
        throw std::invalid_argument("at most 4 bytes of data per connection");
    }
    OpenLoop loop(target, dataBytes);
    long started = 0;
    // Runs until all count connections have been started and none is pending; Collect is skipped
    // when nothing is pending, as it would only wait out its timeout.
    while (started < count || loop.InFlight() > 0) {
        while (started < count && loop.InFlight() < concurrency) {
            loop.Start();
            ++started;
        }
        if (loop.InFlight() > 0) {
            loop.Collect();
        }
        // Called once per round with completed handshakes only; failures are not included.
        progress(loop.figures.completed);
    }
    return loop.figures;
}
