#include "sensors/ProbeClassifier.h"

#include "sensors/StackAcceptance.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace {

// The flags a scanner chooses; ECE and CWR only announce congestion handling.
constexpr std::uint8_t scanFlags =
    tcpflag::fin | tcpflag::syn | tcpflag::rst | tcpflag::psh | tcpflag::ack | tcpflag::urg;

}  // namespace

std::size_t ProbeClassifier::KeyHash::operator()(const Key& key) const {
    std::array<std::uint8_t, 1 + 16 + 2 + 2> bytes{};
    bytes[0] = static_cast<std::uint8_t>(key.sender.Family());
    std::copy_n(key.sender.Bytes(), key.sender.Size(), bytes.begin() + 1);
    std::memcpy(&bytes[17], &key.senderPort, 2);
    std::memcpy(&bytes[19], &key.localPort, 2);
    return hash(bytes);
}

void ProbeClassifier::AgedTable::Add(const Entry& entry) {
    order.push_back(entry);
    index[entry.key] = std::prev(order.end());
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

void ProbeClassifier::AgedTable::RemoveLocalPortsNotIn(
    const std::unordered_set<std::uint16_t>& ports) {
    for (auto entry = order.begin(); entry != order.end();) {
        if (ports.contains(entry->key.localPort)) {
            ++entry;
        } else {
            index.erase(entry->key);
            entry = order.erase(entry);
        }
    }
}

void ProbeClassifier::AgedTable::MarkAcrossFilterChange() {
    for (Entry& entry : order) {
        entry.acrossFilterChange = true;
    }
}

void ProbeClassifier::AgedTable::RemoveOldest() {
    index.erase(order.front().key);
    order.pop_front();
}

std::size_t ProbeClassifier::AgedTable::LongestChain() const {
    std::size_t longest = 0;
    for (std::size_t bucket = 0; bucket < index.bucket_count(); ++bucket) {
        longest = std::max(longest, index.bucket_size(bucket));
    }
    return longest;
}

ProbeKind ProbeKindOf(std::uint8_t flags) {
    using namespace tcpflag;
    if (flags != 0 && (flags & scanFlags) == 0) {
        return ProbeKind::OddFlags;  // ECE or CWR alone
    }
    switch (flags & scanFlags) {
        case 0:
            return ProbeKind::Null;
        case fin:
            return ProbeKind::Fin;
        case fin | psh | urg:
            return ProbeKind::Xmas;
        case ack:
            return ProbeKind::Ack;
        case fin | ack:
            return ProbeKind::Maimon;
        default:
            return ProbeKind::OddFlags;
    }
}

ProbeClassifier::ProbeClassifier(ProbeSink sink, const OwnAddresses& own)
    : sink(std::move(sink)), own(own) {}

void ProbeClassifier::SetPorts(const std::vector<std::uint16_t>& newPorts) {
    ports = std::unordered_set<std::uint16_t>(newPorts.begin(), newPorts.end());
    // The capture no longer brings their answers, so their ends would be misread.
    pending.RemoveLocalPortsNotIn(ports);
    awaitingReset.RemoveLocalPortsNotIn(ports);
}

void ProbeClassifier::FilterChanged(std::int64_t capturedMicroseconds) {
    lastFilterChange = std::max(lastFilterChange, capturedMicroseconds);
    pending.MarkAcrossFilterChange();
}

void ProbeClassifier::Feed(const TcpSegment& segment, Clock::time_point now) {
    // A segment leaving for a watched port is this machine's own connection elsewhere. (On
    // loopback a segment is captured once, arriving.)
    if (ports.contains(segment.destinationPort) && !segment.outgoing) {
        if (AcceptedOnArrival(segment, own)) {
            FromSender(Key{segment.source, segment.sourcePort, segment.destinationPort}, segment,
                       now);
        }
    } else if (ports.contains(segment.sourcePort) && !segment.flagsCutOff &&
               SentByThisHost(segment, own)) {
        FromListener(Key{segment.destination, segment.destinationPort, segment.sourcePort},
                     segment.flags);
    }
}

void ProbeClassifier::FromSender(const Key& key, const TcpSegment& segment, Clock::time_point now) {
    using namespace tcpflag;
    const std::uint8_t flags = segment.flags;
    if (segment.flagsCutOff) {
        Report(ProbeKind::Fragmented, key);
    } else if (flags & rst) {
        EndPending(key, !(flags & ack));
    } else if (flags & syn) {
        if (flags & (ack | fin)) {
            // A sender's SYN-ACK answers a connection of ours, not a probe; a SYN with FIN
            // the system discards unanswered.
            return;
        }
        connections.Remove(key);  // the sender reuses its port for a new connection
        OpenHandshake(key, segment, now);
    } else if ((flags & ack) && pending.Remove(key)) {
        if (connections.size() >= maxConnections) {
            connections.RemoveOldest();
        }
        connections.Add(Entry{key, now});
    } else if (connections.Contains(key)) {
        connections.Touch(key, now);
    } else if (flags & ack) {
        AwaitReset(key, flags, now);
    } else {
        const ProbeKind kind = ProbeKindOf(flags);
        Report(kind, key, kind == ProbeKind::OddFlags ? flags : 0);
    }
}

void ProbeClassifier::OpenHandshake(const Key& key, const TcpSegment& syn, Clock::time_point now) {
    if (const Entry* open = pending.Find(key)) {
        if (open->sequence == syn.sequence) {
            return;  // a retransmission of the same SYN
        }
        EndPending(key, false);  // never completed before its port was used again
    }
    if (pending.size() >= maxPendingHandshakes) {
        EndOldestPending();
    }
    // Captured blocks are handed over later, so a SYN fed after a filter change may have been
    // captured before it.
    pending.Add(Entry{.key = key,
                      .since = now,
                      .sequence = syn.sequence,
                      .acrossFilterChange = syn.capturedMicroseconds <= lastFilterChange});
}

void ProbeClassifier::AwaitReset(const Key& key, std::uint8_t flags, Clock::time_point now) {
    if (awaitingReset.Contains(key)) {
        return;  // the reset answers the first; one probe per port of the sender
    }
    if (awaitingReset.size() >= maxAwaitedResets) {
        awaitingReset.RemoveOldest();  // unconfirmed: it may have been a connection's
    }
    awaitingReset.Add(Entry{key, now, 0, flags});
}

void ProbeClassifier::FromListener(const Key& key, std::uint8_t flags) {
    if (!(flags & tcpflag::rst)) {
        return;
    }
    // Our reset to a handshake means the port did not take the connection: nothing of it is the
    // sender's doing. Our reset to a lone segment with ACK says no connection owned it.
    pending.Remove(key);
    if (const Entry* awaited = awaitingReset.Find(key)) {
        const std::uint8_t probeFlags = awaited->flags;
        awaitingReset.Remove(key);
        const ProbeKind kind = ProbeKindOf(probeFlags);
        Report(kind, key, kind == ProbeKind::OddFlags ? probeFlags : 0);
    }
}

void ProbeClassifier::Expire(Clock::time_point now) {
    while (const Entry* oldest = pending.Oldest()) {
        if (now - oldest->since < halfOpenTimeout) {
            break;
        }
        EndOldestPending();
    }
    while (const Entry* oldest = awaitingReset.Oldest()) {
        if (now - oldest->since < resetTimeout) {
            break;
        }
        awaitingReset.RemoveOldest();
    }
    while (const Entry* oldest = connections.Oldest()) {
        if (now - oldest->since < connectionIdleTimeout) {
            break;
        }
        connections.RemoveOldest();
    }
}

std::size_t ProbeClassifier::LongestChain() const {
    return std::max(
        {pending.LongestChain(), awaitingReset.LongestChain(), connections.LongestChain()});
}

void ProbeClassifier::EndOldestPending() {
    EndPending(pending.Oldest()->key, false);
}

void ProbeClassifier::EndPending(Key key, bool reportAcrossFilterChange) {
    const Entry* open = pending.Find(key);
    if (open == nullptr) {
        return;
    }
    const bool report = !open->acrossFilterChange || reportAcrossFilterChange;
    pending.Remove(key);
    if (report) {
        Report(ProbeKind::HalfOpen, key);
    }
}

void ProbeClassifier::Report(ProbeKind kind, const Key& key, std::uint8_t flags) {
    sink(ProbeFinding{.kind = kind,
                      .address = key.sender,
                      .port = key.localPort,
                      .senderPort = key.senderPort,
                      .flags = flags});
}
