// The port-scan guard: a connection that arrives while two ports hold silent connections or two
// ports are disabled is taken for a port scan, and every assigned port is shut for 120 seconds.
#include "watch/PortWatch.h"

namespace {

constexpr std::int32_t lockdownSeconds = 120;

}  // namespace

bool PortWatch::ScanSuspected() const {
    int holdingSlots = 0;
    int disabledSlots = 0;
    for (const PortSlot& slot : tables.slots) {
        if (!slot.IsAssigned()) {
            continue;
        }
        holdingSlots += slot.holding ? 1 : 0;
        disabledSlots += slot.disabled ? 1 : 0;
    }
    return holdingSlots > 1 || disabledSlots > 1;
}

bool PortWatch::ScanSuspectedOnArrival(const zembrik::IpAddress& /*sender*/,
                                       std::uint16_t /*localPort*/, std::string_view /*protocol*/,
                                       std::chrono::steady_clock::time_point /*arrived*/) {
    // The design's rule looks at the ports alone.
    return ScanSuspected();
}

void PortWatch::ScanLockdown(const std::string& address, const std::string& host) {
    for (PortSlot& slot : tables.slots) {
        if (!slot.IsAssigned()) {
            continue;
        }
        CloseConnections(*slot.server);
        slot.disableSecondsLeft = lockdownSeconds;
        slot.disabled = true;
        slot.holding = false;
        // The listeners stay open: TCP refuses every connection, UDP datagrams are dropped.
        slot.server->SetMaxConnections(0);
    }
    LogEvent("Possible PortScan Detected.",
             {.kind = EventKind::Scan, .senderAddress = address, .senderName = host});
    LogEvent("Closing all open ports for 120 seconds.", {.kind = EventKind::Lockdown});
    NoteOpenTcpPorts();
}
