// How often attacks raise a notification: time is made up, so the 10- and 30-second rules are
// checked at their edges without waiting.
#include "outputs/notifications/NotificationLimiter.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = NotificationLimiter::Clock;

const Clock::time_point start = Clock::time_point() + 1h;

TEST(NotificationLimiter, TheFirstAttackIsShownAtOnce) {
    NotificationLimiter limiter;
    EXPECT_TRUE(limiter.Admit("192.0.2.1", start));
    EXPECT_EQ(limiter.Held(), 0);
    EXPECT_EQ(limiter.TakeDueSummary(start + 1h), 0);
}

TEST(NotificationLimiter, AttacksWithinTenSecondsAreSummedUpOnceTheTenSecondsArePast) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", start));
    EXPECT_FALSE(limiter.Admit("192.0.2.2", start + 1s));
    EXPECT_FALSE(limiter.Admit("192.0.2.3", start + 9s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 9999ms), 0);
    EXPECT_EQ(limiter.TakeDueSummary(start + 10s), 2);
    EXPECT_EQ(limiter.TakeDueSummary(start + 30s), 0);
}

TEST(NotificationLimiter, AFloodFromManySendersGivesOneNotificationAndOneSummary) {
    NotificationLimiter limiter;
    int shown = 0;
    for (int i = 0; i < 1000; ++i) {
        shown += limiter.Admit("192.0.2." + std::to_string(i % 250) + "/" + std::to_string(i),
                               start + i * 1ms)
                     ? 1
                     : 0;
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(limiter.TakeDueSummary(start + 10s), 999);
}

TEST(NotificationLimiter, ASenderIsShownOnItsOwnAtMostOnceIn30Seconds) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", start));
    EXPECT_FALSE(limiter.Admit("192.0.2.1", start + 15s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 15s), 1);
    // The summary was the last notification, 15 s after the first one: the sender is still
    // within its 30 seconds, so it is summed up again.
    EXPECT_FALSE(limiter.Admit("192.0.2.1", start + 29s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 29s), 1);
    EXPECT_TRUE(limiter.Admit("192.0.2.1", start + 59s));
}

TEST(NotificationLimiter, AnotherSenderIsShownOnItsOwnOnceTenSecondsArePast) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", start));
    EXPECT_TRUE(limiter.Admit("192.0.2.2", start + 10s));
    EXPECT_FALSE(limiter.Admit("192.0.2.1", start + 25s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 25s), 1);
}

// A summary is a notification like any other: the next one, of any kind, comes ten seconds
// after it, not ten seconds after the notification before it.
TEST(NotificationLimiter, ASummaryStartsANewTenSecondsOfQuiet) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", start));
    ASSERT_FALSE(limiter.Admit("192.0.2.2", start + 1s));
    ASSERT_EQ(limiter.TakeDueSummary(start + 20s), 1);

    EXPECT_FALSE(limiter.Admit("192.0.2.3", start + 21s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 29s), 0);
    EXPECT_EQ(limiter.TakeDueSummary(start + 30s), 1);
}

TEST(NotificationLimiter, HeldAttacksAreSummedUpBeforeALaterAttackIsShownOnItsOwn) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", start));
    ASSERT_FALSE(limiter.Admit("192.0.2.2", start + 1s));
    // Ten seconds later a new sender comes before anyone asked for the summary: it joins it.
    EXPECT_FALSE(limiter.Admit("192.0.2.3", start + 12s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 12s), 2);
}

}  // namespace
