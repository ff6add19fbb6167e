/*
 * Keeps the status bar's report on look-ups with two owned Qt timers. A single shot announces a
 * slow look-up, and a repeating 10-second timer beeps with ever more impatient texts. Follow
 * restarts or stops both whenever the oldest running look-up changes, and the tick handlers share
 * the counted seconds and the shown flag with it.
 */
#include "watch/LookupProgress.h"

#include <algorithm>
#include <utility>

namespace {

const char* LookupProgressText(std::int32_t seconds) {
    switch (seconds) {
        case 10:
            return "Still looking up hostname.";
        case 20:
            return "Still looking up hostname!";
        case 30:
            return "This is rediculous!";
        case 40:
            return "It must be spoofed.";
        case 50:
            return "lalala";
        case 60:
            return "ZZZzzzzz";
        // lookupSeconds only moves in steps of 10 from a multiple of 10, so the cases above are
        // hit exactly and every count past 60 gets this text.
        default:
            return "They probably got away by now...";
    }
}

}  // namespace

LookupProgress::LookupProgress(WatchView& view) : view(view) {
    dnsLookup.setInterval(10000);
    slowLookup.setInterval(slowLookupDelay);
    slowLookup.setSingleShot(true);
    QObject::connect(&dnsLookup, &QTimer::timeout, [this] { DNSLookupTimer(); });
    QObject::connect(&slowLookup, &QTimer::timeout, [this] { SlowLookupTimer(); });
}

void LookupProgress::Follow(std::optional<Clock::time_point> oldest) {
    if (oldest == followedLookup) {
        return;
    }
    followedLookup = oldest;
    if (!oldest) {
        slowLookup.stop();
        dnsLookup.stop();
        if (std::exchange(lookupStatusShown, false)) {
            view.ShowStatus("Ready.");
        }
        return;
    }
    // The texts count the oldest look-up's wait in tens of seconds: one that took over from an
    // older one has waited a while already.
    const auto waited = Clock::now() - *oldest;
    // A look-up that has waited 27 s gives 20, so the next tick shows the 30-second text.
    lookupSeconds = static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(waited).count() / 10 * 10);
    if (!lookupStatusShown) {
        // The single shot waits only what is left of slowLookupDelay: 100 ms waited leaves 150 ms,
        // and a negative rest is clamped so it fires at once.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(slowLookupDelay - waited);
        slowLookup.start(std::max(left, std::chrono::milliseconds(0)));
    }
    dnsLookup.start();  // a fresh 10-second interval for every look-up
}

void LookupProgress::SlowLookupTimer() {
    lookupStatusShown = true;
    view.ShowStatus("Looking up hostname...");
}

void LookupProgress::DNSLookupTimer() {
    lookupSeconds += 10;
    view.Beep();
    lookupStatusShown = true;
    view.ShowStatus(LookupProgressText(lookupSeconds));
}
