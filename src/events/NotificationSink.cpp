#include "events/NotificationSink.h"

#include <utility>

const char* const NotificationSink::attackTitle = "Zembrik: attack";
const char* const NotificationSink::scanTitle = "Zembrik: port scan";
const char* const NotificationSink::lockdownTitle = "Zembrik: ports shut";
const char* const NotificationSink::summaryTitle = "Zembrik: attacks";
const char* const NotificationSink::unverifiedNote =
    " (sender unverified: the address may be forged)";

namespace {

// Each summary takes the place of the previous one, so a long flood keeps one bubble up to date.
const char* const summaryTag = "summary";

const char* TitleOf(EventKind kind) {
    switch (kind) {
        case EventKind::Scan:
            return NotificationSink::scanTitle;
        case EventKind::Lockdown:
            return NotificationSink::lockdownTitle;
        default:
            return NotificationSink::attackTitle;
    }
}

// The event's line; for a sender that only claims its address, also that it may be forged.
std::string AlertText(const WatchEvent& event) {
    if (event.senderProven.value_or(true)) {
        return event.text;
    }
    return event.text + NotificationSink::unverifiedNote;
}

bool ShownOnTheDesktop(EventKind kind) {
    return IsAttack(kind) || kind == EventKind::Lockdown;
}

}  // namespace

NotificationSink::NotificationSink(ShowFunction show, ClockFunction now)
    : NotificationSink(
          [show = std::move(show)](const Alert& alert) {
              show(platform::Notification{.title = alert.title,
                                          .text = alert.text,
                                          .urgency = alert.urgency,
                                          .tag = alert.summarized > 0 ? summaryTag : ""});
          },
          &ShownOnTheDesktop, std::move(now)) {}

NotificationSink::NotificationSink(AlertFunction alert, KindFilter wanted, ClockFunction now)
    : alert(std::move(alert)), wanted(std::move(wanted)), now(std::move(now)) {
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
    if (!enabled || !wanted(event.kind)) {
        return;
    }
    // Every port has just been shut: whoever is told should know at once, whatever else is shown.
    if (event.kind == EventKind::Lockdown) {
        alert({.title = lockdownTitle,
               .text = AlertText(event),
               .event = &event,
               .urgency = platform::Notification::Urgency::Critical});
        return;
    }
    // A datagram whose sender could not be received has no address; such attacks share one
    // sender.
    if (limiter.Admit(event.senderAddress, now())) {
        alert({.title = TitleOf(event.kind), .text = AlertText(event), .event = &event});
        return;
    }
    latestHeld = AlertText(event);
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
        alert({.title = summaryTitle,
               .text = SummaryText(attacks, latestHeld),
               .summarized = attacks});
    }
}
