// Tells probes from connections, over decoded segments of the watched TCP ports. Per connection
// (sender address and port, local port) it follows the handshake:
//  - a SYN opens a pending handshake; the sender's ACK makes it a connection, which the listener
//    reports, never this classifier; the sender's reset, or no ACK within halfOpenTimeout, makes
//    it a half-open probe; a SYN with the same sequence number is its retransmission, one with
//    another number a new probe (a flood reuses the sender's ports);
//  - a segment without SYN and RST outside a connection is a probe by its flags. Without ACK
//    (FIN, NULL, Xmas, odd flags) it is reported at once: no connection sends such a segment.
//    With ACK (ACK, Maimon, odd flags with ACK) it may be the late segment of a connection the
//    capture never saw begin, so it counts only once our listener answers it with a reset,
//    which the system sends exactly when it knows no such connection;
//  - the first fragment of a segment cut before its flags is a fragmented probe;
//  - a reset is never a probe, and a connection is remembered after its end (until idle), so
//    its late segments are not taken for probes.
// Only segments this host's stack takes count (see StackAcceptance): others' frames, bad
// checksums and martian senders never reach the tables. A SYN with FIN, which the system
// discards, is nothing either.
// Time comes in as arguments, so tests drive it with made-up segments and a made-up clock. Its
// tables are bounded: a pending handshake pushed out by a flood is reported as the half-open
// probe it is so far, so nothing is lost from the count. Their hash is keyed at random, so no
// sender can choose addresses that slow them down.
#pragma once

#include "sensors/KeyedHash.h"
#include "sensors/OwnAddresses.h"
#include "sensors/ProbeFinding.h"
#include "sensors/TcpSegment.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ProbeClassifier {
  public:
    using Clock = std::chrono::steady_clock;
    using ProbeSink = std::function<void(const ProbeFinding&)>;

    static constexpr auto halfOpenTimeout = std::chrono::seconds(5);
    // How long a segment with ACK waits for our listener's reset. The reset follows within
    // microseconds; the rest is room for a busy capture thread.
    static constexpr auto resetTimeout = std::chrono::seconds(2);
    // A connection with no segment for this long is forgotten.
    static constexpr auto connectionIdleTimeout = std::chrono::seconds(300);
    static constexpr std::size_t maxPendingHandshakes = 65536;
    static constexpr std::size_t maxAwaitedResets = 65536;
    static constexpr std::size_t maxConnections = 16384;

    // The addresses stay the caller's and may change between segments.
    ProbeClassifier(ProbeSink sink, const OwnAddresses& own);

    // The local TCP ports being watched; segments of other ports are not looked at. What waits
    // for a verdict on a port that is no longer watched is forgotten: its end may never be seen.
    void SetPorts(const std::vector<std::uint16_t>& ports);
    // The capture's filter was replaced, finished at `capturedMicroseconds` on the capture's
    // clock: segments that arrived meanwhile are lost. A handshake whose SYN was captured before
    // (pending now, or one still to be fed) may have lost its ACK; it counts as a probe only if
    // the sender ends it with the bare reset a system sends when it knows no connection, never
    // by silence or by a connection's abort (a reset with ACK).
    void FilterChanged(std::int64_t capturedMicroseconds);
    void Feed(const TcpSegment& segment, Clock::time_point now);
    // Reports the handshakes that waited too long and forgets idle connections.
    void Expire(Clock::time_point now);

    std::size_t PendingCount() const { return pending.size(); }
    std::size_t AwaitedResetCount() const { return awaitingReset.size(); }
    std::size_t ConnectionCount() const { return connections.size(); }
    // The most keys in one bucket of the largest table: stays small whatever the senders are.
    std::size_t LongestChain() const;

  private:
    struct Key {
        zembrik::IpAddress sender;
        std::uint16_t senderPort = 0;
        std::uint16_t localPort = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        KeyedHash hash;
        std::size_t operator()(const Key& key) const;
    };
    struct Entry {
        Key key;
        Clock::time_point since;
        std::uint32_t sequence = 0;       // of the SYN that opened a pending handshake
        std::uint8_t flags = 0;           // of a segment awaiting our reset
        bool acrossFilterChange = false;  // its SYN was captured before a filter change
    };
    // Oldest first, with an index by key: expiry and eviction take from the front.
    class AgedTable {
      public:
        bool Contains(const Key& key) const { return index.contains(key); }
        void Add(const Entry& entry);
        // The entry of the key, or none.
        const Entry* Find(const Key& key) const;
        void Touch(const Key& key, Clock::time_point now);
        bool Remove(const Key& key);
        void RemoveLocalPortsNotIn(const std::unordered_set<std::uint16_t>& ports);
        void MarkAcrossFilterChange();
        const Entry* Oldest() const { return order.empty() ? nullptr : &order.front(); }
        void RemoveOldest();
        std::size_t size() const { return order.size(); }
        std::size_t LongestChain() const;

      private:
        std::list<Entry> order;
        std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index;
    };

    void FromSender(const Key& key, const TcpSegment& segment, Clock::time_point now);
    void OpenHandshake(const Key& key, const TcpSegment& syn, Clock::time_point now);
    void AwaitReset(const Key& key, std::uint8_t flags, Clock::time_point now);
    void FromListener(const Key& key, std::uint8_t flags);
    void Report(ProbeKind kind, const Key& key, std::uint8_t flags = 0);
    // Ends the oldest pending handshake, by timeout or because the table is full.
    void EndOldestPending();
    // The key is a copy: the entry it may come from is removed before the report.
    void EndPending(Key key, bool reportAcrossFilterChange);

    ProbeSink sink;
    const OwnAddresses& own;
    std::unordered_set<std::uint16_t> ports;
    AgedTable pending;
    AgedTable awaitingReset;
    AgedTable connections;
    // Capture time in microseconds; none yet.
    std::int64_t lastFilterChange = std::numeric_limits<std::int64_t>::min();
};

// The kind of probe a segment without SYN and RST is, by its flags. ECE and CWR alone make an
// odd-flags probe.
ProbeKind ProbeKindOf(std::uint8_t flags);
