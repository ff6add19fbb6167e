// A flood against the watch in-process: ten thousand connections that connect and leave, in
// bursts, must all be counted and logged, and must leave no connection behind.
#include "watch/WatchFixture.h"

namespace {

using namespace std::chrono_literals;

class FloodTest : public WatchFixture {};

TEST_F(FloodTest, TenThousandConnectionsAreAllCountedAndLeaveNothingBehind) {
    Assign(0, "tcp");
    OpenPorts();
    constexpr int total = 10000;
    constexpr int burst = 100;
    for (int sent = 0; sent < total; sent += burst) {
        for (int i = 0; i < burst; ++i) {
            TcpAttacker attacker(PortOf(0));
            ASSERT_TRUE(attacker.Connected());
        }
        ASSERT_TRUE(PumpUntil([&] { return watch.attackCount == sent + burst; }, 20s))
            << watch.attackCount << " of " << sent + burst;
    }
    ASSERT_TRUE(PumpUntil([&] { return Slot(0).server->ConnectionCount() == 0; }, 20s));
    EXPECT_EQ(CountOf("Connection: 127.0.0.1 on port " + PortText(0) + " tcp"), total);
    EXPECT_EQ(CountOf("Disconnect: 127.0.0.1 on port " + PortText(0) + " tcp"), total);
    EXPECT_FALSE(watch.DNSLookup.isActive());
    EXPECT_EQ(view.Status(), "Ready.");
}

}  // namespace
