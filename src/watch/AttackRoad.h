// The attack road: the one place an attack is decided. Every attack the socket side or the
// packet watcher saw comes here with its sender's name and takes the same steps:
//   judge    the ignore rules (the address, and the name only when it was confirmed), then a
//            disabled or closed port, which reports nothing;
//   count    the attack count, then the scan guard, which may shut every port instead;
//   record   the slot's peer;
//   deliver  the log line and the event to every destination (EventRoute): the log, the
//            outputs, the last-attacker box, the chat command, the alarm;
//   follow   the hold, or the port-disable step.
// The kinds differ only in data: their texts, whether they count, whether they hold. A
// connection's data and close are followers of its attack: judged on the connection, never
// counted, and told as its traffic allows (ConnectionTraffic).
#pragma once

#include "events/WatchEvent.h"
#include "watch/Attack.h"
#include "watch/ConnectionTraffic.h"
#include "watch/EventRoute.h"
#include "watch/IgnoreRules.h"
#include "watch/IgnoredConnections.h"
#include "watch/ScanGuard.h"
#include "watch/SenderLookup.h"
#include "watch/SlotTable.h"
#include "watch/WatchView.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class AttackRoad {
  public:
    // A silent connection, and a probe, holds its slot this long (the scan guard counts held
    // slots).
    static constexpr std::int32_t holdSeconds = 10;
    // No attack needs a connection longer than this: one held open, sending or not, is closed,
    // so it cannot keep a place among the port's connections for ever.
    static constexpr int longestHoldSeconds = 60;

    // What the road asks of the listeners: closing a slot's connections (except those a handler
    // further up is closing), telling that ports were shut, and that they were shut for a scan
    // (from then on every disabled port counts down and reopens, also one without its own
    // disable option).
    struct Ports {
        std::function<void(PortSlot& slot)> closeConnections;
        std::function<void()> changed;
        std::function<void()> lockedDown;
    };

    AttackRoad(WatchTables& tables, std::int32_t& attackCount, WatchView& view, EventRoute& route,
               ScanGuard& guard, Ports ports);
    AttackRoad(const AttackRoad&) = delete;
    AttackRoad& operator=(const AttackRoad&) = delete;

    // The road: judge, count, scan guard, record, deliver, follow.
    void Take(const Attack& attack, const SenderName& sender);

    // The judge's ignore test (watch/IgnoreRules.h): the sender's address, and his name only
    // when it led back to that address.
    bool Ignores(const zembrik::IpAddress& sender, const SenderName& name) const;
    // The rules the judge applies from now on (the watch's apply step compiles them once).
    void SetIgnoreRules(IgnoreRules rules) { ignoreRules = std::move(rules); }
    // Shuts every assigned port for 120 seconds after a scan, naming the sender, the rule and
    // whether the sender is proven, when there are any.
    void LockDown(const std::string& address = {}, const std::string& host = {},
                  ScanJudgement scan = {});
    // Closes, and logs, the slot's connections held longer than any attack needs.
    void CloseLongHeldConnections(PortSlot& slot);

  private:
    struct Traits;
    static const Traits& TraitsOf(Attack::Kind kind);

    // The judge's verdict: dropped, or reported on its slot (none for an attack counted without
    // one).
    struct Verdict {
        bool reported = false;
        PortSlot* slot = nullptr;
    };
    Verdict Judge(const Attack& attack, const SenderName& sender, const Traits& traits);
    // The count and the scan guard; false when the guard shut the ports instead.
    bool Count(const Attack& attack, const std::string& address, const std::string& host);
    void Deliver(const Attack& attack, PortSlot& slot, const std::string& address,
                 const std::string& host, const Traits& traits);
    // A connection's data and close: its lines as its traffic allows.
    void DeliverFollower(const Attack& attack, PortSlot& slot, const std::string& address,
                         const SenderName& sender);
    void Follow(const Attack& attack, PortSlot& slot, const Traits& traits);

    // The line an attack is logged with.
    static std::string LineOf(const Attack& attack, const std::string& address,
                              const std::string& host);
    // The event of an attack or of what followed it.
    static WatchEvent EventOf(EventKind kind, const Attack& attack, const std::string& address,
                              const std::string& host);
    // The slot's reactions to an attack, for its event: "disable,copy,sound,flash,chat" in that
    // order, those the slot has; empty when it only logs.
    static std::string ReactionsOf(const PortSlot& slot);
    // The "More data" line of the reads, when there are any.
    void ReportMoreData(const Attack& connection, const std::string& address,
                        const std::string& host, std::optional<ConnectionTraffic::Reads> reads);
    // The datagrams that got no line of their own: those discarded after the reported one and
    // those the system dropped.
    void ReportUnseenDatagrams(const Attack& datagram);
    // The port-disable step: the port refuses connections for its disablesecs.
    void DisablePort(PortSlot& slot);

    WatchTables& tables;
    IgnoreRules ignoreRules{IgnoreList{}};
    std::int32_t& attackCount;
    WatchView& view;
    EventRoute& route;
    ScanGuard& guard;
    Ports ports;
    IgnoredConnections ignoredConnections;
    ConnectionTraffic traffic{std::chrono::seconds(1), std::chrono::seconds(longestHoldSeconds)};
};
