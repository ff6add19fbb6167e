#include "capture/ReceiveMessage.h"

#include <sys/socket.h>

#include <cerrno>

using namespace capturewire;

std::optional<Bytes> ReceiveMessage(int socket) {
    // One byte more than the longest message, so a longer one shows as truncated.
    Bytes buffer(maxMessageBytes + 1);
    ssize_t length = 0;
    do {
        length = recv(socket, buffer.data(), buffer.size(), MSG_TRUNC);
    } while (length < 0 && errno == EINTR);
    if (length <= 0) {
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(length);
    buffer.resize(size <= maxMessageBytes ? size : 0);
    return buffer;
}
