// The capture helper's second service: binding a listening socket to a port below 1024 for a
// user in its group, who may not bind it himself. Zembrik sends one request per socket; the
// helper makes a TCP socket that listens or a UDP socket, bound to exactly the address and port
// asked for, and passes it back with the answer (SCM_RIGHTS). Nothing else crosses: the helper
// never takes a descriptor from Zembrik, never connects, and binds no port it was not asked for.
#pragma once

#include "sensors/CaptureMessages.h"

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <span>

namespace capturewire {

enum class BindProtocol : std::uint8_t { Tcp = 1, Udp = 2 };

// Zembrik -> helper: bind this address (IPv4 or IPv6) and port (never 0).
struct BindRequest {
    BindProtocol protocol = BindProtocol::Tcp;
    sockaddr_storage address{};
};

// Helper -> Zembrik: 0 with the bound socket attached, or the errno of the refusal.
struct BindAnswer {
    int error = 0;
    bool operator==(const BindAnswer&) const = default;
};

// Whether a message's first byte makes it a bind request (the helper's first message decides
// which service it gives for the rest of its run).
bool IsBindRequest(std::uint8_t firstByte);

// Nothing when the address is not an IPv4 or IPv6 one with a port.
std::optional<Bytes> Encode(BindProtocol protocol, const sockaddr* address, socklen_t length);
Bytes Encode(const BindAnswer& answer);

std::optional<BindRequest> DecodeBindRequest(std::span<const std::uint8_t> message);
std::optional<BindAnswer> DecodeBindAnswer(std::span<const std::uint8_t> message);

// The length bind takes for the request's address.
socklen_t AddressLength(const BindRequest& request);

}  // namespace capturewire
