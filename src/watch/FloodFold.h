// Keeps the log and the events file within a bound under a flood of forged senders: in each
// second of the wall clock the datagrams and probes of the first sendersPerSecond senders get
// their lines (as they would without a flood); those of further senders that second are still
// counted, kept in the history and the metrics, and summed in one line once the second is over
// ("Flood: 12,345 more attacks in 1 s: 12,000 datagrams, 345 probes."). Connections prove their
// sender and always get their lines. Time comes in as arguments, so tests drive it with a
// made-up clock.
#pragma once

#include "events/WatchEvent.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_set>

class FloodFold {
  public:
    static constexpr std::size_t sendersPerSecond = 50;

    // Whether the datagram or probe at `now` gets its own line; if not, it is summed for its
    // second.
    bool TakesLine(const WatchEvent& attack, std::time_t now);
    // The line that sums the attacks without lines of a second before `now`, once. Asked before
    // each TakesLine, so a second's sum never takes in the next second's attacks.
    std::optional<std::string> SummaryBefore(std::time_t now);
    // Attacks summed and not yet said.
    bool Pending() const { return datagrams + probes > 0; }

  private:
    std::time_t second = 0;
    std::unordered_set<std::string> senders;  // of this second's lines
    std::int64_t datagrams = 0;
    std::int64_t probes = 0;
};

// Datagrams and probes, which may come from forged senders, are folded in floods.
bool IsFoldedInFloods(EventKind kind);
