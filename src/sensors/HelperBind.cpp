/*
 * Asks a newly spawned helper to bind one socket and takes the bound descriptor back over the same
 * socket pair. BindThroughHelper encodes the request, sends it once and waits for a single answer.
 * It then closes its end so the helper ends, reaps the helper, and checks the received descriptor
 * itself before handing it out. Every failure other than a decoded refusal becomes EACCES.
 */
#include "sensors/HelperBind.h"

#include "sensors/BindMessages.h"
#include "sensors/HelperSpawn.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

using namespace capturewire;

namespace {

// How long the helper may take to answer, and then to end.
constexpr int answerMilliseconds = 5000;
constexpr auto endTime = std::chrono::seconds(2);

// The answer's error, with the socket it carried (or -1); EACCES for no usable answer.
int ReceiveAnswer(int socket, int& bound) {
    // Reset first, so every early return reports that no descriptor came.
    bound = -1;
    pollfd wait{socket, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&wait, 1, answerMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) {
        return EACCES;
    }
    std::array<std::uint8_t, maxMessageBytes + 1> buffer{};
    iovec part{buffer.data(), buffer.size()};
    // Room for exactly one descriptor; a message that carries more sets MSG_CTRUNC and is refused
    // below.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    const ssize_t length = recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (length <= 0) {
        return EACCES;
    }
    for (cmsghdr* attached = CMSG_FIRSTHDR(&header); attached != nullptr;
         attached = CMSG_NXTHDR(&header, attached)) {
        // Only the first well-sized SCM_RIGHTS entry is taken; the bound < 0 test stops a later
        // entry from overwriting it.
        if (attached->cmsg_level == SOL_SOCKET && attached->cmsg_type == SCM_RIGHTS &&
            attached->cmsg_len == CMSG_LEN(sizeof(int)) && bound < 0) {
            std::memcpy(&bound, CMSG_DATA(attached), sizeof(int));
        }
    }
    const std::optional<BindAnswer> answer =
        (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0
            ? DecodeBindAnswer({buffer.data(), static_cast<std::size_t>(length)})
            : std::nullopt;
    // The error and the descriptor must agree: error 0 needs a socket, and a nonzero error must
    // come without one. Otherwise the answer counts as unusable.
    if (!answer || (answer->error == 0) != (bound >= 0)) {
        return EACCES;
    }
    return answer->error;
}

// A socket of the type asked for, bound to the address asked for: the helper's answer is
// checked like every message from it.
bool IsWhatWasAsked(int bound, int type, const sockaddr* address, socklen_t length) {
    int boundType = 0;
    socklen_t typeLength = sizeof boundType;
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    // Comparing the whole address byte for byte means family, port and address must all match the
    // request as passed in; a different length alone fails.
    return getsockopt(bound, SOL_SOCKET, SO_TYPE, &boundType, &typeLength) == 0 &&
           boundType == type &&
           getsockname(bound, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
           localLength == length && std::memcmp(&local, address, length) == 0;
}

void AwaitEnd(pid_t helper) {
    const auto deadline = std::chrono::steady_clock::now() + endTime;
    // Checks every 10 ms for up to endTime; a helper still running then is killed and reaped.
    while (waitpid(helper, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(helper, SIGKILL);
            waitpid(helper, nullptr, 0);
            return;
        }
        poll(nullptr, 0, 10);
    }
}

}  // namespace

int BindThroughHelper(const std::string& helperPath, int type, const sockaddr* address,
                      socklen_t length) {
    // Only stream and datagram types map to a protocol. Any other type, or an address Encode
    // rejects, fails with EACCES before any helper starts.
    const std::optional<Bytes> request =
        type == SOCK_STREAM || type == SOCK_DGRAM
            ? Encode(type == SOCK_STREAM ? BindProtocol::Tcp : BindProtocol::Udp, address, length)
            : std::nullopt;
    pid_t helper = -1;
    int socket = -1;
    if (!request || SpawnHelper(helperPath, helper, socket) != 0) {
        errno = EACCES;
        return -1;
    }
    int bound = -1;
    int error = EACCES;
    if (send(socket, request->data(), request->size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request->size())) {
        error = ReceiveAnswer(socket, bound);
    }
    // Closing comes before waiting because the helper ends when it sees the end of requests;
    // waiting first would only run into the kill.
    close(socket);  // the end of requests: the helper ends
    AwaitEnd(helper);
    // A descriptor that is not the requested type bound to the requested address is closed and
    // replaced by EACCES, whatever the helper answered.
    if (bound >= 0 && !IsWhatWasAsked(bound, type, address, length)) {
        close(bound);
        bound = -1;
        error = EACCES;
    }
    errno = error;
    return bound;
}
