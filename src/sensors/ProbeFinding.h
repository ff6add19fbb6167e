// What the packet watcher reports: one kind of probe from one sender on one local TCP port.
// Many probes of the same kind within a second come folded into one finding with their count.
#pragma once

#include "address/IpAddress.h"

#include <cstdint>

// HalfOpen: a SYN never completed. Fin, Null, Xmas, Maimon (FIN+ACK), Ack and OddFlags (any
// other combination): a segment that belongs to no connection, by its flags. Fragmented: the
// first fragment of a segment cut before its flags, which no ordinary sender produces.
enum class ProbeKind { HalfOpen, Fin, Null, Xmas, Ack, Maimon, OddFlags, Fragmented };

struct ProbeFinding {
    ProbeKind kind = ProbeKind::HalfOpen;
    zembrik::IpAddress address;  // the sender
    std::uint16_t port = 0;
    std::int64_t count = 1;
    std::uint16_t senderPort = 0;  // 0 when folded probes came from several ports
    std::uint8_t flags = 0;        // the TCP flags of an OddFlags probe; 0 for the other kinds
    // The probes after the first of one second, summed; such a finding always shows its count.
    bool folded = false;

    bool operator==(const ProbeFinding&) const = default;
};
