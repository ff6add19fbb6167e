#include "watch/ScanGuard.h"

#include <chrono>

bool ScanGuard::HeldPortsSuspected() const {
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

std::string_view ScanGuard::OnArrival(const zembrik::IpAddress& sender, std::uint16_t localPort,
                                      std::string_view protocol, Clock::time_point arrived) {
    const AppSettings& settings = tables.settings;
    if (!settings.killportscan) {
        return {};
    }
    // Noted before the other rule is asked, so the sender's ports are known whichever fires.
    const bool senderScans = senderRule.Touch(
        sender, localPort, protocol, arrived,
        {.ports = settings.scanports, .window = std::chrono::seconds(settings.scanseconds)});
    if (HeldPortsSuspected()) {
        return heldPortsRule;
    }
    return senderScans ? senderPortsRule : std::string_view{};
}

std::string_view ScanGuard::OnCount(std::string_view ruleOnArrival) const {
    if (!tables.settings.killportscan) {
        return {};
    }
    if (!ruleOnArrival.empty()) {
        return ruleOnArrival;
    }
    return HeldPortsSuspected() ? heldPortsRule : std::string_view{};
}
