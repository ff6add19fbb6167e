// The reference server for accept benchmarks: a bare epoll loop that accepts every connection
// on a loopback port and closes it at once. With --log it appends one line per connection to a
// file, so it can also stand in for the whole program in a flood benchmark.
//
//   bare_accept_loop [--port P] [--count N] [--log FILE]
//
// Prints "port P" on the first line of standard output once it listens; ends after N
// connections (0, the default: never).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    int port = 0;
    long count = 0;
    const char* logPath = nullptr;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--port") {
            options.port = std::atoi(argv[i + 1]);
        } else if (name == "--count") {
            options.count = std::atol(argv[i + 1]);
        } else if (name == "--log") {
            options.logPath = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: %s [--port P] [--count N] [--log FILE]\n", argv[0]);
            std::exit(2);
        }
    }
    return options;
}

int ListenOnLoopback(int port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        std::perror("bare_accept_loop: listen");
        std::exit(1);
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    return listener;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    FILE* log = nullptr;
    if (options.logPath != nullptr && (log = std::fopen(options.logPath, "a")) == nullptr) {
        std::perror("bare_accept_loop: log");
        return 1;
    }
    int listener = ListenOnLoopback(options.port);
    int poller = epoll_create1(EPOLL_CLOEXEC);
    epoll_event interest{};
    interest.events = EPOLLIN;
    epoll_ctl(poller, EPOLL_CTL_ADD, listener, &interest);

    long accepted = 0;
    while (options.count == 0 || accepted < options.count) {
        epoll_event ready;
        if (epoll_wait(poller, &ready, 1, -1) < 1) {
            continue;
        }
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            int connection =
                accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (connection < 0) {
                break;
            }
            ++accepted;
            if (log != nullptr) {
                char address[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
                std::fprintf(log, "connection %ld from %s:%d\n", accepted, address,
                             ntohs(peer.sin_port));
                std::fflush(log);
            }
            close(connection);
        }
    }
    if (log != nullptr) {
        std::fclose(log);
    }
    close(poller);
    close(listener);
    return 0;
}
