/*
 * Serves bind requests one at a time on the helper's socket. Run narrows the capabilities to the
 * bind one before reading anything. For each decoded request, BindListening makes and binds a
 * socket, and Answer sends back the error code (0 on success) with that socket attached. The
 * helper closes its own descriptor after each answer, so it holds no bound socket between
 * requests. A closed socket or a failed send ends the session with exitDone; a malformed request
 * ends it with exitMalformedRequest.
 */
#include "capture/BindSession.h"

#include "capture/HelperStart.h"
#include "capture/ReceiveMessage.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace capturewire;

// The capabilities are narrowed before the first request is read, so no request is ever served
// while the helper holds any other capability.
int BindSession::Run() {
    if (!KeepOnlyBindCapability()) {
        std::fputs("zembrik-capture: could not drop its other capabilities\n", stderr);
        return exitCaptureRefused;
    }
    while (true) {
        const std::optional<Bytes> message = ReceiveMessage(socket);
        if (!message) {
            return exitDone;
        }
        const std::optional<BindRequest> request = DecodeBindRequest(*message);
        if (!request) {
            std::fputs("zembrik-capture: refused a malformed request\n", stderr);
            return exitMalformedRequest;
        }
        const int bound = BindListening(*request);
        // errno is read straight after BindListening fails, before close or any other call can
        // change it. When bound is -1, Answer attaches no descriptor.
        const bool answered = Answer(bound < 0 ? errno : 0, bound);
        if (bound >= 0) {
            close(bound);  // Zembrik has its own copy now
        }
        // The descriptor is closed whether or not the answer went out; only then does a failed
        // send end the session.
        if (!answered) {
            return exitDone;
        }
    }
}

int BindSession::BindListening(const BindRequest& request) {
    const bool tcp = request.protocol == BindProtocol::Tcp;
    // The socket's family comes from the requested address, so an AF_INET6 address gets an IPv6
    // socket and the V6ONLY option below.
    const int family = request.address.ss_family;
    const int bound = ::socket(family, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (bound < 0) {
        return -1;
    }
    int on = 1;
    // As Zembrik makes its own sockets: an IPv6 socket serves IPv6 only, and a TCP port may be
    // bound again while its old connections wait in TIME_WAIT.
    const bool prepared =
        (family != AF_INET6 || setsockopt(bound, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0) &&
        (!tcp || setsockopt(bound, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0);
    // A TCP socket that listens can never connect: a low source port stays out of reach.
    if (!prepared ||
        bind(bound, reinterpret_cast<const sockaddr*>(&request.address), AddressLength(request)) !=
            0 ||
        (tcp && listen(bound, SOMAXCONN) != 0)) {
        // close can overwrite errno, so the failing step's error is saved and put back for Run to
        // send.
        const int error = errno;
        close(bound);
        errno = error;
        return -1;
    }
    return bound;
}

bool BindSession::Answer(int error, int boundSocket) {
    // The answer is one part; only a successful bind adds a control message.
    Bytes message = Encode(BindAnswer{error});
    iovec part{message.data(), message.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // Room for exactly one descriptor, aligned as cmsghdr requires. Without a socket, msg_control
    // stays null and only the error travels.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    if (boundSocket >= 0) {
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        cmsghdr* attached = CMSG_FIRSTHDR(&header);
        attached->cmsg_level = SOL_SOCKET;
        attached->cmsg_type = SCM_RIGHTS;
        attached->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(attached), &boundSocket, sizeof(int));
    }
    ssize_t sent = 0;
    // A send cut short by a signal is retried. MSG_NOSIGNAL makes a peer that closed give an error
    // instead of killing the helper with SIGPIPE.
    do {
        sent = sendmsg(socket, &header, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // Anything short of the whole message counts as failure, and Run then ends the session.
    return sent == static_cast<ssize_t>(message.size());
}
