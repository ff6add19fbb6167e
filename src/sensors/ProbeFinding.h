// What the packet watcher reports: one kind of probe from one sender on one local TCP port.
// Many probes of the same kind within a second come folded into one finding with their count.
#pragma once

#include <cstdint>
#include <string>

enum class ProbeKind { HalfOpen, Fin, Null, Xmas };

struct ProbeFinding {
    ProbeKind kind = ProbeKind::HalfOpen;
    std::string address;  // canonical text of the sender's address
    std::uint16_t port = 0;
    std::int64_t count = 1;  // more than 1: probes folded from one second

    bool operator==(const ProbeFinding&) const = default;
};
