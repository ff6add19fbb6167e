// The reservation is a lock (flock) on a file named after the port in a directory shared by the
// user's test processes; the kernel drops the lock when the process ends, however it ends.
#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

namespace {

constexpr int firstPort = 20000;
constexpr int portCount = 12000;
// One directory per user: test processes of one user run together, and another user's
// directory may not be writable for us.
std::string ReservationDir() {
    const std::string dir = "/tmp/zembrik-test-ports-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    return dir;
}

// Free on IPv4 and, where the machine has IPv6, on IPv6 too: the program listens on both.
bool CanBindAnywhere(int type, std::uint16_t port) {
    const int ipv4 = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    bool free = bind(ipv4, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(ipv4);
    const int ipv6 = socket(AF_INET6, type | SOCK_CLOEXEC, 0);
    if (ipv6 >= 0) {
        const int on = 1;
        setsockopt(ipv6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address6{};
        address6.sin6_family = AF_INET6;
        address6.sin6_port = htons(port);
        free = free && bind(ipv6, reinterpret_cast<sockaddr*>(&address6), sizeof address6) == 0;
        close(ipv6);
    }
    return free;
}

// Takes the port's lock for the rest of the process; its descriptor is deliberately never
// closed.
bool TakeLock(std::uint16_t port) {
    const std::string path = ReservationDir() + "/" + std::to_string(port);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;
}

}  // namespace

bool ReservePort(std::uint16_t port) {
    return TakeLock(port);
}

std::uint16_t ReserveFreePort() {
    static int next = static_cast<int>(std::random_device()() % portCount);
    for (int attempt = 0; attempt < portCount; ++attempt) {
        const auto port = static_cast<std::uint16_t>(firstPort + next++ % portCount);
        if (TakeLock(port) && CanBindAnywhere(SOCK_STREAM, port) &&
            CanBindAnywhere(SOCK_DGRAM, port)) {
            return port;
        }
    }
    ADD_FAILURE() << "no free port could be reserved in " << ReservationDir();
    return 0;
}
