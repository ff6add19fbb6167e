// The port-scan guard. Two rules recognise a scan: an attack that arrives while two ports hold
// silent connections or two ports are disabled, and a sender that touches scanports distinct
// watched ports within scanseconds. Either shuts every assigned port for 120 seconds.
#include "watch/PortWatch.h"

namespace {

constexpr std::int32_t lockdownSeconds = 120;

}  // namespace

bool PortWatch::HeldPortsSuspected() const {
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

std::string_view PortWatch::ScanSuspectedOnArrival(const zembrik::IpAddress& sender,
                                                   std::uint16_t localPort,
                                                   std::string_view protocol,
                                                   SenderScanRule::Clock::time_point arrived) {
    const AppSettings& settings = tables.settings;
    if (!settings.killportscan) {
        return {};
    }
    // Noted before the other rule is asked, so the sender's ports are known whichever fires.
    const bool senderScans = senderScanRule.Touch(
        sender, localPort, protocol, arrived,
        {.ports = settings.scanports, .window = std::chrono::seconds(settings.scanseconds)});
    if (HeldPortsSuspected()) {
        return heldPortsRule;
    }
    return senderScans ? senderPortsRule : std::string_view{};
}

bool PortWatch::LockedDownForScan(std::string_view ruleOnArrival, const std::string& address,
                                  const std::string& host) {
    if (!tables.settings.killportscan) {
        return false;
    }
    const std::string_view rule = !ruleOnArrival.empty()
                                      ? ruleOnArrival
                                      : (HeldPortsSuspected() ? heldPortsRule : std::string_view{});
    if (rule.empty()) {
        return false;
    }
    listeners.NoteScanLockdown();
    ScanLockdown(address, host, rule);
    return true;
}

void PortWatch::ScanLockdown(const std::string& address, const std::string& host,
                             std::string_view rule) {
    for (PortSlot& slot : tables.slots) {
        if (!slot.IsAssigned()) {
            continue;
        }
        PortListeners::CloseConnections(*slot.server);
        slot.disableSecondsLeft = lockdownSeconds;
        slot.disabled = true;
        slot.holding = false;
        // The listeners stay open: TCP refuses every connection, UDP datagrams are dropped.
        slot.server->SetMaxConnections(0);
    }
    LogEvent("Possible PortScan Detected.", {.kind = EventKind::Scan,
                                             .senderAddress = address,
                                             .senderName = host,
                                             .scanRule = std::string(rule)});
    LogEvent("Closing all open ports for 120 seconds.", {.kind = EventKind::Lockdown});
    stealthScans.NoteOpenTcpPorts();
}
