/*
 * Encodes and decodes the fixed-layout wire messages between the program and its capture helper.
 * Encoders write big-endian fields through Put16 and Put64. Decoders check the type byte, the
 * exact length and each field's range before building a value, so each finding has one byte form.
 * Findings carry a 16-byte address slot with a family tag, and probe kinds are translated through
 * kindCodes in both directions.
 */
#include "sensors/CaptureMessages.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

namespace capturewire {

namespace {

constexpr std::uint8_t watchPortsType = 'P';
constexpr std::uint8_t statusType = 'S';
constexpr std::uint8_t findingType = 'F';

constexpr std::uint8_t ipv4Tag = 4;
constexpr std::uint8_t ipv6Tag = 6;

// type, kind, family, 16 address bytes, port, count, sender's port, flags, folded
constexpr std::size_t findingBytes = 1 + 1 + 1 + 16 + 2 + 8 + 2 + 1 + 1;
// The type byte plus one state byte.
constexpr std::size_t statusBytes = 2;

// The wire numbers of the probe kinds are spelt out, so reordering the enumeration cannot
// change what a number means to a helper of another build.
struct KindCode {
    ProbeKind kind;
    std::uint8_t code;
};
// Encode and DecodeFinding both search this table linearly; a kind that is missing from it cannot
// be encoded.
constexpr std::array kindCodes = {
    KindCode{ProbeKind::HalfOpen, 1}, KindCode{ProbeKind::Fin, 2},
    KindCode{ProbeKind::Null, 3},     KindCode{ProbeKind::Xmas, 4},
    KindCode{ProbeKind::Ack, 5},      KindCode{ProbeKind::Maimon, 6},
    KindCode{ProbeKind::OddFlags, 7}, KindCode{ProbeKind::Fragmented, 8}};

void Put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void Put64(Bytes& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint16_t Get16(std::span<const std::uint8_t> in, std::size_t at) {
    // Big-endian: the bytes 0x01 0x02 at the offset give 0x0102, which is 258.
    return static_cast<std::uint16_t>(in[at] << 8 | in[at + 1]);
}

std::uint64_t Get64(std::span<const std::uint8_t> in, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // Shifts the earlier bytes up, so the first byte read ends up most significant.
        value = value << 8 | in[at + i];
    }
    return value;
}

std::optional<ProbeFinding> DecodeFinding(std::span<const std::uint8_t> in) {
    if (in.size() != findingBytes) {
        return std::nullopt;
    }
    const auto kind = std::find_if(kindCodes.begin(), kindCodes.end(),
                                   [&](const KindCode& entry) { return entry.code == in[1]; });
    if (kind == kindCodes.end()) {
        return std::nullopt;
    }
    // Offsets follow the layout: type 0, kind 1, family 2, address 3 to 18, port 19, count 21 to
    // 28, sender's port 29, flags 31, folded 32, for 33 bytes in all.
    const std::span<const std::uint8_t, 16> bytes = in.subspan<3, 16>();
    zembrik::IpAddress address;
    if (in[2] == ipv4Tag) {
        // The unused bytes must be zero: there is one encoding of each finding.
        if (std::any_of(bytes.begin() + 4, bytes.end(),
                        [](std::uint8_t byte) { return byte != 0; })) {
            return std::nullopt;
        }
        address = zembrik::IpAddress::FromIpv4Bytes(bytes.data());
    } else if (in[2] == ipv6Tag) {
        // An IPv4-mapped address is an IPv4 finding spelt another way.
        address = zembrik::IpAddress::FromIpv6Bytes(bytes.data());
        if (address.Family() != AF_INET6) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    const std::uint16_t port = Get16(in, 19);
    const std::uint64_t count = Get64(in, 21);
    const std::uint8_t flags = in[31];
    const std::uint8_t folded = in[32];
    // These are the limits Encode applies, so whatever Encode writes decodes back. The sender's
    // port has no range check, and 0 is accepted there.
    if (port == 0 || count == 0 || count > static_cast<std::uint64_t>(maxFindingCount) ||
        folded > 1 || (flags != 0 && kind->kind != ProbeKind::OddFlags)) {
        return std::nullopt;
    }
    return ProbeFinding{.kind = kind->kind,
                        .address = address,
                        .port = port,
                        .count = static_cast<std::int64_t>(count),
                        .senderPort = Get16(in, 29),
                        .flags = flags,
                        .folded = folded == 1};
}

}  // namespace

Bytes Encode(const WatchPorts& request) {
    Bytes out{watchPortsType};
    // Beyond maxPorts only the first 1024 ports are sent, which keeps the message within
    // maxMessageBytes; DecodeRequest would refuse a longer count.
    const std::size_t count = std::min(request.ports.size(), maxPorts);
    Put16(out, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        Put16(out, request.ports[i]);
    }
    return out;
}

Bytes Encode(const CaptureStatus& status) {
    return {statusType, static_cast<std::uint8_t>(status.state)};
}

Bytes Encode(const ProbeFinding& finding) {
    const auto kind = std::find_if(kindCodes.begin(), kindCodes.end(), [&](const KindCode& entry) {
        return entry.kind == finding.kind;
    });
    const zembrik::IpAddress& address = finding.address;
    const int family = address.Family();
    if (kind == kindCodes.end() || (family != AF_INET && family != AF_INET6) || finding.port == 0 ||
        finding.count <= 0 || finding.count > maxFindingCount ||
        (finding.flags != 0 && finding.kind != ProbeKind::OddFlags)) {
        return {};
    }
    Bytes out{findingType, kind->code, family == AF_INET ? ipv4Tag : ipv6Tag};
    out.insert(out.end(), address.Bytes(), address.Bytes() + address.Size());
    // An IPv4 address fills 4 bytes and is padded with 12 zeros, which is exactly what
    // DecodeFinding requires of the unused bytes.
    out.resize(out.size() + 16 - address.Size(), 0);
    Put16(out, finding.port);
    Put64(out, static_cast<std::uint64_t>(finding.count));
    Put16(out, finding.senderPort);
    out.push_back(finding.flags);
    out.push_back(finding.folded ? 1 : 0);
    return out;
}

std::optional<WatchPorts> DecodeRequest(std::span<const std::uint8_t> message) {
    if (message.size() < 3 || message[0] != watchPortsType) {
        return std::nullopt;
    }
    const std::size_t count = Get16(message, 1);
    // For a count of 2 the message must be exactly 3 + 4 = 7 bytes; a count of 0 in 3 bytes is a
    // valid empty request.
    if (count > maxPorts || message.size() != 3 + 2 * count) {
        return std::nullopt;
    }
    WatchPorts request;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t port = Get16(message, 3 + 2 * i);
        // A single zero port refuses the whole request, not just that entry.
        if (port == 0) {
            return std::nullopt;
        }
        request.ports.push_back(port);
    }
    return request;
}

std::optional<HelperMessage> DecodeHelperMessage(std::span<const std::uint8_t> message) {
    if (message.empty()) {
        return std::nullopt;
    }
    if (message[0] == findingType) {
        if (std::optional<ProbeFinding> finding = DecodeFinding(message)) {
            return *finding;
        }
        return std::nullopt;
    }
    // Only state numbers up to Failed, the highest state, are taken, so an unknown state is
    // refused rather than cast.
    if (message[0] == statusType && message.size() == statusBytes &&
        message[1] <= static_cast<std::uint8_t>(CaptureState::Failed)) {
        return CaptureStatus{static_cast<CaptureState>(message[1])};
    }
    return std::nullopt;
}

}  // namespace capturewire
