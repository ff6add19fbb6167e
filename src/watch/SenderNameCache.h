// Host names of senders kept for a while, so that a flood from one sender costs one reverse
// look-up instead of one or two per attack. Bounded: when full, the stale names go, and when
// none is stale, all of them (a flood from that many senders would find few names again anyway).
#pragma once

#include "address/IpAddress.h"
#include "watch/SenderLookup.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <unordered_map>

class SenderNameCache {
  public:
    using Clock = std::chrono::steady_clock;

    SenderNameCache(Clock::duration lifetime, std::size_t maxNames);

    // The name kept for the address, while it is younger than the lifetime.
    std::optional<SenderName> Find(const zembrik::IpAddress& address,
                                   Clock::time_point now = Clock::now()) const;
    void Keep(const zembrik::IpAddress& address, const SenderName& sender,
              Clock::time_point now = Clock::now());
    std::size_t Size() const { return names.size(); }

  private:
    struct KeptName {
        SenderName sender;
        Clock::time_point until;
    };

    Clock::duration lifetime;
    std::size_t maxNames;
    std::unordered_map<zembrik::IpAddress, KeptName, zembrik::IpAddressHash> names;
};
