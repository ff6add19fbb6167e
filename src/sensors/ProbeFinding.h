// What the packet watcher reports: one kind of probe from one sender on one local TCP port.
// Many probes of the same kind within a second come folded into one finding with their count.
#pragma once

#include "address/IpAddress.h"

#include <cstdint>

enum class ProbeKind { HalfOpen, Fin, Null, Xmas };

struct ProbeFinding {
    ProbeKind kind = ProbeKind::HalfOpen;
    zembrik::IpAddress address;  // the sender
    std::uint16_t port = 0;
    std::int64_t count = 1;  // more than 1: probes folded from one second

    bool operator==(const ProbeFinding&) const = default;
};
