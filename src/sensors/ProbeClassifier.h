// Tells probes from connections, over decoded segments of the watched TCP ports. Per connection
// (sender address and port, local port) it follows the handshake:
//  - a SYN opens a pending handshake; the sender's ACK makes it a connection, which the listener
//    reports, never this classifier; the sender's reset, or no ACK within halfOpenTimeout, makes
//    it a half-open probe; a SYN with the same sequence number is its retransmission, one with
//    another number a new probe (a flood reuses the sender's ports);
//  - a segment with neither SYN, ACK nor RST outside a connection is a FIN, NULL or Xmas probe
//    by its flags.
// Time comes in as arguments, so tests drive it with made-up segments and a made-up clock. Its
// tables are bounded: a pending handshake pushed out by a flood is reported as the half-open
// probe it is so far, so nothing is lost from the count.
#pragma once

#include "sensors/ProbeFinding.h"
#include "sensors/TcpSegment.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ProbeClassifier {
  public:
    using Clock = std::chrono::steady_clock;
    using ProbeSink = std::function<void(const ProbeFinding&)>;

    static constexpr auto halfOpenTimeout = std::chrono::seconds(5);
    // A connection with no segment for this long is forgotten.
    static constexpr auto connectionIdleTimeout = std::chrono::seconds(300);
    static constexpr std::size_t maxPendingHandshakes = 65536;
    static constexpr std::size_t maxConnections = 16384;

    explicit ProbeClassifier(ProbeSink sink);

    // The local TCP ports being watched; segments of other ports are not looked at.
    void SetPorts(const std::vector<std::uint16_t>& ports);
    void Feed(const TcpSegment& segment, Clock::time_point now);
    // Reports the handshakes that waited too long and forgets idle connections.
    void Expire(Clock::time_point now);

    std::size_t PendingCount() const { return pending.size(); }
    std::size_t ConnectionCount() const { return connections.size(); }

  private:
    struct Key {
        zembrik::IpAddress sender;
        std::uint16_t senderPort = 0;
        std::uint16_t localPort = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct Entry {
        Key key;
        Clock::time_point since;
        std::uint32_t sequence = 0;  // of the SYN that opened a pending handshake
    };
    // Oldest first, with an index by key: expiry and eviction take from the front.
    class AgedTable {
      public:
        bool Contains(const Key& key) const { return index.contains(key); }
        void Add(const Key& key, Clock::time_point now, std::uint32_t sequence = 0);
        // The entry of the key, or none.
        const Entry* Find(const Key& key) const;
        void Touch(const Key& key, Clock::time_point now);
        bool Remove(const Key& key);
        const Entry* Oldest() const { return order.empty() ? nullptr : &order.front(); }
        void RemoveOldest();
        std::size_t size() const { return order.size(); }

      private:
        std::list<Entry> order;
        std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index;
    };

    void FromSender(const Key& key, const TcpSegment& segment, Clock::time_point now);
    void OpenHandshake(const Key& key, std::uint32_t sequence, Clock::time_point now);
    void FromListener(const Key& key, std::uint8_t flags);
    void Report(ProbeKind kind, const Key& key);
    void ReportOldestPending();

    ProbeSink sink;
    std::unordered_set<std::uint16_t> ports;
    AgedTable pending;
    AgedTable connections;
};

// The stealth kind of a segment without SYN, ACK and RST, by its flags; false for other
// combinations, which no scan sends.
bool StealthKindOf(std::uint8_t flags, ProbeKind& kind);
