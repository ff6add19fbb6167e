// Desktop notifications for attacks and lock-downs: only those, only when wanted, and a flood or
// a scan gives one notification and then one summary with the count, in place of the last one. The
// clock is the test's, and the summary timer's tick is called directly.
#include "outputs/notifications/NotificationSink.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = NotificationLimiter::Clock;

using Urgency = platform::Notification::Urgency;

struct Shown {
    std::string title;
    std::string text;
    Urgency urgency = Urgency::Normal;
    std::string tag{};
    bool operator==(const Shown&) const = default;
};

WatchEvent Attack(EventKind kind, const std::string& address) {
    return {.kind = kind,
            .text = "Connection: " + address + " on port 31337 tcp",
            .senderAddress = address};
}

class NotificationSinkTest : public testing::Test {
  protected:
    Clock::time_point now = Clock::time_point() + 1h;
    std::vector<Shown> shown;
    std::vector<int> expires;
    NotificationSink sink{[this](const platform::Notification& notification) {
                              EXPECT_EQ(notification.category, "network");
                              shown.push_back({notification.title, notification.text,
                                               notification.urgency, notification.tag});
                              expires.push_back(notification.expireMilliseconds);
                          },
                          [this] { return now; }};
};

TEST_F(NotificationSinkTest, AnAttackShowsItsLogText) {
    sink.Deliver(Attack(EventKind::Connection, "192.0.2.1"));
    EXPECT_EQ(shown,
              (std::vector<Shown>{{"Zembrik: attack", "Connection: 192.0.2.1 on port 31337 tcp"}}));
    EXPECT_FALSE(sink.SummaryPending());
}

// A sender that only claims its address (a datagram, a probe, a scan or lock-down resting on
// them) is said to be unverified, in the bubble and in what the summary tells of it; a proven
// one, and an event that says nothing of its sender, keeps its log text.
TEST_F(NotificationSinkTest, AnUnverifiedSenderIsSaidToBeOne) {
    const std::string unverified = " (sender unverified: the address may be forged)";
    WatchEvent datagram = Attack(EventKind::Datagram, "192.0.2.1");
    datagram.text = "UDP from address 192.0.2.1 remote port 1 on local port 2";
    datagram.senderProven = false;
    WatchEvent connection = Attack(EventKind::Connection, "192.0.2.2");
    connection.senderProven = true;
    const WatchEvent lockdown{.kind = EventKind::Lockdown,
                              .text = "Closing all open ports for 120 seconds.",
                              .senderProven = false};
    sink.Deliver(datagram);
    now += 31s;  // past the pause between bubbles
    sink.Deliver(connection);
    sink.Deliver(lockdown);
    EXPECT_EQ(shown,
              (std::vector<Shown>{
                  {"Zembrik: attack", datagram.text + unverified},
                  {"Zembrik: attack", connection.text},
                  {"Zembrik: ports shut", lockdown.text + unverified, Urgency::Normal, "lockdown"},
              }));
}

TEST_F(NotificationSinkTest, OnlyConnectionsAndDatagramsAreAttacks) {
    for (EventKind kind :
         {EventKind::Data, EventKind::Disconnect, EventKind::Scan, EventKind::PortReady,
          EventKind::PortError, EventKind::Start, EventKind::Stop}) {
        sink.Deliver(Attack(kind, "192.0.2.1"));
    }
    EXPECT_TRUE(shown.empty());
    sink.Deliver(Attack(EventKind::Datagram, "192.0.2.1"));
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(NotificationSinkTest, NothingIsShownWhenNotificationsAreOff) {
    sink.SetEnabled(false);
    sink.Deliver(Attack(EventKind::Connection, "192.0.2.1"));
    EXPECT_TRUE(shown.empty());
}

TEST_F(NotificationSinkTest, AFloodGivesOneNotificationAndOneSummaryWithTheCount) {
    for (int i = 0; i < 500; ++i) {
        sink.Deliver(Attack(EventKind::Connection, "192.0.2." + std::to_string(i % 200)));
        now += 10ms;
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(sink.SummaryPending());

    now = Clock::time_point() + 1h + 9s;
    sink.SummaryTimer();
    EXPECT_EQ(shown.size(), 1u);

    now = Clock::time_point() + 1h + 10s;
    sink.SummaryTimer();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (Shown{"Zembrik: attacks",
                               "499 more attacks, the latest: Connection: 192.0.2.99 on port "
                               "31337 tcp",
                               Urgency::Normal, "summary"}));
    EXPECT_FALSE(sink.SummaryPending());
}

// A new attacker's connection is never hidden in a flood's summary: it gets its own bubble at
// once, and the summary still comes at its pace.
TEST_F(NotificationSinkTest, ANewAttackersConnectionIsShownOnItsOwnDuringAFlood) {
    for (int i = 0; i < 100; ++i) {
        WatchEvent datagram = Attack(EventKind::Datagram, "198.51.100." + std::to_string(i));
        datagram.senderProven = false;
        sink.Deliver(datagram);
    }
    ASSERT_EQ(shown.size(), 1u);
    now += 2s;
    WatchEvent connection = Attack(EventKind::Connection, "192.0.2.7");
    connection.senderProven = true;
    sink.Deliver(connection);
    sink.Deliver(connection);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (Shown{"Zembrik: attack", connection.text}));

    now += 8s;
    sink.SummaryTimer();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].text, "100 more attacks, the latest: " + connection.text);
}

// The timer ticks once a second from the first held attack on; were every held attack to start
// it again, a flood with attacks less than a second apart would keep putting its tick off.
TEST_F(NotificationSinkTest, HeldAttacksDoNotPutTheSummaryTimersTickOff) {
    sink.Deliver(Attack(EventKind::Connection, "192.0.2.1"));
    sink.Deliver(Attack(EventKind::Connection, "192.0.2.2"));
    ASSERT_TRUE(sink.SummaryPending());
    std::this_thread::sleep_for(300ms);
    sink.Deliver(Attack(EventKind::Connection, "192.0.2.3"));
    // 700 ms left, give or take the 5% a coarse timer may move its tick.
    EXPECT_LE(sink.NextSummaryTickIn(), 850ms);
}

// The lock-down's bubble is never held back, names the scanner, lasts as long as the lock-down
// (not sticky, as a critical one would be), and gives its place to a notice when the ports open.
TEST_F(NotificationSinkTest, ALockdownNamesTheScannerLastsItsLengthAndEndsWithANotice) {
    const WatchEvent lockdown{.kind = EventKind::Lockdown,
                              .text = "Closing all open ports for 120 seconds.",
                              .senderAddress = "192.0.2.9",
                              .senderName = "scanner.example.net"};
    for (int i = 0; i < 50; ++i) {
        sink.Deliver(Attack(EventKind::Connection, "192.0.2.1"));
    }
    sink.Deliver(lockdown);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (Shown{"Zembrik: ports shut",
                               "Port scan from 192.0.2.9 (scanner.example.net): Closing all open "
                               "ports for 120 seconds.",
                               Urgency::Normal, "lockdown"}));
    EXPECT_EQ(expires.back(), 120000);
    EXPECT_TRUE(sink.LockdownPending());
    EXPECT_GT(sink.NextLockdownOverIn(), NotificationSink::lockdownLength - 10s);
    sink.LockdownOverTimer();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2], (Shown{"Zembrik: ports open again",
                               "The ports shut after the port scan from 192.0.2.9 "
                               "(scanner.example.net) are open again.",
                               Urgency::Low, "lockdown"}));
    EXPECT_FALSE(sink.LockdownPending());
    sink.SetEnabled(false);
    sink.Deliver(lockdown);
    EXPECT_EQ(shown.size(), 3u);
}

// The scan itself is told by the lock-down's bubble.
TEST_F(NotificationSinkTest, ALockdownNamesThePortsScanned) {
    const WatchEvent scan{.kind = EventKind::Scan,
                          .text = "Possible PortScan Detected.",
                          .senderAddress = "192.0.2.9",
                          .senderProven = true,
                          .scanPorts = "21/tcp, 23/tcp, 53/udp"};
    WatchEvent lockdown = scan;
    lockdown.kind = EventKind::Lockdown;
    lockdown.text = "Closing all open ports for 120 seconds.";
    sink.Deliver(scan);
    sink.Deliver(lockdown);
    EXPECT_EQ(shown, (std::vector<Shown>{{"Zembrik: ports shut",
                                          "Port scan from 192.0.2.9 on ports 21/tcp, 23/tcp, "
                                          "53/udp: Closing all open ports for 120 seconds.",
                                          Urgency::Normal, "lockdown"}}));
}

TEST_F(NotificationSinkTest, TurningNotificationsOffForgetsHeldAttacks) {
    sink.Deliver(Attack(EventKind::Connection, "192.0.2.1"));
    sink.Deliver(Attack(EventKind::Connection, "192.0.2.2"));
    sink.SetEnabled(false);
    EXPECT_FALSE(sink.SummaryPending());
    sink.SetEnabled(true);
    now += 1min;
    sink.SummaryTimer();
    sink.Deliver(Attack(EventKind::Connection, "192.0.2.3"));
    EXPECT_EQ(shown,
              (std::vector<Shown>{{"Zembrik: attack", "Connection: 192.0.2.1 on port 31337 tcp"},
                                  {"Zembrik: attack", "Connection: 192.0.2.3 on port 31337 tcp"}}));
}

}  // namespace
