#include "outputs/notifications/NotificationLimiter.h"

#include <iterator>

bool NotificationLimiter::MayShow(Clock::time_point now) const {
    return !lastShown || now - *lastShown >= notificationInterval;
}

bool NotificationLimiter::MayShowFirstAlert(const std::string& sender, Clock::time_point now) {
    while (!firstAlertTimes.empty() && now - firstAlertTimes.front() >= notificationInterval) {
        firstAlertTimes.pop_front();
    }
    return !alertedSenders.contains(sender) && firstAlertTimes.size() < firstAlertsPerInterval;
}

void NotificationLimiter::RememberAlerted(const std::string& sender) {
    if (!alertedSenders.insert(sender).second) {
        return;
    }
    alertedOrder.push_back(sender);
    if (alertedOrder.size() > alertedSendersMost) {
        alertedSenders.erase(alertedOrder.front());
        alertedOrder.pop_front();
    }
}

bool NotificationLimiter::Admit(const std::string& sender, bool senderProven,
                                Clock::time_point now) {
    std::erase_if(recentSenders,
                  [now](const auto& entry) { return now - entry.second >= perSenderInterval; });
    // While attacks are held back, the next notification must be their summary, so a later
    // attack never overtakes earlier ones.
    if (held == 0 && MayShow(now) && !recentSenders.contains(sender)) {
        recentSenders[sender] = now;
        lastShown = now;
        RememberAlerted(sender);
        return true;
    }
    // A new attacker goes ahead; the pace of the others is left as it was.
    if (senderProven && MayShowFirstAlert(sender, now)) {
        firstAlertTimes.push_back(now);
        recentSenders[sender] = now;
        RememberAlerted(sender);
        return true;
    }
    ++held;
    return false;
}

int NotificationLimiter::TakeDueSummary(Clock::time_point now) {
    if (held == 0 || !MayShow(now)) {
        return 0;
    }
    const int summed = held;
    held = 0;
    lastShown = now;
    return summed;
}
