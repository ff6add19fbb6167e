// The progress timers of the oldest look-up running: the status bar says a look-up is under way
// once it has taken longer than a moment, then beeps and grows impatient every 10 seconds while
// it waits, and says "Ready." when no look-up is left. Also the alarm timer that flashes the tray
// icon.
#include "watch/PortWatch.h"

#include <algorithm>
#include <chrono>
#include <optional>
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
        default:
            return "They probably got away by now...";
    }
}

}  // namespace

void PortWatch::FollowOldestLookup() {
    const std::optional<WaitingAttacks::Clock::time_point> oldest = waitingAttacks.OldestLookup();
    if (oldest == followedLookup) {
        return;
    }
    followedLookup = oldest;
    if (!oldest) {
        SlowLookup.stop();
        DNSLookup.stop();
        if (std::exchange(lookupStatusShown, false)) {
            view.ShowStatus("Ready.");
        }
        return;
    }
    // The texts count the oldest look-up's wait in tens of seconds: one that took over from an
    // older one has waited a while already.
    const auto waited = WaitingAttacks::Clock::now() - *oldest;
    lookupSeconds = static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(waited).count() / 10 * 10);
    if (!lookupStatusShown) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(slowLookupDelay - waited);
        SlowLookup.start(std::max(left, std::chrono::milliseconds(0)));
    }
    DNSLookup.start();  // a fresh 10-second interval for every look-up
}

void PortWatch::SlowLookupTimer() {
    lookupStatusShown = true;
    view.ShowStatus("Looking up hostname...");
}

void PortWatch::DNSLookupTimer() {
    lookupSeconds += 10;
    view.Beep();
    lookupStatusShown = true;
    view.ShowStatus(LookupProgressText(lookupSeconds));
}

void PortWatch::StartFlashing() {
    // An attack while the icon flashes already leaves the rhythm undisturbed.
    if (!Alarm.isActive()) {
        Alarm.start();
    }
}

void PortWatch::AlarmTimer() {
    if (blankShown) {
        view.SetTrayImage(WatchView::TrayImage::ApplicationIcon);
        blankShown = false;
    } else {
        view.SetTrayImage(WatchView::TrayImage::Blank);
        blankShown = true;
    }
}
