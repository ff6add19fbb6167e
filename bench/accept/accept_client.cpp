// The client of the accept benchmark: opens N connections to a loopback port, at most C at a
// time, and counts a connection done when the server has closed it. Prints the rate.
//
//   accept_client --port P [--connections N] [--concurrency C]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Creates a non-blocking socket, starts its connect and registers it with the poller; main finds
// the descriptor again through data.fd. EINPROGRESS is the normal result for a non-blocking
// connect, and any other failure ends the process.
int StartConnection(int poller, const sockaddr_in& server) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 &&
        errno != EINPROGRESS) {
        std::perror("accept_client: connect");
        std::exit(1);
    }
    epoll_event interest{};
    // EPOLLIN with EPOLLRDHUP wakes the loop when the server closes or resets the connection, the
    // one event this client waits for.
    interest.events = EPOLLIN | EPOLLRDHUP;
    interest.data.fd = fd;
    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &interest);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    long connections = 20000;
    int concurrency = 1;
    // Options come as name-value pairs; a trailing name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--port") {
            port = std::atoi(argv[i + 1]);
        } else if (name == "--connections") {
            connections = std::atol(argv[i + 1]);
        } else if (name == "--concurrency") {
            concurrency = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: %s --port P [--connections N] [--concurrency C]\n",
                         argv[0]);
            return 2;
        }
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int poller = epoll_create1(EPOLL_CLOEXEC);

    auto start = std::chrono::steady_clock::now();
    long started = 0, finished = 0;
    int open = 0;
    // Each round tops the open connections back up to concurrency, then waits for closes. With N=5
    // and C=2, two start, and each close lets one more start until five have finished.
    while (finished < connections) {
        while (open < concurrency && started < connections) {
            StartConnection(poller, server);
            ++started;
            ++open;
        }
        epoll_event ready[64];
        // Five seconds without any event is taken as a stalled server and ends the run with status
        // 1.
        int count = epoll_wait(poller, ready, 64, 5000);
        if (count == 0) {
            std::fprintf(stderr, "accept_client: no progress for 5 s after %ld\n", finished);
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            char buffer[64];
            int fd = ready[i].data.fd;
            // A zero read (orderly close) or an error counts as finished; a read that returns data
            // leaves the connection registered, so it is reported again.
            if (recv(fd, buffer, sizeof buffer, 0) <= 0) {  // the server's close (or reset)
                epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                close(fd);
                --open;
                ++finished;
            }
        }
    }
    // The rate covers the whole run from before the first connect to the last close: 20000
    // connections in 2 s gives 10000.
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("connections %ld concurrency %d seconds %.3f rate %.0f\n", connections, concurrency,
                seconds, connections / seconds);
    close(poller);
    return 0;
}
