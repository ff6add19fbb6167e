// The packet watcher with real packets on loopback: a real listener, raw probes, a real
// connection. Capturing and raw sending need CAP_NET_RAW; without it the tests skip.
#include "sensors/PacketWatcher.h"

#include "sensors/TcpSegment.h"
#include "support/FreePort.h"
#include "support/RawTcpSender.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace tcpflag;

zembrik::IpAddress Loopback() {
    return zembrik::IpAddress::FromIpv4(htonl(INADDR_LOOPBACK));
}

// A plain listening socket on 127.0.0.1 that never accepts: the kernel completes handshakes.
class Listener {
  public:
    explicit Listener(std::uint16_t port) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    listen(fd, SOMAXCONN) == 0;
    }
    ~Listener() { close(fd); }
    bool Listening() const { return listening; }

  private:
    int fd;
    bool listening = false;
};

class PacketWatcherTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!sender.IsOpen()) {
            GTEST_SKIP() << "needs CAP_NET_RAW to send raw segments: " << sender.Failure();
        }
        ASSERT_NE(port, 0);
        ASSERT_TRUE(listener.Listening());
        const std::string failure = watcher.Start({port});
        ASSERT_EQ(failure, "");
    }

    std::vector<ProbeFinding> Found() {
        std::lock_guard guard(lock);
        return found;
    }
    std::int64_t FoundCount() {
        std::lock_guard guard(lock);
        std::int64_t total = 0;
        for (const ProbeFinding& probe : found) {
            total += probe.count;
        }
        return total;
    }
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    bool Probe(std::uint16_t sourcePort, std::uint8_t flags, std::uint16_t target = 0) {
        return sender.Send("127.0.0.1", sourcePort, "127.0.0.1", target ? target : port, flags);
    }

    RawTcpSender sender;
    std::uint16_t port = ReserveFreePort();
    Listener listener{port};
    std::mutex lock;
    std::vector<ProbeFinding> found;
    PacketWatcher watcher{[this](const ProbeFinding& probe) {
        std::lock_guard guard(lock);
        found.push_back(probe);
    }};
};

TEST_F(PacketWatcherTest, SeesHalfOpenFinNullAndXmasProbes) {
    ASSERT_TRUE(Probe(33001, syn));
    ASSERT_TRUE(Probe(33002, fin));
    ASSERT_TRUE(Probe(33003, 0));
    ASSERT_TRUE(Probe(33004, fin | psh | urg));
    ASSERT_TRUE(WaitFor([&] { return Found().size() >= 4; }));
    std::vector<ProbeKind> kinds;
    for (const ProbeFinding& probe : Found()) {
        EXPECT_EQ(probe.address.Text(), "127.0.0.1");
        EXPECT_EQ(probe.port, port);
        EXPECT_EQ(probe.count, 1);
        kinds.push_back(probe.kind);
    }
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds,
              (std::vector{ProbeKind::HalfOpen, ProbeKind::Fin, ProbeKind::Null, ProbeKind::Xmas}));
}

TEST_F(PacketWatcherTest, AFullConnectionIsNotAProbe) {
    {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Reset at once, as a connect scan closes.
        const linger abort{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(client);
    }
    // A probe sent afterwards shows the watcher had seen the connection's segments by then.
    ASSERT_TRUE(Probe(33010, fin));
    ASSERT_TRUE(WaitFor([&] { return !Found().empty(); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Found(), (std::vector{ProbeFinding{ProbeKind::Fin, Loopback(), port, 1}}));
}

TEST_F(PacketWatcherTest, FollowsTheWatchedPortsAsTheyChange) {
    const std::uint16_t other = ReserveFreePort();
    Listener otherListener(other);
    watcher.SetPorts({other});
    // The filter changes on the worker; probe until the new port is seen, boundedly.
    ASSERT_TRUE(WaitFor([&] {
        Probe(33020, fin, other);
        std::this_thread::sleep_for(50ms);
        return !Found().empty();
    }));
    const std::size_t seen = Found().size();
    ASSERT_TRUE(Probe(33021, fin, port));
    ASSERT_TRUE(Probe(33022, 0, other));
    ASSERT_TRUE(WaitFor([&] { return Found().size() > seen; }));
    std::this_thread::sleep_for(200ms);
    for (const ProbeFinding& probe : Found()) {
        EXPECT_EQ(probe.port, other);
    }
}

TEST_F(PacketWatcherTest, AFloodOfSynsIsFoldedAndCountedExactly) {
    constexpr int sent = 3000;
    for (int i = 0; i < sent; ++i) {
        ASSERT_TRUE(Probe(static_cast<std::uint16_t>(34000 + i), syn));
    }
    // Every probe ends by reset or, if a reset was lost, by the handshake timeout.
    ASSERT_TRUE(WaitFor([&] { return FoundCount() >= sent; }, 15s)) << FoundCount();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(FoundCount(), sent);
    EXPECT_LT(Found().size(), 20u) << "a flood is folded into few findings";
}

}  // namespace
