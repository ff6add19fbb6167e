#include "outputs/notifications/NotificationSink.h"

#include "config/AppSettings.h"

#include <utility>

const char* const NotificationSink::attackTitle = "Zembrik: attack";
const char* const NotificationSink::scanTitle = "Zembrik: port scan";
const char* const NotificationSink::lockdownTitle = "Zembrik: ports shut";
const char* const NotificationSink::summaryTitle = "Zembrik: attacks";
const char* const NotificationSink::unverifiedNote =
    " (sender unverified: the address may be forged)";
const char* const NotificationSink::reopenedTitle = "Zembrik: ports open again";

namespace {

// Each summary takes the place of the previous one, so a long flood keeps one bubble up to date.
const char* const summaryTag = "summary";
// The notice that the ports are open again takes the place of the lock-down's bubble.
const char* const lockdownTag = "lockdown";

// "192.0.2.9 (scanner.example.net)", or the address alone, or nothing.
std::string SenderOf(const WatchEvent& event) {
    if (event.senderAddress.empty()) {
        return {};
    }
    return event.senderName.empty() ? event.senderAddress
                                    : event.senderAddress + " (" + event.senderName + ")";
}

// " on ports 21/tcp, 22/tcp, 23/tcp", or nothing when the event does not say.
std::string OnPorts(const WatchEvent& event) {
    return event.scanPorts.empty() ? "" : " on ports " + event.scanPorts;
}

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
                                          .tag = alert.summarized > 0 ? summaryTag : alert.tag,
                                          .expireMilliseconds = alert.expireMilliseconds});
          },
          &ShownOnTheDesktop, std::move(now)) {}

NotificationSink::NotificationSink(AlertFunction alert, KindFilter wanted, ClockFunction now)
    : alert(std::move(alert)), wanted(std::move(wanted)), now(std::move(now)) {
    summary.setInterval(1000);
    QObject::connect(&summary, &QTimer::timeout, [this] { SummaryTimer(); });
    lockdownOver.setSingleShot(true);
    lockdownOver.setInterval(lockdownLength);
    QObject::connect(&lockdownOver, &QTimer::timeout, [this] { LockdownOverTimer(); });
}

std::string NotificationSink::SummaryText(int attacks, const std::string& latest) {
    return std::to_string(attacks) + (attacks == 1 ? " more attack" : " more attacks") +
           ", the latest: " + latest;
}

void NotificationSink::Apply(const AppSettings& settings) {
    SetEnabled(settings.notify);
}

void NotificationSink::SetEnabled(bool value) {
    enabled = value;
    if (!enabled) {
        limiter = NotificationLimiter();
        summary.stop();
        lockdownOver.stop();
    }
}

void NotificationSink::Deliver(const WatchEvent& event) {
    if (!enabled || !wanted(event.kind)) {
        return;
    }
    // Every port has just been shut: whoever is told should know at once, whatever else is shown,
    // and until the ports open again (a bubble that stays until clicked would outlive it).
    if (event.kind == EventKind::Lockdown) {
        scanner = SenderOf(event);
        const std::string by =
            scanner.empty() ? "" : "Port scan from " + scanner + OnPorts(event) + ": ";
        alert({.title = lockdownTitle,
               .text = by + AlertText(event),
               .event = &event,
               .tag = lockdownTag,
               .expireMilliseconds = static_cast<int>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(lockdownLength).count())});
        lockdownOver.start();
        return;
    }
    // A datagram whose sender could not be received has no address; such attacks share one
    // sender.
    if (limiter.Admit(event.senderAddress, event.senderProven.value_or(false), now())) {
        const std::string scanner = SenderOf(event);
        const bool namesScanner = event.kind == EventKind::Scan && !scanner.empty();
        const std::string text = AlertText(event);
        alert({.title = TitleOf(event.kind),
               .text = namesScanner ? text + " Scanner: " + scanner + OnPorts(event) : text,
               .event = &event});
        return;
    }
    latestHeld = AlertText(event);
    ShowDueSummary();
    // Restarting a running timer would put its tick off for as long as a flood lasts.
    if (limiter.Held() > 0 && !summary.isActive()) {
        summary.start();
    }
}

void NotificationSink::LockdownOverTimer() {
    lockdownOver.stop();
    const std::string after = scanner.empty() ? "" : " after the port scan from " + scanner;
    alert({.title = reopenedTitle,
           .text = "The ports shut" + after + " are open again.",
           .urgency = platform::Notification::Urgency::Low,
           .tag = lockdownTag});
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
