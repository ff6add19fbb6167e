/*
 * Applies the two scan rules to an attack. OnArrival notes the attack's port in the sender tables
 * and then asks the held-ports rule first. OnCount reuses the judgement made on arrival, or else
 * asks the held-ports rule again. HeldPortsScan lists the ports behind a held-ports judgement.
 */
#include "watch/ScanGuard.h"

#include <charconv>
#include <chrono>

bool ScanGuard::HeldPortsSuspected() const {
    int holdingSlots = 0;
    int disabledSlots = 0;
    for (const PortSlot& slot : tables.slots) {
        if (!slot.configuration.IsAssigned()) {
            continue;
        }
        holdingSlots += slot.holding ? 1 : 0;
        disabledSlots += slot.disabled ? 1 : 0;
    }
    // The two counts are kept apart: one holding port and one disabled port do not fire, but two
    // holding ports do. Unassigned slots never count.
    return holdingSlots > 1 || disabledSlots > 1;
}

ScanJudgement ScanGuard::OnArrival(const Attack& attack) {
    const AppSettings& settings = tables.settings;
    if (!settings.killportscan) {
        return {};
    }
    const SenderScanRule::Limits limits{.ports = settings.scanports,
                                        .window = std::chrono::seconds(settings.scanseconds)};
    const bool proven = attack.SenderProven();
    // Noted before the other rule is asked, so the sender's ports are known whichever fires.
    bool provenScan = false;
    bool claimedScan = false;
    if (proven) {
        provenScan = provenSenders.Touch(attack.sender, attack.localPort, attack.protocol,
                                         attack.arrived, limits);
    }
    // A proven scan also clears the sender from the claimed table, so the same ports cannot fire a
    // second time there. Otherwise every attack, proven or not, is noted in the claimed table.
    if (settings.scanunproven) {
        if (provenScan) {
            claimedSenders.Forget(attack.sender);
        } else {
            claimedScan = claimedSenders.Touch(attack.sender, attack.localPort, attack.protocol,
                                               attack.arrived, limits);
        }
    }
    // The held-ports rule wins even when a sender table fired; those tables were updated above
    // either way.
    if (HeldPortsSuspected()) {
        return HeldPortsScan(attack);
    }
    if (provenScan) {
        return {.rule = senderPortsRule,
                .senderProven = true,
                .ports = provenSenders.LastScanPorts().Text()};
    }
    if (claimedScan) {
        return {.rule = senderPortsRule, .ports = claimedSenders.LastScanPorts().Text()};
    }
    return {};
}

ScanJudgement ScanGuard::OnCount(const Attack& attack) const {
    if (!tables.settings.killportscan) {
        return {};
    }
    // A rule that fired on arrival stands, even if the ports have changed since.
    if (attack.scanOnArrival.IsScan()) {
        return attack.scanOnArrival;
    }
    if (!HeldPortsSuspected()) {
        return {};
    }
    return HeldPortsScan(attack);
}

ScanJudgement ScanGuard::HeldPortsScan(const Attack& attack) const {
    ScanPorts ports;
    // The attack's own port is listed even when its slot neither holds nor is disabled; the set
    // drops duplicates.
    ports.Add(attack.localPort, attack.protocol);
    for (const PortSlot& slot : tables.slots) {
        if (!slot.configuration.IsAssigned() || !(slot.holding || slot.disabled)) {
            continue;
        }
        const std::string_view text = slot.configuration.port.View();
        std::uint16_t port = 0;
        // Port text that does not parse as a 16-bit number, such as "70000" or "", is left out of
        // the list. Any protocol but tcp is shown as udp.
        if (std::from_chars(text.data(), text.data() + text.size(), port).ec == std::errc()) {
            ports.Add(port, slot.configuration.protocol.View() == "tcp" ? "tcp" : "udp");
        }
    }
    return {.rule = heldPortsRule, .senderProven = attack.SenderProven(), .ports = ports.Text()};
}
