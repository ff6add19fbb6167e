// What the watch has seen, as Prometheus metrics: attacks by port, protocol, kind and whether
// their sender is proven, scans, lock-downs and the last attack's time, counted from the events,
// plus the watch's state and the outputs' failures, which the caller reads when the text is made.
// Ports as labels stay few: only watched ports (at most 50 slots) have attacks.
#pragma once

#include "events/WatchEvent.h"

#include <compare>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>

class AttackMetrics {
  public:
    // The watch's state when the metrics are written.
    struct WatchState {
        int portsWatched = 0;  // slots with a port
        int portsOpen = 0;     // slots listening and not shut
        bool stealthDetection = false;
        // Failures of each output (a webhook, the events file, ...) since the start, by name.
        std::map<std::string, std::uint64_t> sinkFailures{};
    };

    void Count(const WatchEvent& event);

    // The text exposition format, as the node exporter's textfile collector reads it.
    std::string Exposition(const WatchState& state) const;

  private:
    struct AttackLabels {
        std::uint16_t port = 0;
        std::string protocol;
        std::string kind;
        bool senderProven = false;
        auto operator<=>(const AttackLabels&) const = default;
    };

    std::map<AttackLabels, std::uint64_t> attacks;
    std::uint64_t scans = 0;
    std::uint64_t lockdowns = 0;
    std::uint64_t portsDisabled = 0;
    std::optional<std::time_t> lastAttack;
};
