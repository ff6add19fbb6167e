// The sender rule of the port-scan guard: a sender that touches a number of distinct watched
// ports within a time window is scanning, whether its connections were held, reset at once,
// sent as datagrams or never completed. This catches the wide scan that resets every connection
// within milliseconds and the slow scan that lets each hold run out, which the rule of two held
// or two disabled ports never sees.
// Time comes in as arguments, so tests drive it with a made-up clock. The table is bounded, and a
// flood of forged senders cannot push out a sender that is scanning: a full table forgets the
// least recently touched sender seen on one port only, and one seen on several ports only when
// no such sender is left. Its hash is keyed at random, so no sender can choose addresses that
// pile up in one bucket.
#pragma once

#include "address/IpAddress.h"
#include "sensors/KeyedHash.h"
#include "watch/ScanPorts.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string_view>
#include <unordered_map>
#include <vector>

class SenderScanRule {
  public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        // Distinct watched ports that make a scan; 0 turns the rule off.
        int ports = 3;
        std::chrono::seconds window{60};
    };

    // Enough for every sender of a busy day; a flood beyond it only forgets its own oldest.
    static constexpr std::size_t defaultMaxSenders = 16384;

    explicit SenderScanRule(std::size_t maxSenders = defaultMaxSenders);

    // Notes that the sender touched the watched port (its number and protocol, so TCP 53 and
    // UDP 53 are two ports) at `now`. True when the sender has now touched limits.ports
    // distinct ports within limits.window; the sender is then forgotten, so one scan fires once.
    bool Touch(const zembrik::IpAddress& sender, std::uint16_t port, std::string_view protocol,
               Clock::time_point now, Limits limits);

    std::size_t SenderCount() const { return Size(); }
    // The most senders in one bucket of the index: stays small whatever the senders are.
    std::size_t LongestChain() const;
    // Forgets the sender and the ports it touched (it was found scanning by another rule).
    void Forget(const zembrik::IpAddress& sender);
    // The ports of the last sender Touch found scanning.
    const ScanPorts& LastScanPorts() const { return lastScanPorts; }

  private:
    struct PortTouch {
        std::uint32_t port = 0;  // number and protocol in one
        Clock::time_point at;
    };
    struct Sender {
        zembrik::IpAddress address;
        Clock::time_point lastTouch{};
        std::vector<PortTouch> touches{};  // one per distinct port, each with its latest time
        bool inSeveralPorts = false;       // which list holds it
    };
    struct AddressHash {
        KeyedHash hash;
        std::size_t operator()(const zembrik::IpAddress& address) const;
    };
    using SenderList = std::list<Sender>;

    // Drops the senders whose last touch is older than the window, least recent first.
    void ForgetSendersBefore(Clock::time_point oldest);
    // The sender's entry; a new one when it had none, for which a sender makes room when the
    // table is full (the least recent of one port, else the least recent of several).
    Sender& Find(const zembrik::IpAddress& address);
    // Makes the entry the most recent of the list its ports now put it in.
    void MoveToEnd(SenderList::iterator sender);
    void Forget(SenderList::iterator sender);
    std::size_t Size() const { return onePort.size() + severalPorts.size(); }

    std::size_t maxSenders;
    // Senders seen on one port, and on several ports; each least recently touched first.
    SenderList onePort;
    SenderList severalPorts;
    std::unordered_map<zembrik::IpAddress, SenderList::iterator, AddressHash> index;
    ScanPorts lastScanPorts;
};
