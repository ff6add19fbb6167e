// The messages between Zembrik and its capture helper (zembrik-capture), which holds the right
// to capture packets so that Zembrik itself needs none. They travel over a SOCK_SEQPACKET
// socket pair, one message per packet: the first byte is its type, the layout of each type is
// fixed, numbers are in network byte order. Each side takes what it receives as hostile: a
// message whose length is not exactly that of its type, or with a field out of range, is refused
// whole, and nothing but numbers crosses (no filter text, no path, no host name).
#pragma once

#include "sensors/ProbeFinding.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace capturewire {

// More ports than Zembrik ever watches at once, and few enough that a request stays small.
constexpr std::size_t maxPorts = 1024;
// The longest message of either direction; a receiver reads one byte more to see a longer one.
constexpr std::size_t maxMessageBytes = 3 + 2 * maxPorts;
// More probes than one second of any link carries; a larger count would only serve to wrap the
// attack counter.
constexpr std::int64_t maxFindingCount = INT32_MAX;

// Zembrik -> helper: the TCP ports to watch now (the first request starts the capture). Port 0
// is refused; no port at all means watching nothing.
struct WatchPorts {
    std::vector<std::uint16_t> ports;
    bool operator==(const WatchPorts&) const = default;
};

// Helper -> Zembrik, once, after the first WatchPorts: whether the capture runs.
enum class CaptureState : std::uint8_t {
    Capturing = 0,
    NoPermission = 1,
    NoDevice = 2,
    Failed = 3
};
struct CaptureStatus {
    CaptureState state = CaptureState::Capturing;
    bool operator==(const CaptureStatus&) const = default;
};

// Helper -> Zembrik: a status, or a (folded) probe finding, any number of times.
using HelperMessage = std::variant<CaptureStatus, ProbeFinding>;

// The helper's exit status, from which Zembrik words why a helper ended.
enum HelperExit : int {
    exitDone = 0,                 // Zembrik closed the socket
    exitCaptureRefused = 1,       // the capture did not open, as the status said
    exitMalformedRequest = 2,     // a request was not well-formed: the caller is not Zembrik
    exitCallerRefused = 3,        // the user is not in the helper's group
    exitNotStartedByZembrik = 4,  // standard input is not a socket of the right kind
};

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const WatchPorts& request);
Bytes Encode(const CaptureStatus& status);
// A finding without an IPv4 or IPv6 address, whose port or count is out of range, or with flags
// on a kind other than odd flags, encodes to nothing (an empty message).
Bytes Encode(const ProbeFinding& finding);

std::optional<WatchPorts> DecodeRequest(std::span<const std::uint8_t> message);
std::optional<HelperMessage> DecodeHelperMessage(std::span<const std::uint8_t> message);

}  // namespace capturewire
