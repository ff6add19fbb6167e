// The look-up bracket with its progress timer, which beeps and grows impatient in the status bar
// every 10 seconds while a reverse look-up waits, and the alarm timer that flashes the tray icon.
#include "watch/PortWatch.h"

#include "watch/SenderLookup.h"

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

SenderName PortWatch::LookUpSender(TSockCtrl& component, const std::string& address) {
    lookupSeconds = 0;
    view.ShowStatus("Looking up hostname...");
    DNSLookup.start();  // a fresh 10-second interval for every look-up
    auto endLookup = [this] {
        DNSLookup.stop();
        view.ShowStatus("Ready.");
    };
    SenderName sender;
    try {
        sender = ReverseLookupSender(component, address);
    } catch (...) {
        endLookup();
        throw;
    }
    endLookup();
    return sender;
}

void PortWatch::DNSLookupTimer() {
    lookupSeconds += 10;
    view.Beep();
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
