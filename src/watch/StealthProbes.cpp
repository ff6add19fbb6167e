// Probes the packet watcher saw: half-open (SYN), FIN, NULL, Xmas, ACK, Maimon, odd-flags and
// fragmented probes of an open TCP port. Each is an attack on that port's slot and takes the
// attack road like a connection. A probe holds its slot like a silent connection until the hold
// countdown ends, so the port-scan guard judges probes and connections by one rule; the hold ends
// without a line, as no connection was there to time out. A full connection never comes this
// way: its listener reports it.
#include "watch/PortWatch.h"

#include <utility>

void PortWatch::ProbeSeen(const ProbeFinding& probe) {
    Attack attack{.kind = Attack::Kind::Probe,
                  .sender = probe.address,
                  .senderPort = probe.senderPort,
                  .localPort = probe.port,
                  .protocol = "tcp",
                  .probeKind = probe.kind,
                  .probeFlags = probe.flags,
                  .folded = probe.folded,
                  .count = static_cast<std::uint32_t>(probe.count),
                  .arrived = ScanGuard::Clock::now()};
    attack.scanRuleOnArrival =
        scanGuard.OnArrival(attack.sender, attack.localPort, "tcp", attack.arrived);
    waitingAttacks.WithName(
        attack.sender, [this, attack](const SenderName& sender) { road.Take(attack, sender); });
}
