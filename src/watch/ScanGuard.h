// The port-scan guard: decides whether an attack reveals a port scan. Two rules recognise one:
// an attack that arrives while two ports hold silent connections or two ports are disabled
// (heldPortsRule), and a sender that touches scanports distinct watched ports within
// scanseconds (senderPortsRule). It only judges; the attack road shuts the ports when it says
// so.
// Only a connection proves its sender. The sender rule counts proven senders in a table of their
// own, which no flood of forged senders can reach; datagrams and probes, which only claim a
// sender, feed a second table only when "scanunproven" asks for it, and a scan found there says
// that its sender is unverified.
#pragma once

#include "address/IpAddress.h"
#include "watch/Attack.h"
#include "watch/ScanJudgement.h"
#include "watch/SenderScanRule.h"
#include "watch/SlotTable.h"

#include <string_view>

class ScanGuard {
  public:
    using Clock = SenderScanRule::Clock;

    static constexpr std::string_view heldPortsRule = "held-ports";
    static constexpr std::string_view senderPortsRule = "sender-ports";

    // The guard follows the live tables: "Block Port Scanners", "scanunproven", the sender
    // rule's limits and the ports' state.
    explicit ScanGuard(const WatchTables& tables) : tables(tables) {}

    // The ports alone: the held-ports rule as the ports stand now.
    bool HeldPortsSuspected() const;
    // The held-ports rule's judgement of an attack: the ports holding or disabled, and its own.
    ScanJudgement HeldPortsScan(const Attack& attack) const;
    // The guard's judgement of an attack as it arrives (its sender, whether that is proven, its
    // watched port and protocol, its time), whatever its kind: every road asks it once per
    // attack. With "Block Port Scanners" on, the rule by which the attack reveals a scan, none
    // for none; the attack's port is noted for the sender rule either way.
    ScanJudgement OnArrival(const Attack& attack);
    // The judgement of an attack that was counted: the one on arrival when a rule fired then,
    // or else the held-ports rule on the ports as they are now (an attack that waited for its
    // name is locked down for a scan it arrived into, and for one that began meanwhile). No
    // rule: no scan, or "Block Port Scanners" is off.
    ScanJudgement OnCount(const Attack& attack) const;

  private:
    const WatchTables& tables;
    SenderScanRule provenSenders;
    // Every sender, proven or not, while "scanunproven" is on.
    SenderScanRule claimedSenders;
};
