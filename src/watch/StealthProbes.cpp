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

namespace {

// A slot whose listener takes connections now; only such a port's probes are attacks.
bool IsOpenTcpSlot(const PortSlot& slot) {
    return slot.IsAssigned() && slot.protocol.View() == "tcp" && slot.active && !slot.disabled &&
           slot.server != nullptr && slot.server->Listening();
}

}  // namespace

std::vector<std::uint16_t> PortWatch::OpenTcpPorts() const {
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < slotCount; ++i) {
        const PortSlot& slot = tables.slots[i];
        // Attacks find a slot by its port text, so only a port whose slot is found counts.
        if (IsOpenTcpSlot(slot) && FindAttackedSlot(slot.server->PortNumber(), "tcp") == i) {
            ports.push_back(slot.server->PortNumber());
        }
    }
    return ports;
}

void PortWatch::NoteOpenTcpPorts() {
    std::vector<std::uint16_t> ports = OpenTcpPorts();
    if (ports != toldTcpPorts) {
        toldTcpPorts = std::move(ports);
        if (OnOpenTcpPortsChanged) {
            OnOpenTcpPortsChanged(toldTcpPorts);
        }
    }
}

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
    if (index < 0 || !IsOpenTcpSlot(tables.slots[index])) {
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
        NoteOpenTcpPorts();
    } else {
        slot.holdSecondsLeft = holdSeconds;
        slot.holding = true;
    }
}
