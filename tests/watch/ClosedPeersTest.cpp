// Connections whose peers have left are closed as soon as their close is seen, whatever their
// attacks' look-ups are doing: a sender who answers his reverse look-ups slowly cannot make the
// watch hold sockets beyond its connection limits.
#include "watch/WatchFixture.h"

#include <dirent.h>

namespace {

using namespace std::chrono_literals;

int OpenDescriptors() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr) {
            ++count;
        }
        closedir(fds);
    }
    return count;
}

class ClosedPeersTest : public WatchFixture {};

TEST_F(ClosedPeersTest, ConnectionsWhosePeersLeftAreClosedWhileTheirLookUpsHang) {
    Assign(0, "tcp");
    OpenPorts();
    resolver->Hold();  // every look-up hangs until released
    const int before = OpenDescriptors();
    constexpr int connections = 40;
    for (int i = 0; i < connections; ++i) {
        TcpAttacker attacker(PortOf(0), "127.0.0.2");
        ASSERT_TRUE(attacker.Connected());
        if (i % 2 == 0) {
            ASSERT_TRUE(attacker.Send("x"));
        }
    }  // each attacker closes as it goes
    // Every close is seen soon; the look-ups hang on.
    const bool closed = PumpUntil([&] { return OpenDescriptors() <= before + 2; }, 10s);
    EXPECT_TRUE(closed) << OpenDescriptors() - before << " descriptors still held";
    resolver->Release();
    EXPECT_TRUE(PumpUntil([&] { return watch.attackCount >= connections; }, 10s))
        << watch.attackCount;
}

}  // namespace
