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
    const auto start = std::chrono::steady_clock::now();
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
    EXPECT_FALSE(watch.Progress().DNSLookup().isActive());
    // Quick look-ups leave the status bar alone; one that was slow has said "Ready." since.
    EXPECT_TRUE(view.Status().empty() || view.Status() == "Ready.") << view.Status();
    // The sender's name is looked up once per name lifetime, not once or twice per connection.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LE(resolver->ReverseLookupsStarted(), 1 + elapsed / SenderNames::nameLifetime);
}

}  // namespace
