// The status bar's account of the oldest look-up running: it says a look-up is under way once it
// has taken longer than a moment, then beeps and grows impatient every 10 seconds while it
// waits, and says "Ready." when no look-up is left.
#pragma once

#include "watch/WatchView.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

class LookupProgress {
  public:
    using Clock = std::chrono::steady_clock;
    // A look-up that takes longer than this says so in the status bar; a quicker one changes
    // nothing there.
    static constexpr std::chrono::milliseconds slowLookupDelay{250};

    explicit LookupProgress(WatchView& view);
    LookupProgress(const LookupProgress&) = delete;
    LookupProgress& operator=(const LookupProgress&) = delete;

    // Follows the oldest look-up running, given by when it began (none: no look-up is left).
    // The timers start with the first, are set to the time the next one has waited when the
    // oldest ends, and stop with "Ready." when none is left.
    void Follow(std::optional<Clock::time_point> oldest);

    // Tick handlers; tests call them directly instead of waiting for the timers.
    void SlowLookupTimer();
    void DNSLookupTimer();

    // The watch starts afresh: the count of seconds waited starts at nothing.
    void Reset() { lookupSeconds = 0; }

    std::int32_t LookupSeconds() const { return lookupSeconds; }
    const QTimer& DNSLookup() const { return dnsLookup; }
    const QTimer& SlowLookup() const { return slowLookup; }

  private:
    WatchView& view;
    std::optional<Clock::time_point> followedLookup;
    std::int32_t lookupSeconds = 0;
    // The status bar tells of the look-up under way, so it says "Ready." when it is over.
    bool lookupStatusShown = false;
    QTimer dnsLookup;   // 10000 ms while a host-name look-up waits
    QTimer slowLookup;  // once, slowLookupDelay after a host-name look-up began
};
