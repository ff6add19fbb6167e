// Connections whose peers have left are closed as soon as their close is seen, whatever their
// attacks' look-ups are doing: a sender who answers his reverse look-ups slowly cannot make the
// watch hold sockets beyond its connection limits.
#include "watch/WatchFixture.h"

#include "support/OpenDescriptorCount.h"

namespace {

using namespace std::chrono_literals;

class ClosedPeersTest : public WatchFixture {};

TEST_F(ClosedPeersTest, ConnectionsWhosePeersLeftAreClosedWhileTheirLookUpsHang) {
    Assign(0, "tcp");
    OpenPorts();
    resolver->Hold();  // every look-up hangs until released
    const int before = OpenDescriptorCount();
    constexpr int connections = 40;
    for (int i = 0; i < connections; ++i) {
        TcpAttacker attacker(PortOf(0), "127.0.0.2");
        ASSERT_TRUE(attacker.Connected());
        if (i % 2 == 0) {
            ASSERT_TRUE(attacker.Send("x"));
        }
    }  // each attacker closes as it goes
    // Every close is seen soon; the look-ups hang on.
    const bool closed = PumpUntil([&] { return OpenDescriptorCount() <= before + 2; }, 10s);
    EXPECT_TRUE(closed) << OpenDescriptorCount() - before << " descriptors still held";
    resolver->Release();
    EXPECT_TRUE(PumpUntil([&] { return watch.attackCount >= connections; }, 10s))
        << watch.attackCount;
}

}  // namespace
