#include "sensors/ProbeClassifier.h"

#include <algorithm>
#include <functional>

std::size_t ProbeClassifier::KeyHash::operator()(const Key& key) const {
    const std::size_t hash = zembrik::IpAddressHash{}(key.sender);
    return hash ^ (std::size_t{key.senderPort} << 16 | key.localPort) * 0x9e3779b97f4a7c15ull;
}

void ProbeClassifier::AgedTable::Add(const Key& key, Clock::time_point now,
                                     std::uint32_t sequence) {
    order.push_back(Entry{key, now, sequence});
    index[key] = std::prev(order.end());
}

const ProbeClassifier::Entry* ProbeClassifier::AgedTable::Find(const Key& key) const {
    const auto found = index.find(key);
    return found == index.end() ? nullptr : &*found->second;
}

void ProbeClassifier::AgedTable::Touch(const Key& key, Clock::time_point now) {
    const auto found = index.find(key);
    if (found != index.end()) {
        found->second->since = now;
        order.splice(order.end(), order, found->second);
    }
}

bool ProbeClassifier::AgedTable::Remove(const Key& key) {
    const auto found = index.find(key);
    if (found == index.end()) {
        return false;
    }
    order.erase(found->second);
    index.erase(found);
    return true;
}

void ProbeClassifier::AgedTable::RemoveOldest() {
    index.erase(order.front().key);
    order.pop_front();
}

bool StealthKindOf(std::uint8_t flags, ProbeKind& kind) {
    using namespace tcpflag;
    const std::uint8_t relevant = flags & (fin | syn | rst | psh | ack | urg);
    if (relevant == 0) {
        kind = ProbeKind::Null;
    } else if (relevant == (fin | psh | urg)) {
        kind = ProbeKind::Xmas;
    } else if (relevant == fin) {
        kind = ProbeKind::Fin;
    } else {
        return false;
    }
    return true;
}

ProbeClassifier::ProbeClassifier(ProbeSink sink) : sink(std::move(sink)) {}

void ProbeClassifier::SetPorts(const std::vector<std::uint16_t>& newPorts) {
    ports = std::unordered_set<std::uint16_t>(newPorts.begin(), newPorts.end());
}

void ProbeClassifier::Feed(const TcpSegment& segment, Clock::time_point now) {
    // A segment leaving for a watched port is this machine's own connection elsewhere. (On
    // loopback a segment is captured once, arriving.)
    if (ports.contains(segment.destinationPort) && !segment.outgoing) {
        FromSender(Key{segment.source, segment.sourcePort, segment.destinationPort}, segment, now);
    } else if (ports.contains(segment.sourcePort)) {
        FromListener(Key{segment.destination, segment.destinationPort, segment.sourcePort},
                     segment.flags);
    }
}

void ProbeClassifier::FromSender(const Key& key, const TcpSegment& segment, Clock::time_point now) {
    using namespace tcpflag;
    const std::uint8_t flags = segment.flags;
    if (flags & rst) {
        connections.Remove(key);
        if (pending.Remove(key)) {
            Report(ProbeKind::HalfOpen, key);
        }
    } else if (flags & syn) {
        if (flags & ack) {
            return;  // a sender's SYN-ACK answers a connection of ours, not a probe
        }
        connections.Remove(key);  // the sender reuses its port for a new connection
        OpenHandshake(key, segment.sequence, now);
    } else if (flags & ack) {
        if (pending.Remove(key)) {
            if (connections.size() >= maxConnections) {
                connections.RemoveOldest();
            }
            connections.Add(key, now);
        } else {
            connections.Touch(key, now);
        }
    } else if (ProbeKind kind; !connections.Contains(key) && StealthKindOf(flags, kind)) {
        Report(kind, key);
    }
}

void ProbeClassifier::OpenHandshake(const Key& key, std::uint32_t sequence, Clock::time_point now) {
    if (const Entry* open = pending.Find(key)) {
        if (open->sequence == sequence) {
            return;  // a retransmission of the same SYN
        }
        pending.Remove(key);
        Report(ProbeKind::HalfOpen, key);  // never completed before its port was used again
    }
    if (pending.size() >= maxPendingHandshakes) {
        ReportOldestPending();
    }
    pending.Add(key, now, sequence);
}

void ProbeClassifier::FromListener(const Key& key, std::uint8_t flags) {
    // Our reset means the port did not take the connection: nothing of it is the sender's doing.
    if (flags & tcpflag::rst) {
        pending.Remove(key);
        connections.Remove(key);
    }
}

void ProbeClassifier::Expire(Clock::time_point now) {
    while (const Entry* oldest = pending.Oldest()) {
        if (now - oldest->since < halfOpenTimeout) {
            break;
        }
        ReportOldestPending();
    }
    while (const Entry* oldest = connections.Oldest()) {
        if (now - oldest->since < connectionIdleTimeout) {
            break;
        }
        connections.RemoveOldest();
    }
}

void ProbeClassifier::ReportOldestPending() {
    const Key key = pending.Oldest()->key;
    pending.RemoveOldest();
    Report(ProbeKind::HalfOpen, key);
}

void ProbeClassifier::Report(ProbeKind kind, const Key& key) {
    sink(ProbeFinding{kind, key.sender, key.localPort, 1});
}
