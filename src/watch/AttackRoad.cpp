#include "watch/AttackRoad.h"

#include "net/BasicServerSocket.h"
#include "watch/AttackLines.h"
#include "watch/PortEvent.h"

#include <utility>

namespace {

constexpr std::int32_t lockdownSeconds = 120;

}  // namespace

// What sets one kind of attack apart on the road.
struct AttackRoad::Traits {
    EventKind event;
    // Data and a close follow a connection's attack: judged on the connection, never counted,
    // told as its traffic allows.
    bool follower = false;
    // A probe is an attack only on a port whose listener takes connections now.
    bool needsOpenListener = false;
    // Datagrams have always shown their sender in the last-attacker box (and copied it) before
    // their line, and have a "Data: " line after it, which the sound and the flashing follow.
    bool datagram = false;
    // A connection the listener accepted is an attack even when its slot was edited away after
    // the listener opened: counted, with no slot to tell of it.
    bool countedWithoutSlot = false;
    // Holds the slot like a silent connection, so the scan guard counts it.
    bool held = false;
    // No close is coming that could disable the port later: the port-disable step comes now.
    bool disablesAtOnce = false;
    // The connection is still open when its port is disabled, so it is closed with the others.
    bool closesOnDisable = false;
};

const AttackRoad::Traits& AttackRoad::TraitsOf(Attack::Kind kind) {
    static const Traits connection{
        .event = EventKind::Connection, .countedWithoutSlot = true, .held = true};
    static const Traits limitClosed{.event = EventKind::Connection, .countedWithoutSlot = true};
    static const Traits data{.event = EventKind::Data,
                             .follower = true,
                             .disablesAtOnce = true,
                             .closesOnDisable = true};
    static const Traits disconnect{
        .event = EventKind::Disconnect, .follower = true, .disablesAtOnce = true};
    static const Traits datagram{
        .event = EventKind::Datagram, .datagram = true, .disablesAtOnce = true};
    static const Traits probe{
        .event = EventKind::Probe, .needsOpenListener = true, .held = true, .disablesAtOnce = true};
    switch (kind) {
        case Attack::Kind::Connection:
            return connection;
        case Attack::Kind::LimitClosed:
            return limitClosed;
        case Attack::Kind::Data:
            return data;
        case Attack::Kind::Disconnect:
            return disconnect;
        case Attack::Kind::Datagram:
        case Attack::Kind::UndeterminedSender:
            return datagram;
        case Attack::Kind::Probe:
            return probe;
    }
    return connection;
}

AttackRoad::AttackRoad(WatchTables& tables, std::int32_t& attackCount, WatchView& view,
                       EventRoute& route, ScanGuard& guard, Ports ports)
    : tables(tables),
      attackCount(attackCount),
      view(view),
      route(route),
      guard(guard),
      ports(std::move(ports)) {}

void AttackRoad::Take(const Attack& attack, const SenderName& sender) {
    const Traits& traits = TraitsOf(attack.kind);
    const Verdict verdict = Judge(attack, sender, traits);
    if (!verdict.reported) {
        return;
    }
    const std::string address = attack.sender.Text();
    if (!traits.follower && !Count(attack, address, sender.shown)) {
        return;
    }
    if (verdict.slot == nullptr) {
        return;
    }
    PortSlot& slot = *verdict.slot;
    if (traits.follower) {
        DeliverFollower(attack, slot, address, sender);
    } else {
        Deliver(attack, slot, address, sender.shown, traits);
    }
    Follow(attack, slot, traits);
}

bool AttackRoad::Ignores(const zembrik::IpAddress& sender, const SenderName& name) const {
    return ignoreRules.Ignores(sender, name.ConfirmedName());
}

AttackRoad::Verdict AttackRoad::Judge(const Attack& attack, const SenderName& sender,
                                      const Traits& traits) {
    // Judged now, after the look-up: the port may have been shut or closed meanwhile, by a
    // lock-down an earlier attack of the same burst began or by the port's own disabling. A
    // shut port reports nothing, so a burst gives one lock-down and is counted up to it.
    const int index = FindAttackedSlot(tables.slots, attack.localPort, attack.protocol);
    PortSlot* slot = index < 0 ? nullptr : &tables.slots[index];
    if (traits.follower) {
        // An ignored sender's connection gets nothing, even when only the look-up at its
        // accepting knew the name that had it ignored.
        if (slot == nullptr || ignoredConnections.Contains(*attack.connection)) {
            return {};
        }
        // The connection spoke or went: it no longer holds its slot.
        slot->holding = false;
    }
    // An undetermined sender has nothing an ignore rule could match.
    if (attack.HasSender() && Ignores(attack.sender, sender)) {
        if (!traits.follower && attack.connection) {
            ignoredConnections.Add(*attack.connection);
        }
        return {};
    }
    if (slot == nullptr) {
        return {.reported = traits.countedWithoutSlot};
    }
    if (slot->disabled || (traits.needsOpenListener && !IsOpenTcpSlot(*slot))) {
        return {};
    }
    return {.reported = true, .slot = slot};
}

bool AttackRoad::Count(const Attack& attack, const std::string& address, const std::string& host) {
    attackCount += static_cast<std::int32_t>(attack.count);
    view.ShowAttackCount(attackCount);
    // A scan gives the attack that revealed it no line of its own; counted, it is recorded all
    // the same (history, events file, metrics), so the count and the records agree.
    const ScanJudgement scan = guard.OnCount(attack);
    if (!scan.IsScan()) {
        return true;
    }
    WatchEvent revealing = EventOf(TraitsOf(attack.kind).event, attack, address, host);
    if (attack.kind == Attack::Kind::Datagram) {
        revealing.data = attack.data;
    }
    route.Announce(LineOf(attack, address, host), std::move(revealing));
    LockDown(address, host, scan);
    return false;
}

void AttackRoad::Deliver(const Attack& attack, PortSlot& slot, const std::string& address,
                         const std::string& host, const Traits& traits) {
    const std::string shown = !attack.HasSender() ? "unknown" : (host.empty() ? address : host);
    if (traits.datagram) {
        view.ShowLastAttacker(shown);
        if (slot.copyaddress) {
            view.CopyLastAttackerToClipboard();
        }
    }
    if (attack.HasSender()) {
        slot.peerHostName = host;
        slot.peerAddress = address;
    }
    WatchEvent event = EventOf(traits.event, attack, address, host);
    event.reactions = ReactionsOf(slot);
    AttackAlarm& alarm = event.alarm;
    if (!traits.datagram) {
        alarm.lastAttacker = shown;
        alarm.copy = slot.copyaddress;
    }
    if (slot.ddelink && attack.HasSender()) {
        alarm.chatCommand = attack.protocol == "udp"
                                ? DatagramCommand(host, address, attack.localPort)
                                : ConnectionCommand(host, address, attack.localPort);
    }
    const AttackAlarm sounding{.sound = slot.playsound,
                               .soundFile = slot.playsound ? slot.soundfile : std::string(),
                               .flash = slot.flashicon};
    if (!traits.datagram) {
        alarm.sound = sounding.sound;
        alarm.soundFile = sounding.soundFile;
        alarm.flash = sounding.flash;
        route.Deliver(LineOf(attack, address, host), std::move(event));
        return;
    }
    event.data = attack.data;
    route.Deliver(LineOf(attack, address, host), event);
    event.kind = EventKind::Data;
    event.reactions.clear();
    event.alarm = sounding;
    route.Deliver(DatagramDataLine(attack.data, attack.datagramLength, keptDatagramBytes),
                  std::move(event));
}

void AttackRoad::DeliverFollower(const Attack& attack, PortSlot& slot, const std::string& address,
                                 const SenderName& sender) {
    TSocketBase& connection = *attack.connection;
    // The sender is this connection's own peer; the slot's recorded host name belongs to the
    // last reported attack and is used only when that came from the same address.
    const std::string recorded = slot.peerAddress == address ? slot.peerHostName.Str() : "";
    if (attack.kind == Attack::Kind::Disconnect) {
        // The name recorded at the attack is preferred; the fresh one is printed only when none
        // was recorded.
        const std::string& fresh = sender.shown;
        const std::string host = fresh.empty() ? "" : (recorded.empty() ? fresh : recorded);
        ReportMoreData(attack, address, host, traffic.TakeRest(connection));
        route.Deliver(LineOf(attack, address, host),
                      EventOf(EventKind::Disconnect, attack, address, host));
        return;
    }
    // Only a connection's first read gets its lines; what follows is added up, so that one
    // connection gives a bounded number of lines however it sends.
    const auto now = ConnectionTraffic::Clock::now();
    const bool first = traffic.TakeFirstRead(connection, now);
    if (first) {
        WatchEvent event = EventOf(EventKind::Data, attack, address, recorded);
        event.data = attack.data;
        route.Deliver(LineOf(attack, address, recorded), std::move(event));
    } else {
        traffic.Add(connection, attack.firstRead);
    }
    if (attack.drained) {
        traffic.Add(connection, *attack.drained);
    }
    if (first) {
        route.Deliver(DisconnectLine(recorded, address, attack.localPort),
                      EventOf(EventKind::Disconnect, attack, address, recorded));
    } else {
        ReportMoreData(attack, address, recorded, traffic.TakeDue(connection, now));
    }
}

void AttackRoad::Follow(const Attack& attack, PortSlot& slot, const Traits& traits) {
    ReportUnseenDatagrams(attack);
    if (traits.disablesAtOnce && slot.disable) {
        DisablePort(slot);
        if (traits.closesOnDisable) {
            ports.closeConnections(slot);
        }
        ports.changed();
        return;
    }
    // A held slot feeds the scan guard's held-ports rule, which a claimed sender feeds only
    // when "scanunproven" says so: a forged probe holds nothing.
    if (traits.held && (attack.SenderProven() || tables.settings.scanunproven)) {
        slot.holdSecondsLeft = holdSeconds;
        slot.holding = true;
        if (attack.connection) {
            traffic.Start(*attack.connection, ConnectionTraffic::Clock::now());
        }
    }
}

std::string AttackRoad::LineOf(const Attack& attack, const std::string& address,
                               const std::string& host) {
    switch (attack.kind) {
        case Attack::Kind::Connection:
            return ConnectionLine(host, address, attack.localPort);
        case Attack::Kind::LimitClosed:
            return RefusedConnectionLine(host, address, attack.localPort);
        case Attack::Kind::Data:
            return DataLine(attack.data);
        case Attack::Kind::Disconnect:
            return DisconnectLine(host, address, attack.localPort);
        case Attack::Kind::Datagram:
            return DatagramLine(host, address, attack.senderPort, attack.localPort);
        case Attack::Kind::UndeterminedSender:
            return UndeterminedSenderLine(attack.localPort);
        case Attack::Kind::Probe:
            return ProbeLine({.kind = attack.probeKind,
                              .address = attack.sender,
                              .port = attack.localPort,
                              .count = attack.count,
                              .senderPort = attack.senderPort,
                              .flags = attack.probeFlags,
                              .folded = attack.folded},
                             host);
    }
    return {};
}

WatchEvent AttackRoad::EventOf(EventKind kind, const Attack& attack, const std::string& address,
                               const std::string& host) {
    WatchEvent event{.kind = kind,
                     .senderAddress = address,
                     .senderName = host,
                     .senderPort = attack.senderPort,
                     .watchedPort = attack.localPort,
                     .protocol = std::string(attack.protocol),
                     .foldedCount = attack.count,
                     .senderProven = attack.SenderProven()};
    if (attack.kind == Attack::Kind::Probe) {
        event.probeKind = ProbeKindName(attack.probeKind);
    }
    return event;
}

std::string AttackRoad::ReactionsOf(const PortSlot& slot) {
    const std::pair<bool, const char*> options[] = {{slot.disable, "disable"},
                                                    {slot.copyaddress, "copy"},
                                                    {slot.playsound, "sound"},
                                                    {slot.flashicon, "flash"},
                                                    {slot.ddelink, "chat"}};
    std::string reactions;
    for (const auto& [wanted, name] : options) {
        if (wanted) {
            reactions += (reactions.empty() ? "" : ",") + std::string(name);
        }
    }
    return reactions;
}

void AttackRoad::ReportMoreData(const Attack& connection, const std::string& address,
                                const std::string& host,
                                std::optional<ConnectionTraffic::Reads> reads) {
    if (!reads) {
        return;
    }
    route.Deliver(MoreDataLine(host, address, connection.localPort, reads->bytes, reads->count),
                  EventOf(EventKind::Data, connection, address, host));
}

void AttackRoad::ReportUnseenDatagrams(const Attack& datagram) {
    const WatchEvent unseen{
        .kind = EventKind::DatagramsUnseen, .watchedPort = datagram.localPort, .protocol = "udp"};
    if (datagram.discardedBehind > 0) {
        route.Deliver(DiscardedDatagramsLine(datagram.discardedBehind, datagram.localPort), unseen);
    }
    if (datagram.droppedBehind > 0) {
        route.Deliver(DroppedDatagramsLine(datagram.droppedBehind, datagram.localPort), unseen);
    }
}

void AttackRoad::DisablePort(PortSlot& slot) {
    route.Deliver(PortDisabledLine(slot.port.View(), slot.disablesecs),
                  PortEvent(EventKind::PortDisabled, slot));
    slot.disableSecondsLeft = slot.disablesecs;
    slot.disabled = true;
    slot.server->SetMaxConnections(0);
}

void AttackRoad::LockDown(const std::string& address, const std::string& host, ScanJudgement scan) {
    ports.lockedDown();
    for (PortSlot& slot : tables.slots) {
        if (!slot.IsAssigned()) {
            continue;
        }
        ports.closeConnections(slot);
        slot.disableSecondsLeft = lockdownSeconds;
        slot.disabled = true;
        slot.holding = false;
        // The listeners stay open: TCP refuses every connection, UDP datagrams are dropped.
        slot.server->SetMaxConnections(0);
    }
    const std::optional<bool> senderProven =
        scan.IsScan() ? std::optional<bool>(scan.senderProven) : std::nullopt;
    route.Deliver("Possible PortScan Detected.", {.kind = EventKind::Scan,
                                                  .senderAddress = address,
                                                  .senderName = host,
                                                  .scanRule = std::string(scan.rule),
                                                  .senderProven = senderProven,
                                                  .scanPorts = scan.ports});
    route.Deliver("Closing all open ports for 120 seconds.", {.kind = EventKind::Lockdown,
                                                              .senderAddress = address,
                                                              .senderName = host,
                                                              .senderProven = senderProven,
                                                              .scanPorts = scan.ports});
    ports.changed();
}

void AttackRoad::CloseLongHeldConnections(PortSlot& slot) {
    const auto now = ConnectionTraffic::Clock::now();
    for (int i = 0; i < slot.server->ConnectionCount(); ++i) {
        TSocketBase* connection = slot.server->Connections(i);
        if (connection->State() == ssClosing || !traffic.HeldTooLong(*connection, now)) {
            continue;
        }
        const Attack held = ConnectionAttack(Attack::Kind::Disconnect, *connection);
        const std::string address = held.sender.Text();
        const std::string host = slot.peerAddress == address ? slot.peerHostName.Str() : "";
        ReportMoreData(held, address, host, traffic.TakeRest(*connection));
        route.Deliver(HeldTooLongLine(host, address, held.localPort, longestHoldSeconds),
                      EventOf(EventKind::Disconnect, held, address, host));
        connection->Close();
    }
}
