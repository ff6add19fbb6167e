// How often attacks raise a notification: time is made up, so the 10- and 30-second rules are
// checked at their edges without waiting.
#include "outputs/notifications/NotificationLimiter.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = NotificationLimiter::Clock;

const Clock::time_point start = Clock::time_point() + 1h;
// Whether the sender completed a handshake: datagrams and probes only claim theirs.
constexpr bool proven = true;
constexpr bool claimed = false;

TEST(NotificationLimiter, TheFirstAttackIsShownAtOnce) {
    NotificationLimiter limiter;
    EXPECT_TRUE(limiter.Admit("192.0.2.1", claimed, start));
    EXPECT_EQ(limiter.Held(), 0);
    EXPECT_EQ(limiter.TakeDueSummary(start + 1h), 0);
}

TEST(NotificationLimiter, AttacksWithinTenSecondsAreSummedUpOnceTheTenSecondsArePast) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", claimed, start));
    EXPECT_FALSE(limiter.Admit("192.0.2.2", claimed, start + 1s));
    EXPECT_FALSE(limiter.Admit("192.0.2.3", claimed, start + 9s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 9999ms), 0);
    EXPECT_EQ(limiter.TakeDueSummary(start + 10s), 2);
    EXPECT_EQ(limiter.TakeDueSummary(start + 30s), 0);
}

TEST(NotificationLimiter, AFloodFromManySendersGivesOneNotificationAndOneSummary) {
    NotificationLimiter limiter;
    int shown = 0;
    for (int i = 0; i < 1000; ++i) {
        shown += limiter.Admit("192.0.2." + std::to_string(i % 250) + "/" + std::to_string(i),
                               claimed, start + i * 1ms)
                     ? 1
                     : 0;
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(limiter.TakeDueSummary(start + 10s), 999);
}

TEST(NotificationLimiter, ASenderIsShownOnItsOwnAtMostOnceIn30Seconds) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", claimed, start));
    EXPECT_FALSE(limiter.Admit("192.0.2.1", claimed, start + 15s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 15s), 1);
    // The summary was the last notification, 15 s after the first one: the sender is still
    // within its 30 seconds, so it is summed up again.
    EXPECT_FALSE(limiter.Admit("192.0.2.1", claimed, start + 29s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 29s), 1);
    EXPECT_TRUE(limiter.Admit("192.0.2.1", claimed, start + 59s));
}

TEST(NotificationLimiter, AnotherSenderIsShownOnItsOwnOnceTenSecondsArePast) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", claimed, start));
    EXPECT_TRUE(limiter.Admit("192.0.2.2", claimed, start + 10s));
    EXPECT_FALSE(limiter.Admit("192.0.2.1", claimed, start + 25s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 25s), 1);
}

// A summary is a notification like any other: the next one, of any kind, comes ten seconds
// after it, not ten seconds after the notification before it.
TEST(NotificationLimiter, ASummaryStartsANewTenSecondsOfQuiet) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", claimed, start));
    ASSERT_FALSE(limiter.Admit("192.0.2.2", claimed, start + 1s));
    ASSERT_EQ(limiter.TakeDueSummary(start + 20s), 1);

    EXPECT_FALSE(limiter.Admit("192.0.2.3", claimed, start + 21s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 29s), 0);
    EXPECT_EQ(limiter.TakeDueSummary(start + 30s), 1);
}

TEST(NotificationLimiter, HeldAttacksAreSummedUpBeforeALaterAttackIsShownOnItsOwn) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", claimed, start));
    ASSERT_FALSE(limiter.Admit("192.0.2.2", claimed, start + 1s));
    // Ten seconds later a new sender comes before anyone asked for the summary: it joins it.
    EXPECT_FALSE(limiter.Admit("192.0.2.3", claimed, start + 12s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 12s), 2);
}

TEST(NotificationLimiter, ANewProvenSenderIsShownAtOnceWhateverIsHeld) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", proven, start));
    ASSERT_FALSE(limiter.Admit("192.0.2.2", claimed, start + 1s));
    EXPECT_TRUE(limiter.Admit("192.0.2.3", proven, start + 2s));
    // Its first notification is its only exemption.
    EXPECT_FALSE(limiter.Admit("192.0.2.3", proven, start + 3s));
    // Nor does a sender already shown by the usual rule get one.
    EXPECT_FALSE(limiter.Admit("192.0.2.1", proven, start + 4s));
    // The pace of the summary is the one the first notification set.
    EXPECT_EQ(limiter.TakeDueSummary(start + 9s), 0);
    EXPECT_EQ(limiter.TakeDueSummary(start + 10s), 3);
}

TEST(NotificationLimiter, ACrowdOfNewProvenSendersEndsInASummary) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.100", proven, start));
    int shown = 0;
    for (int i = 0; i < 20; ++i) {
        shown += limiter.Admit("192.0.2." + std::to_string(i), proven, start + 1s + i * 10ms);
    }
    EXPECT_EQ(shown, static_cast<int>(NotificationLimiter::firstAlertsPerInterval));
    EXPECT_EQ(limiter.TakeDueSummary(start + 10s), 20 - shown);
    // Ten seconds after the first of them, new senders go ahead again.
    EXPECT_FALSE(limiter.Admit("192.0.2.50", proven, start + 10s + 500ms));
    EXPECT_TRUE(limiter.Admit("192.0.2.51", proven, start + 11s));
}

TEST(NotificationLimiter, NewSendersThatOnlyClaimTheirAddressAreSummedUp) {
    NotificationLimiter limiter;
    ASSERT_TRUE(limiter.Admit("192.0.2.1", proven, start));
    EXPECT_FALSE(limiter.Admit("192.0.2.2", claimed, start + 1s));
    EXPECT_FALSE(limiter.Admit("192.0.2.3", claimed, start + 2s));
    EXPECT_EQ(limiter.TakeDueSummary(start + 10s), 2);
}

}  // namespace
