// The port-scan guard: decides whether an attack reveals a port scan. Two rules recognise one:
// an attack that arrives while two ports hold silent connections or two ports are disabled
// (heldPortsRule), and a sender that touches scanports distinct watched ports within
// scanseconds (senderPortsRule). It only judges; the attack road shuts the ports when it says
// so.
#pragma once

#include "address/IpAddress.h"
#include "watch/SenderScanRule.h"
#include "watch/SlotTable.h"

#include <cstdint>
#include <string_view>

class ScanGuard {
  public:
    using Clock = SenderScanRule::Clock;

    static constexpr std::string_view heldPortsRule = "held-ports";
    static constexpr std::string_view senderPortsRule = "sender-ports";

    // The guard follows the live tables: "Block Port Scanners", the sender rule's limits and the
    // ports' state.
    explicit ScanGuard(const WatchTables& tables) : tables(tables) {}

    // The ports alone: the held-ports rule as the ports stand now.
    bool HeldPortsSuspected() const;
    // The guard's judgement of an attack as it arrives, on a watched port with a protocol,
    // whatever its kind: every road asks it once per attack. With "Block Port Scanners" on, the
    // rule by which the attack reveals a scan, empty for none; the attack's port is noted for
    // the sender rule either way.
    std::string_view OnArrival(const zembrik::IpAddress& sender, std::uint16_t localPort,
                               std::string_view protocol, Clock::time_point arrived);
    // The judgement of an attack that was counted: the rule it fired on arrival, or else the
    // held-ports rule on the ports as they are now (an attack that waited for its name is locked
    // down for a scan it arrived into, and for one that began meanwhile). Empty: no scan, or
    // "Block Port Scanners" is off.
    std::string_view OnCount(std::string_view ruleOnArrival) const;

  private:
    const WatchTables& tables;
    SenderScanRule senderRule;
};
