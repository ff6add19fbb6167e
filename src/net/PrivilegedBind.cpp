/*
 * Keeps one process-wide binder behind a mutex and, after a refused bind, moves the socket the
 * binder returns onto the caller's descriptor number, so the caller keeps using s.
 */
#include "net/PrivilegedBind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

namespace {

std::mutex binderLock;

PrivilegedBinder& Binder() {
    static PrivilegedBinder binder;
    return binder;
}

}  // namespace

void SetPrivilegedBinder(PrivilegedBinder binder) {
    std::lock_guard guard(binderLock);
    Binder() = std::move(binder);
}

bool BindThroughPrivilegedBinder(int s, const sockaddr* address, socklen_t length) {
    PrivilegedBinder binder;
    {
        std::lock_guard guard(binderLock);
        // Copied under the lock so that the binder runs unlocked and a concurrent
        // SetPrivilegedBinder cannot change it mid-call.
        binder = Binder();
    }
    int type = 0;
    socklen_t typeLength = sizeof type;
    // SO_TYPE tells the binder whether a stream or datagram socket is wanted; with no binder, or
    // an unreadable type, the original refusal EACCES is reported.
    if (!binder || getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0) {
        errno = EACCES;
        return false;
    }
    const int bound = binder(type, address, length);
    if (bound < 0) {
        return false;
    }
    // The descriptor number stays, so whatever the socket layer noted under it still holds.
    const bool adopted =
        dup3(bound, s, O_CLOEXEC) == s && fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK) == 0;
    // errno from dup3 or fcntl is saved because close may overwrite it.
    const int error = errno;
    close(bound);
    errno = error;
    return adopted;
}
