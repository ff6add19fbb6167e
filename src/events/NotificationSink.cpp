#include "events/NotificationSink.h"

#include <utility>

const char* const NotificationSink::attackTitle = "Zembrik: attack";
const char* const NotificationSink::summaryTitle = "Zembrik: attacks";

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
    if (!enabled || !IsAttack(event.kind)) {
        return;
    }
    // A datagram whose sender could not be received has no address; such attacks share one
    // sender.
    if (limiter.Admit(event.senderAddress, now())) {
        show(attackTitle, event.text);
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
        show(summaryTitle, SummaryText(attacks, latestHeld));
    }
}
