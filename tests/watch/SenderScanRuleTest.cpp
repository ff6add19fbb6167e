// The sender rule on its own, with a made-up clock: which touches make a scan, and that the
// table stays bounded whatever the senders are.
#include "watch/SenderScanRule.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = SenderScanRule::Clock;

// Test addresses are literals known to parse, so the result is dereferenced without a check.
zembrik::IpAddress Address(const std::string& text) {
    return *zembrik::IpAddress::Parse(text);
}

// Gives a distinct IPv4 sender for each number. htonl turns the host-order sum into network byte
// order before FromIpv4 takes it.
zembrik::IpAddress NumberedSender(std::uint32_t number) {
    return zembrik::IpAddress::FromIpv4(htonl(0x0a000000u + number));
}

// One touch: the sender as text, its port and protocol, and its offset from a fixed start.
struct Hit {
    std::string sender;
    std::uint16_t port;
    std::string protocol;
    std::chrono::seconds at;
};

// The verdict of every hit, in order, under limits.
std::vector<bool> Verdicts(const std::vector<Hit>& hits, SenderScanRule::Limits limits) {
    // A fresh rule for each case keeps cases independent. The value-initialised time_point is the
    // clock's epoch, so every offset is exact.
    SenderScanRule rule;
    const Clock::time_point start{};
    std::vector<bool> verdicts;
    for (const Hit& hit : hits) {
        verdicts.push_back(
            rule.Touch(Address(hit.sender), hit.port, hit.protocol, start + hit.at, limits));
    }
    return verdicts;
}

TEST(SenderScanRuleTest, WhichTouchesMakeAScan) {
    struct Case {
        const char* name;
        SenderScanRule::Limits limits;
        std::vector<Hit> hits;
        std::vector<bool> verdicts;
    };
    // Worked edges for three ports in 60s. Hits at 0s, 30s and 60s fire, so a span equal to the
    // window still counts. Hits at 0s, 31s and 61s do not, because port 21 is 61s old at the third
    // hit. Touching 21 again at 62s brings it back, and ports 22, 23 and 21 then span 31s. In "a
    // repeated hit keeps its port", 21 was last seen at 50s and 22 at 10s. At 70s port 22 is
    // exactly 60s old, so all three ports count.
    const SenderScanRule::Limits three{.ports = 3, .window = 60s};
    const std::vector<Case> cases = {
        {"two ports never fire",
         three,
         {{"10.0.0.1", 21, "tcp", 0s}, {"10.0.0.1", 22, "tcp", 1s}},
         {false, false}},
        {"three ports within the window fire on the third",
         three,
         {{"10.0.0.1", 21, "tcp", 0s}, {"10.0.0.1", 22, "tcp", 30s}, {"10.0.0.1", 23, "tcp", 60s}},
         {false, false, true}},
        {"three ports spread over more than the window do not",
         three,
         {{"10.0.0.1", 21, "tcp", 0s}, {"10.0.0.1", 22, "tcp", 31s}, {"10.0.0.1", 23, "tcp", 61s}},
         {false, false, false}},
        {"a port that left the window is counted again when touched again",
         three,
         {{"10.0.0.1", 21, "tcp", 0s},
          {"10.0.0.1", 22, "tcp", 31s},
          {"10.0.0.1", 23, "tcp", 61s},
          {"10.0.0.1", 21, "tcp", 62s}},
         {false, false, false, true}},
        {"repeated hits on one port count once",
         three,
         {{"10.0.0.1", 21, "tcp", 0s},
          {"10.0.0.1", 21, "tcp", 1s},
          {"10.0.0.1", 21, "tcp", 2s},
          {"10.0.0.1", 22, "tcp", 3s},
          {"10.0.0.1", 22, "tcp", 4s}},
         {false, false, false, false, false}},
        {"a repeated hit keeps its port in the window",
         three,
         {{"10.0.0.1", 21, "tcp", 0s},
          {"10.0.0.1", 22, "tcp", 10s},
          {"10.0.0.1", 21, "tcp", 50s},
          {"10.0.0.1", 23, "tcp", 70s}},
         {false, false, false, true}},
        {"the same number over TCP and UDP is two ports",
         three,
         {{"10.0.0.1", 53, "tcp", 0s}, {"10.0.0.1", 53, "udp", 1s}, {"10.0.0.1", 19, "udp", 2s}},
         {false, false, true}},
        {"two senders on two ports each are no scan",
         three,
         {{"10.0.0.1", 21, "tcp", 0s},
          {"10.0.0.2", 22, "tcp", 1s},
          {"10.0.0.1", 22, "tcp", 2s},
          {"10.0.0.2", 23, "tcp", 3s}},
         {false, false, false, false}},
        {"an IPv4-mapped sender is the IPv4 sender",
         three,
         {{"10.0.0.1", 21, "tcp", 0s},
          {"::ffff:10.0.0.1", 22, "tcp", 1s},
          {"10.0.0.1", 23, "udp", 2s}},
         {false, false, true}},
        {"IPv6 senders are told apart",
         three,
         {{"2001:db8::1", 21, "tcp", 0s},
          {"2001:db8::2", 22, "tcp", 1s},
          {"2001:db8::1", 23, "tcp", 2s}},
         {false, false, false}},
        {"a sender that fired starts again from nothing",
         three,
         {{"10.0.0.1", 21, "tcp", 0s},
          {"10.0.0.1", 22, "tcp", 1s},
          {"10.0.0.1", 23, "tcp", 2s},
          {"10.0.0.1", 24, "tcp", 3s},
          {"10.0.0.1", 25, "tcp", 4s},
          {"10.0.0.1", 26, "tcp", 5s}},
         {false, false, true, false, false, true}},
        {"0 ports turns the rule off",
         {.ports = 0, .window = 60s},
         {{"10.0.0.1", 21, "tcp", 0s}, {"10.0.0.1", 22, "tcp", 1s}, {"10.0.0.1", 23, "tcp", 2s}},
         {false, false, false}},
        {"1 port makes every touch a scan",
         {.ports = 1, .window = 60s},
         {{"10.0.0.1", 21, "tcp", 0s}, {"10.0.0.1", 21, "tcp", 1s}},
         {true, true}},
        {"a slow scan within a long window fires",
         {.ports = 3, .window = 600s},
         {{"10.0.0.1", 21, "tcp", 0s},
          {"10.0.0.1", 22, "tcp", 299s},
          {"10.0.0.1", 23, "tcp", 598s}},
         {false, false, true}},
    };
    // Each case is checked as a whole sequence of verdicts, so a late false positive is caught as
    // well as a missed scan.
    for (const Case& c : cases) {
        EXPECT_EQ(Verdicts(c.hits, c.limits), c.verdicts) << c.name;
    }
}

TEST(SenderScanRuleTest, OneFewerThanKPortsNeverFiresAndTheKthDoes) {
    // For every k from 2 to 50, k-1 distinct ports are touched in the first k-1 seconds. Port 999
    // differs from every 1000+i, and it comes at 59s, which is still inside the 60s window
    // measured from the first touch at 0s.
    for (int ports = 2; ports <= 50; ++ports) {
        SenderScanRule rule;
        const SenderScanRule::Limits limits{.ports = ports, .window = 60s};
        const zembrik::IpAddress sender = Address("192.0.2.7");
        const Clock::time_point start{};
        for (int i = 0; i < ports - 1; ++i) {
            ASSERT_FALSE(rule.Touch(sender, static_cast<std::uint16_t>(1000 + i), "tcp",
                                    start + std::chrono::seconds(i), limits))
                << ports << " ports, touch " << i;
        }
        EXPECT_TRUE(rule.Touch(sender, 999, "tcp", start + 59s, limits)) << ports << " ports";
    }
}

// A flood of forged senders, each on one port, forgets its own oldest: a sender already seen on
// several ports stays however long the flood, and is found scanning on its next port.
TEST(SenderScanRuleTest, AFloodOfSpoofedSendersStaysBoundedAndCannotPushOutAScanner) {
    SenderScanRule rule;
    const SenderScanRule::Limits limits{.ports = 3, .window = 60s};
    const Clock::time_point start{};
    const zembrik::IpAddress early = Address("192.0.2.1");
    const zembrik::IpAddress busy = Address("192.0.2.2");
    const zembrik::IpAddress scanner = Address("192.0.2.3");
    // Before the flood, early and busy each have one port and scanner has two, all at the same
    // instant.
    ASSERT_FALSE(rule.Touch(early, 21, "tcp", start, limits));
    ASSERT_FALSE(rule.Touch(scanner, 21, "tcp", start, limits));
    ASSERT_FALSE(rule.Touch(scanner, 22, "udp", start, limits));
    ASSERT_FALSE(rule.Touch(busy, 21, "tcp", start, limits));
    // All within one second, so nothing leaves by age: only the bound forgets.
    for (std::uint32_t i = 0; i < 100000; ++i) {
        // Every forged sender is new and uses a single port between 1 and 50. Since nothing ages
        // out at one instant, only the bound can remove entries.
        rule.Touch(NumberedSender(i), static_cast<std::uint16_t>(i % 50 + 1), "tcp", start, limits);
        if (i % 1000 == 0) {
            // A sender of one port touched among the flood is recent and stays.
            rule.Touch(busy, 21, "tcp", start, limits);
        }
        // The bound must hold after each touch, not only once the flood is over.
        ASSERT_LE(rule.SenderCount(), SenderScanRule::defaultMaxSenders);
    }
    // The flood fills the table exactly to its bound.
    EXPECT_EQ(rule.SenderCount(), SenderScanRule::defaultMaxSenders);
    // The longest chain the rule reports stays at most 16 after 100000 sequential senders.
    EXPECT_LE(rule.LongestChain(), 16u);
    // Early was forgotten along with its port 21, so port 22 is its first port again and there is
    // no scan.
    EXPECT_FALSE(rule.Touch(early, 22, "tcp", start, limits)) << "the oldest sender was forgotten";
    // Busy still has port 21, so 22 makes two ports and 23 makes three, which fires. That proves
    // its entry survived the flood.
    EXPECT_FALSE(rule.Touch(busy, 22, "tcp", start, limits)) << "a recent sender was kept";
    EXPECT_TRUE(rule.Touch(busy, 23, "tcp", start, limits)) << "a recent sender was kept";
    // Scanner's ports 21 and 22 were touched at start, so port 23 at 59s is its third port inside
    // the window.
    EXPECT_TRUE(rule.Touch(scanner, 23, "tcp", start + 59s, limits)) << "the scanner was kept";
}

// Senders on several ports make room for each other, least recent first, once no sender of one
// port is left to forget.
TEST(SenderScanRuleTest, SendersOnSeveralPortsKeepTheBoundToo) {
    // A table of 4 filled by six two-port senders means senders 0 and 1 must go, least recently
    // touched first. Sender 1 then counts port 23 as its only port, while sender 5 still holds 21
    // and 22.
    SenderScanRule rule(4);
    const SenderScanRule::Limits limits{.ports = 3, .window = 60s};
    const Clock::time_point start{};
    for (std::uint32_t i = 0; i < 6; ++i) {
        rule.Touch(NumberedSender(i), 21, "tcp", start, limits);
        rule.Touch(NumberedSender(i), 22, "tcp", start, limits);
        EXPECT_LE(rule.SenderCount(), 4u);
    }
    EXPECT_FALSE(rule.Touch(NumberedSender(1), 23, "tcp", start, limits)) << "pushed out";
    EXPECT_TRUE(rule.Touch(NumberedSender(5), 23, "tcp", start, limits));
}

TEST(SenderScanRuleTest, SendersOutsideTheWindowAreForgottenWithoutAFlood) {
    SenderScanRule rule;
    const SenderScanRule::Limits limits{.ports = 3, .window = 60s};
    const Clock::time_point start{};
    // All at start, so the thousand senders stay until time passes.
    for (std::uint32_t i = 0; i < 1000; ++i) {
        rule.Touch(NumberedSender(i), 21, "tcp", start, limits);
    }
    EXPECT_EQ(rule.SenderCount(), 1000u);
    // At 61s every earlier sender is outside the 60s window. They are all dropped, leaving only
    // the new sender, even though the table was far below its bound.
    rule.Touch(Address("192.0.2.9"), 21, "tcp", start + 61s, limits);
    EXPECT_EQ(rule.SenderCount(), 1u);
}

TEST(SenderScanRuleTest, ASmallTableKeepsItsBound) {
    // Ten one-port senders in a table of 4 leave only senders 6 to 9. With two ports needed,
    // sender 9's second port fires, while sender 5 was forgotten and starts again from one.
    SenderScanRule rule(4);
    const SenderScanRule::Limits limits{.ports = 2, .window = 60s};
    const Clock::time_point start{};
    for (std::uint32_t i = 0; i < 10; ++i) {
        rule.Touch(NumberedSender(i), 21, "tcp", start, limits);
    }
    EXPECT_EQ(rule.SenderCount(), 4u);
    EXPECT_TRUE(rule.Touch(NumberedSender(9), 22, "tcp", start, limits));
    EXPECT_FALSE(rule.Touch(NumberedSender(5), 22, "tcp", start, limits)) << "pushed out";
}

}  // namespace
