// A stand-in for a capture helper that has been taken over: after answering the first request
// as the real helper does, it mixes malformed messages (unknown type, truncated, oversized, a
// second status) with two well-formed findings, then waits for the end of the conversation.
#include "sensors/CaptureMessages.h"

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace capturewire;

namespace {

void Send(const Bytes& message) {
    send(STDIN_FILENO, message.data(), message.size(), MSG_NOSIGNAL);
}

}  // namespace

int main() {
    std::vector<std::uint8_t> request(maxMessageBytes);
    if (recv(STDIN_FILENO, request.data(), request.size(), 0) <= 0) {
        return 1;
    }
    Send(Encode(CaptureStatus{CaptureState::Capturing}));
    const Bytes first = Encode(ProbeFinding{.kind = ProbeKind::Fin,
                                            .address = *zembrik::IpAddress::Parse("192.0.2.1"),
                                            .port = 8080,
                                            .count = 1});
    const Bytes second = Encode(ProbeFinding{.kind = ProbeKind::Xmas,
                                             .address = *zembrik::IpAddress::Parse("2001:db8::1"),
                                             .port = 8080,
                                             .count = 5});
    Bytes oversized = first;
    oversized.resize(maxMessageBytes + 100, 0xff);
    Send({'X', 1, 2, 3});
    Send(Bytes(first.begin(), first.end() - 1));
    Send(oversized);
    Send(first);
    Send(Encode(CaptureStatus{CaptureState::NoPermission}));
    Send(Bytes(maxMessageBytes + 1, 'F'));
    Send(second);
    char rest = 0;
    while (recv(STDIN_FILENO, &rest, 1, 0) > 0) {
    }
    return 0;
}
