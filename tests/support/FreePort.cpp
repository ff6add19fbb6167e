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

bool CanBindAnywhere(int type, std::uint16_t port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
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
