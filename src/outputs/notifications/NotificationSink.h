// Attacks to desktop notifications, rate-limited by NotificationLimiter, and a lock-down after a
// port scan at once, naming the scanner, for as long as the lock-down lasts, followed by a notice
// in its place when the ports open again. The notification itself
// is shown through the function given (the main window hands it to the tray icon, which does
// nothing where there is no tray or no notification service). A timer sums up held attacks once
// the limiter allows; its tick handler and the clock are open to tests. Other alerts that must
// reach people at the same pace (webhooks) use it with an alert function and their own choice of
// events.
#pragma once

#include "events/EventSink.h"
#include "outputs/notifications/NotificationLimiter.h"
#include "platform/DesktopNotification.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

class NotificationSink : public EventSink {
  public:
    using ShowFunction = std::function<void(const platform::Notification& notification)>;
    using ClockFunction = std::function<NotificationLimiter::Clock::time_point()>;
    // One notification: an event of its own, or a summary of held events (event null).
    struct Alert {
        std::string title;
        std::string text;
        const WatchEvent* event = nullptr;
        int summarized = 0;
        platform::Notification::Urgency urgency = platform::Notification::Urgency::Normal;
        // An alert with a tag takes the place of the last one with it; -1: the usual time.
        std::string tag{};
        int expireMilliseconds = -1;
    };
    using AlertFunction = std::function<void(const Alert& alert)>;
    using KindFilter = std::function<bool(EventKind kind)>;

    // Attacks and lock-downs to desktop notifications: show(notification).
    explicit NotificationSink(ShowFunction show,
                              ClockFunction now = &NotificationLimiter::Clock::now);
    // The events wanted (by kind) to alert.
    NotificationSink(AlertFunction alert, KindFilter wanted,
                     ClockFunction now = &NotificationLimiter::Clock::now);

    // Follows the "notify" setting.
    void Apply(const AppSettings& settings) override;
    // Off: no notification, and held attacks are forgotten.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled; }

    void Deliver(const WatchEvent& event) override;

    // Runs every second while attacks are held back; shows their summary when it is due.
    void SummaryTimer();
    bool SummaryPending() const { return summary.isActive(); }
    // How long until the summary timer's next tick.
    std::chrono::milliseconds NextSummaryTickIn() const {
        return summary.remainingTimeAsDuration();
    }
    // Runs when a lock-down's ports open again: says so in the lock-down's place.
    void LockdownOverTimer();
    bool LockdownPending() const { return lockdownOver.isActive(); }
    std::chrono::milliseconds NextLockdownOverIn() const {
        return lockdownOver.remainingTimeAsDuration();
    }

    // How long the watch shuts every port after a port scan ("Closing all open ports for 120
    // seconds.").
    static constexpr std::chrono::seconds lockdownLength{120};

    // The notification texts.
    static const char* const attackTitle;
    static const char* const scanTitle;
    static const char* const lockdownTitle;
    static const char* const summaryTitle;
    // Added to the text of an attack, scan or lock-down whose sender only claims its address.
    static const char* const unverifiedNote;
    static const char* const reopenedTitle;
    static std::string SummaryText(int attacks, const std::string& latest);

  private:
    void ShowDueSummary();

    AlertFunction alert;
    KindFilter wanted;
    ClockFunction now;
    bool enabled = true;
    NotificationLimiter limiter;
    std::string latestHeld;  // the log text of the latest attack held back
    QTimer summary;
    std::string scanner;  // of the last lock-down, as its notification named it
    QTimer lockdownOver;
};
