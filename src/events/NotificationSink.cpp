#include "events/NotificationSink.h"

#include <utility>

const char* const NotificationSink::attackTitle = "Zembrik: attack";
const char* const NotificationSink::summaryTitle = "Zembrik: attacks";
const char* const NotificationSink::lockdownTitle = "Zembrik: port scan";

namespace {

// Each summary takes the place of the previous one, so a long flood keeps one bubble up to date.
const char* const summaryTag = "summary";

}  // namespace

NotificationSink::NotificationSink(ShowFunction show, ClockFunction now)
    : show(std::move(show)), now(std::move(now)) {
    summary.setInterval(1000);
    QObject::connect(&summary, &QTimer::timeout, [this] { SummaryTimer(); });
}

std::string NotificationSink::SummaryText(int attacks, const std::string& latest) {
    return std::to_string(attacks) + (attacks == 1 ? " more attack" : " more attacks") +
           ", the latest: " + latest;
}

void NotificationSink::SetEnabled(bool value) {
    enabled = value;
    if (!enabled) {
        limiter = NotificationLimiter();
        summary.stop();
    }
}

void NotificationSink::Deliver(const WatchEvent& event) {
    if (!enabled) {
        return;
    }
    // Every port has just been shut: the user should see that at once, whatever else is shown.
    if (event.kind == EventKind::Lockdown) {
        show({lockdownTitle, event.text, platform::Notification::Urgency::Critical});
        return;
    }
    if (!IsAttack(event.kind)) {
        return;
    }
    // A datagram whose sender could not be received has no address; such attacks share one
    // sender.
    if (limiter.Admit(event.senderAddress, now())) {
        show({attackTitle, event.text});
        return;
    }
    latestHeld = event.text;
    ShowDueSummary();
    // Restarting a running timer would put its tick off for as long as a flood lasts.
    if (limiter.Held() > 0 && !summary.isActive()) {
        summary.start();
    }
}

void NotificationSink::SummaryTimer() {
    ShowDueSummary();
    if (limiter.Held() == 0) {
        summary.stop();
    }
}

void NotificationSink::ShowDueSummary() {
    if (const int attacks = limiter.TakeDueSummary(now())) {
        show({summaryTitle, SummaryText(attacks, latestHeld),
              platform::Notification::Urgency::Normal, "network", summaryTag});
    }
}
