/*
 * Encodes and decodes the two fixed-size messages of a bind exchange. A request is 21 bytes: type,
 * protocol, family tag, a 16-byte address field and a big-endian port. An answer is 3 bytes: type
 * and a big-endian error number. Encoders refuse unknown families, short address lengths and port
 * zero. Decoders check the exact size, the type byte and the value ranges, so each request has one
 * accepted encoding; they fill request.address, whose length AddressLength derives from its
 * family.
 */
#include "sensors/BindMessages.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace capturewire {

namespace {

constexpr std::uint8_t bindRequestType = 'B';
constexpr std::uint8_t bindAnswerType = 'A';
constexpr std::uint8_t ipv4Tag = 4;
constexpr std::uint8_t ipv6Tag = 6;

// type, protocol, family, 16 address bytes, port
constexpr std::size_t requestBytes = 1 + 1 + 1 + 16 + 2;
// type, errno
constexpr std::size_t answerBytes = 1 + 2;
// Errors the answer may carry: what socket, bind and listen report.
constexpr int largestError = 4095;

}  // namespace

bool IsBindRequest(std::uint8_t firstByte) {
    return firstByte == bindRequestType;
}

std::optional<Bytes> Encode(BindProtocol protocol, const sockaddr* address, socklen_t length) {
    Bytes out{bindRequestType, static_cast<std::uint8_t>(protocol)};
    std::uint16_t port = 0;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        out.push_back(ipv4Tag);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v4->sin_addr);
        out.insert(out.end(), bytes, bytes + 4);
        // An IPv4 address fills only 4 of the 16 address bytes; the remaining 12 are zeros, which
        // the decoder requires.
        out.resize(out.size() + 12, 0);
        port = ntohs(v4->sin_port);
    } else if (address->sa_family == AF_INET6 &&
               length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        out.push_back(ipv6Tag);
        out.insert(out.end(), v6->sin6_addr.s6_addr, v6->sin6_addr.s6_addr + 16);
        port = ntohs(v6->sin6_port);
    } else {
        return std::nullopt;
    }
    if (port == 0) {
        return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(port >> 8));
    out.push_back(static_cast<std::uint8_t>(port));
    return out;
}

Bytes Encode(const BindAnswer& answer) {
    // Errors are clamped to 0..4095 so they fit the range the decoder accepts; for example, error
    // 98 encodes as 'A', 0x00, 0x62.
    const int error = std::clamp(answer.error, 0, largestError);
    return {bindAnswerType, static_cast<std::uint8_t>(error >> 8),
            static_cast<std::uint8_t>(error)};
}

std::optional<BindRequest> DecodeBindRequest(std::span<const std::uint8_t> message) {
    if (message.size() != requestBytes || message[0] != bindRequestType ||
        (message[1] != static_cast<std::uint8_t>(BindProtocol::Tcp) &&
         message[1] != static_cast<std::uint8_t>(BindProtocol::Udp))) {
        return std::nullopt;
    }
    // Bytes 19 and 20 come after the type, protocol, tag and the 16 address bytes.
    const std::uint16_t port = static_cast<std::uint16_t>(message[19] << 8 | message[20]);
    if (port == 0) {
        return std::nullopt;
    }
    BindRequest request;
    request.protocol = static_cast<BindProtocol>(message[1]);
    const std::uint8_t* bytes = message.data() + 3;
    if (message[2] == ipv4Tag) {
        // The unused bytes must be zero: there is one encoding of each request.
        if (std::any_of(bytes + 4, bytes + 16, [](std::uint8_t byte) { return byte != 0; })) {
            return std::nullopt;
        }
        auto* v4 = reinterpret_cast<sockaddr_in*>(&request.address);
        v4->sin_family = AF_INET;
        std::memcpy(&v4->sin_addr, bytes, 4);
        v4->sin_port = htons(port);
    } else if (message[2] == ipv6Tag) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&request.address);
        v6->sin6_family = AF_INET6;
        std::memcpy(v6->sin6_addr.s6_addr, bytes, 16);
        v6->sin6_port = htons(port);
    } else {
        return std::nullopt;
    }
    return request;
}

std::optional<BindAnswer> DecodeBindAnswer(std::span<const std::uint8_t> message) {
    if (message.size() != answerBytes || message[0] != bindAnswerType) {
        return std::nullopt;
    }
    // Two bytes can carry up to 65535, but only values Encode can produce, at most largestError,
    // are accepted.
    const int error = message[1] << 8 | message[2];
    if (error > largestError) {
        return std::nullopt;
    }
    return BindAnswer{error};
}

socklen_t AddressLength(const BindRequest& request) {
    // Any family other than AF_INET gets the IPv6 length; DecodeBindRequest only ever fills in
    // AF_INET or AF_INET6.
    return request.address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

}  // namespace capturewire
