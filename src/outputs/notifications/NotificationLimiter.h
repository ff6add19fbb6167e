// How often attacks may raise a desktop notification: a flood or a scan must give one
// notification with a count, not hundreds. An attack gets a notification of its own when no
// notification was shown in the last 10 seconds and its sender had none of its own in the last
// 30; every other attack is held back and counted, and the held attacks are summed up in one
// notification once 10 seconds have passed since the last one. One exception: a sender that
// proved its address (a connection) and has had no notification of its own yet gets one at once,
// whatever is held, so a new attacker is never hidden in a summary; at most
// firstAlertsPerInterval such notifications in any 10 seconds, so that a crowd of real senders
// still ends in a summary. Forgeable senders get no exception: a flood of made-up addresses would
// otherwise be a flood of notifications. Time is passed in, so tests choose it.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

class NotificationLimiter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds perSenderInterval{30};
    static constexpr std::chrono::seconds notificationInterval{10};
    static constexpr std::size_t firstAlertsPerInterval = 5;
    // The senders remembered as having had a notification of their own; the oldest are forgotten
    // first.
    static constexpr std::size_t alertedSendersMost = 4096;

    // An attack from sender at now (senderProven: the sender completed a handshake): true when it
    // gets a notification of its own now; otherwise it is held back for the next summary.
    bool Admit(const std::string& sender, bool senderProven, Clock::time_point now);

    // The number of attacks held back when a summary of them is due at now, which then counts
    // as shown; 0 when nothing is held or the last notification is too recent.
    int TakeDueSummary(Clock::time_point now);

    int Held() const { return held; }

  private:
    bool MayShow(Clock::time_point now) const;
    // Whether a proven sender's first notification may go ahead of the pace now.
    bool MayShowFirstAlert(const std::string& sender, Clock::time_point now);
    void RememberAlerted(const std::string& sender);

    std::optional<Clock::time_point> lastShown;
    // Senders with a notification of their own in the last 30 seconds: at most three, as
    // notifications are 10 seconds apart.
    std::map<std::string, Clock::time_point> recentSenders;
    int held = 0;
    std::unordered_set<std::string> alertedSenders;
    std::deque<std::string> alertedOrder;           // alertedSenders, oldest first
    std::deque<Clock::time_point> firstAlertTimes;  // of the last 10 seconds' first alerts
};
