// Folds a flood into few findings without losing count: the first probe of a kind from a sender
// on a port passes at once, so the watch reacts without delay; the further ones within the next
// second are summed and pass as one finding with their count when that second is over.
#pragma once

#include "sensors/ProbeFinding.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <tuple>

class ProbeFolder {
  public:
    using Clock = std::chrono::steady_clock;
    using ProbeSink = std::function<void(const ProbeFinding&)>;

    static constexpr auto window = std::chrono::seconds(1);
    // Senders folded at once; beyond that a probe passes on its own, so the count stays exact.
    static constexpr std::size_t maxWindows = 65536;

    explicit ProbeFolder(ProbeSink sink);

    void Add(const ProbeFinding& probe, Clock::time_point now);
    // Passes the sums of the windows whose second is over.
    void Flush(Clock::time_point now);
    // Passes every sum, as when the watcher stops.
    void FlushAll();

    std::size_t WindowCount() const { return windows.size(); }

  private:
    // Odd-flags probes of different flags are kept apart, so each line names its flags.
    using Key = std::tuple<ProbeKind, std::uint8_t, zembrik::IpAddress, std::uint16_t>;
    struct Window {
        Clock::time_point start;
        std::int64_t further = 0;      // probes after the first, not passed yet
        std::uint16_t senderPort = 0;  // of the further probes; 0 once they came from several
    };

    void PassFurther(const Key& key, const Window& window);

    ProbeSink sink;
    std::map<Key, Window> windows;
    std::deque<Key> byStart;  // windows in the order they opened
};
