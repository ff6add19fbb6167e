// The look-up bracket with its progress timers: the status bar says a look-up is under way once
// it has taken longer than a moment, then beeps and grows impatient every 10 seconds while it
// waits. Answers are kept for a few seconds. Also the alarm timer that flashes the tray icon.
#include "watch/PortWatch.h"

#include "watch/SenderLookup.h"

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

SenderName PortWatch::LookUpSender(TSockCtrl& component, const zembrik::IpAddress& address) {
    if (const std::optional<SenderName> kept = senderNames.Find(address)) {
        return *kept;
    }
    lookupSeconds = 0;
    SlowLookup.start();
    DNSLookup.start();  // a fresh 10-second interval for every look-up
    auto endLookup = [this] {
        SlowLookup.stop();
        DNSLookup.stop();
        if (std::exchange(lookupStatusShown, false)) {
            view.ShowStatus("Ready.");
        }
    };
    SenderName sender;
    try {
        sender = LookUpAndKeep(component, address);
    } catch (...) {
        endLookup();
        throw;
    }
    endLookup();
    return sender;
}

SenderName PortWatch::KeptOrLookedUpSender(TSockCtrl& component,
                                           const zembrik::IpAddress& address) {
    if (const std::optional<SenderName> kept = senderNames.Find(address)) {
        return *kept;
    }
    return LookUpAndKeep(component, address);
}

SenderName PortWatch::LookUpAndKeep(TSockCtrl& component, const zembrik::IpAddress& address) {
    const std::optional<SenderName> sender = ReverseLookupSender(component, address);
    if (!sender) {
        return {};
    }
    senderNames.Keep(address, *sender);
    return *sender;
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
