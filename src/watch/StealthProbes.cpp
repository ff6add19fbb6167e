// Probes the packet watcher saw: half-open (SYN), FIN, NULL, Xmas, ACK, Maimon, odd-flags and
// fragmented probes of an open TCP port. Each is an attack on that port's slot, taking the
// connection's road: ignore test, count, port-scan guard, log line, last attacker, the slot's
// reactions. A probe holds its slot like a silent connection until the hold countdown ends, so
// the port-scan guard judges probes and connections by one rule; the hold ends without a line,
// as no connection was there to time out. A full connection never comes this way: its listener
// reports it.
#include "watch/PortWatch.h"

#include "watch/AttackLines.h"

#include <utility>

void PortWatch::ProbeSeen(const ProbeFinding& probe) {
    const std::string_view scanRuleOnArrival =
        ScanSuspectedOnArrival(probe.address, probe.port, "tcp", SenderScanRule::Clock::now());
    waitingAttacks.WithName(probe.address,
                            [this, probe, scanRuleOnArrival](const SenderName& sender) {
                                ReportProbe(probe, scanRuleOnArrival, sender);
                            });
}

void PortWatch::ReportProbe(const ProbeFinding& probe, std::string_view scanRuleOnArrival,
                            const SenderName& sender) {
    // Judged now, after the look-up: the port may have closed meanwhile.
    const int index = FindAttackedSlot(probe.port, "tcp");
    if (index < 0 || !StealthScanWatch::IsOpenTcpSlot(tables.slots[index])) {
        return;
    }
    const std::string address = probe.address.Text();
    if (IsIgnored(probe.address, sender)) {
        return;
    }
    const std::string& host = sender.shown;
    attackCount += static_cast<std::int32_t>(probe.count);
    view.ShowAttackCount(attackCount);
    if (LockedDownForScan(scanRuleOnArrival, address, host)) {
        return;
    }
    PortSlot& slot = tables.slots[index];
    slot.peerHostName = host;
    slot.peerAddress = address;
    WatchEvent event = SenderEvent(EventKind::Probe, address, host, probe.port, "tcp");
    event.senderPort = probe.senderPort;
    event.foldedCount = static_cast<std::uint32_t>(probe.count);
    event.probeKind = ProbeKindName(probe.kind);
    event.reactions = ReactionsOf(slot);
    LogEvent(ProbeLine(probe, host), event);
    view.ShowLastAttacker(host.empty() ? address : host);
    if (slot.ddelink) {
        view.SendCommand(ConnectionCommand(host, address, probe.port));
    }
    if (slot.copyaddress) {
        view.CopyLastAttackerToClipboard();
    }
    PlayAndFlash(slot);
    if (slot.disable) {
        // No disconnect follows a probe, so the port shuts at once.
        DisablePort(slot);
        stealthScans.NoteOpenTcpPorts();
    } else {
        slot.holdSecondsLeft = holdSeconds;
        slot.holding = true;
    }
}
