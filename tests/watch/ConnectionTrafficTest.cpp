// The reads of one connection: its first read shown once, the rest told at most once a second
// and wholly at the end, and a connection held too long named for closing.
#include "watch/ConnectionTraffic.h"

#include "net/BasicServerSocket.h"
#include "net/StreamSocket.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = ConnectionTraffic::Clock;

class ConnectionTrafficTest : public testing::Test {
  protected:
    TBasicServerSocket server;
    // Held by shared_ptr so that the last test can destroy the socket by resetting it.
    std::shared_ptr<TStreamSocket> connection = std::make_shared<TStreamSocket>(server);
    // The tests rely on the first value as the shortest gap between told reads and the second as
    // the longest hold: 59s is not too long, 60s is.
    ConnectionTraffic traffic{1s, 60s};
    const Clock::time_point start = Clock::now();
};

TEST_F(ConnectionTrafficTest, OnlyTheFirstReadIsShown) {
    traffic.Start(*connection, start);
    EXPECT_TRUE(traffic.TakeFirstRead(*connection, start));
    EXPECT_FALSE(traffic.TakeFirstRead(*connection, start + 1ms));
    EXPECT_FALSE(traffic.TakeFirstRead(*connection, start + 10s));
}

TEST_F(ConnectionTrafficTest, LaterReadsAreToldAtMostOnceASecondWithNothingLost) {
    // The first read is taken before the loop, so each of the 5000 added reads can only come out
    // through TakeDue or TakeRest.
    ASSERT_TRUE(traffic.TakeFirstRead(*connection, start));
    int lines = 0;
    std::uint64_t toldBytes = 0;
    std::uint64_t toldReads = 0;
    // Five seconds of one-byte reads every millisecond.
    for (int ms = 1; ms <= 5000; ++ms) {
        traffic.Add(*connection, {.bytes = 1, .count = 1});
        if (const auto due = traffic.TakeDue(*connection, start + std::chrono::milliseconds(ms))) {
            ++lines;
            toldBytes += due->bytes;
            toldReads += due->count;
        }
    }
    // With a one-second gap counted from the first read at start, lines fall due around 1000,
    // 2000, 3000, 4000 and 5000 ms, five in all.
    EXPECT_EQ(lines, 5);
    const auto rest = traffic.TakeRest(*connection);
    const std::uint64_t restBytes = rest ? rest->bytes : 0;
    // Told lines plus the rest must add up to every byte added, so no read is lost between lines.
    EXPECT_EQ(toldBytes + restBytes, 5000u);
    EXPECT_EQ(toldReads + (rest ? rest->count : 0), 5000u);
    EXPECT_FALSE(traffic.TakeRest(*connection)) << "what was told is not told again";
}

TEST_F(ConnectionTrafficTest, NothingToTellGivesNoLine) {
    ASSERT_TRUE(traffic.TakeFirstRead(*connection, start));
    // Nothing was added after the first read, so even five seconds on there is nothing due.
    EXPECT_FALSE(traffic.TakeDue(*connection, start + 5s));
    EXPECT_FALSE(traffic.TakeRest(*connection));
}

TEST_F(ConnectionTrafficTest, AConnectionIsHeldTooLongFromTheLongestHoldOn) {
    traffic.Start(*connection, start);
    EXPECT_FALSE(traffic.HeldTooLong(*connection, start + 59s));
    EXPECT_TRUE(traffic.HeldTooLong(*connection, start + 60s));
    const auto unknown = std::make_shared<TStreamSocket>(server);
    // Start was never called for this socket, so it has no hold to measure.
    EXPECT_FALSE(traffic.HeldTooLong(*unknown, start + 600s)) << "never accepted here";
}

TEST_F(ConnectionTrafficTest, AReleasedConnectionLeavesNoEntryForItsSuccessor) {
    traffic.Start(*connection, start);
    ASSERT_TRUE(traffic.TakeFirstRead(*connection, start));
    // Dropping the only owner destroys the socket. A new socket must still count as unseen and
    // have its first read shown.
    connection.reset();
    auto successor = std::make_shared<TStreamSocket>(server);
    EXPECT_TRUE(traffic.TakeFirstRead(*successor, start + 1s));
}

}  // namespace
