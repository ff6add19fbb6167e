#include "net/AcceptBacklog.h"

#include "net/DescriptorReserve.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

std::size_t heldCount = 0;

// Without a limit to go by, as many as the system's longest queue.
constexpr rlim_t unknownLimit = 8192;

rlim_t DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return unknownLimit;
    }
    return limit.rlim_cur;
}

}  // namespace

AcceptBacklog::AcceptBacklog(SOCKET listener) : listener(listener) {}

AcceptBacklog::~AcceptBacklog() {
    for (const Connection& connection : waiting) {
        ::close(connection.handle);
    }
    heldCount -= waiting.size();
}

AcceptBacklog::DrainEnd AcceptBacklog::Drain() {
    const rlim_t limit = DescriptorLimit();
    const std::size_t budget = std::min(static_cast<std::size_t>(limit / 2), heldConnectionsMost);
    for (int taken = 0; taken < connectionsPerDrain; ++taken) {
        if (heldCount >= budget) {
            return DrainEnd::NoRoom;
        }
        Connection connection;
        connection.addressLength = sizeof connection.address;
        connection.handle = ::accept4(listener, reinterpret_cast<sockaddr*>(&connection.address),
                                      &connection.addressLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection.handle < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return DrainEnd::SystemQueueEmpty;
            }
            if (errno == ECONNABORTED || errno == EINTR) {
                continue;  // one connection gone before it was taken; the others still wait
            }
            // Out of descriptors, or a listener that fails: the program's own accept meets
            // the error and handles it as it always has.
            return DrainEnd::NoRoom;
        }
        connection.onReservedDescriptor =
            static_cast<rlim_t>(connection.handle) + reservedDescriptors >= limit;
        waiting.push_back(connection);
        ++heldCount;
        if (connection.onReservedDescriptor) {
            return DrainEnd::NoRoom;  // the rest of the table is the program's
        }
    }
    return DrainEnd::TurnBound;
}

std::optional<AcceptBacklog::Connection> AcceptBacklog::Take() {
    if (waiting.empty()) {
        return std::nullopt;
    }
    Connection oldest = waiting.front();
    waiting.pop_front();
    --heldCount;
    if (oldest.onReservedDescriptor) {
        MoveToLowestFreeDescriptor(oldest);
    }
    return oldest;
}

void AcceptBacklog::MoveToLowestFreeDescriptor(Connection& connection) {
    const int lower = ::fcntl(connection.handle, F_DUPFD_CLOEXEC, 0);
    if (lower < 0) {
        return;
    }
    if (lower < connection.handle) {
        ::close(connection.handle);
        connection.handle = lower;
        connection.onReservedDescriptor = false;
    } else {
        ::close(lower);
    }
}

std::size_t AcceptBacklog::HeldCount() {
    return heldCount;
}
