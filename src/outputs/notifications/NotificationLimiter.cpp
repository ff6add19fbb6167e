#include "outputs/notifications/NotificationLimiter.h"

#include <iterator>

bool NotificationLimiter::MayShow(Clock::time_point now) const {
    return !lastShown || now - *lastShown >= notificationInterval;
}

bool NotificationLimiter::Admit(const std::string& sender, Clock::time_point now) {
    std::erase_if(recentSenders,
                  [now](const auto& entry) { return now - entry.second >= perSenderInterval; });
    // While attacks are held back, the next notification must be their summary, so a later
    // attack never overtakes earlier ones.
    if (held == 0 && MayShow(now) && !recentSenders.contains(sender)) {
        recentSenders[sender] = now;
        lastShown = now;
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
