// The packet watcher with real packets on loopback: a real listener, raw probes (fragmented,
// behind IPv6 extension headers, malformed), real connections, changing ports. Capturing and raw
// sending need CAP_NET_RAW; without it the tests skip.
#include "sensors/PacketWatcher.h"

#include "sensors/ProbeClassifier.h"

#include "sensors/TcpSegment.h"
#include "support/FreePort.h"
#include "support/RawTcpSender.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace tcpflag;

// FromIpv4 is given the address in network byte order, hence htonl on the host-order constant.
zembrik::IpAddress Loopback() {
    return zembrik::IpAddress::FromIpv4(htonl(INADDR_LOOPBACK));
}

// A plain listening socket on 127.0.0.1 (or ::1) that never accepts: the kernel completes
// handshakes.
class Listener {
  public:
    // If socket fails, fd is -1, bind fails on it and Listening reports false, which SetUp
    // asserts.
    explicit Listener(std::uint16_t port, int family = AF_INET)
        : fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_storage address = LoopbackAddress(family, port);
        const int yes = 1;
        // SO_REUSEADDR lets the bind succeed while earlier connections to a reserved port still
        // sit in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Nothing calls accept; the kernel completes handshakes into a backlog SOMAXCONN deep, so
        // the tests' connections succeed without a server loop.
        listening = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    listen(fd, SOMAXCONN) == 0;
    }
    ~Listener() { close(fd); }
    bool Listening() const { return listening; }

    static sockaddr_storage LoopbackAddress(int family, std::uint16_t port) {
        sockaddr_storage address{};
        if (family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            v6->sin6_addr = in6addr_loopback;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        return address;
    }

  private:
    int fd;
    bool listening = false;
};

// Connects to a loopback port and closes, by FIN after some data or by reset; false when the
// connection failed.
bool ConnectAndClose(std::uint16_t port, bool reset) {
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_storage address = Listener::LoopbackAddress(AF_INET, port);
    // Only AF_INET is used here, so the length is that of sockaddr_in.
    const bool connected =
        connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in)) == 0;
    if (connected && reset) {
        // Linger on with a zero timeout makes close abort the connection with a reset instead of a
        // FIN.
        const linger abort{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else if (connected) {
        // MSG_NOSIGNAL keeps a send to a peer that is already gone from raising SIGPIPE; the
        // result does not matter.
        [[maybe_unused]] const ssize_t sent = send(client, "hello", 5, MSG_NOSIGNAL);
    }
    // Closed whether or not connect succeeded.
    close(client);
    return connected;
}

// Long enough for every handshake left pending to have been reported.
std::chrono::milliseconds ProbeClassifierTimeout() {
    return ProbeClassifier::halfOpenTimeout + 1s;
}

class PacketWatcherTest : public testing::Test {
  protected:
    // Without a raw sender the probes cannot be sent, so the tests skip rather than fail.
    void SetUp() override {
        if (!sender.IsOpen()) {
            GTEST_SKIP() << "needs CAP_NET_RAW to send raw segments: " << sender.Failure();
        }
        ASSERT_NE(port, 0);
        ASSERT_TRUE(listener.Listening());
        // Start returns an empty string on success; only port is watched until a test calls
        // SetPorts.
        const std::string failure = watcher.Start({port});
        ASSERT_EQ(failure, "");
    }

    // found is written by the watcher's callback, so reads take the same lock and return a copy
    // the test may use unlocked.
    std::vector<ProbeFinding> Found() {
        std::lock_guard guard(lock);
        return found;
    }
    // Sums count rather than counting findings, because one folded finding stands for several
    // probes.
    std::int64_t FoundCount() {
        std::lock_guard guard(lock);
        std::int64_t total = 0;
        for (const ProbeFinding& probe : found) {
            total += probe.count;
        }
        return total;
    }
    // Polls done every 10 ms and gives up with false once limit has passed, 5 s by default.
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
    // A target of 0 means the watched port, so port 0 itself cannot be probed through here.
    bool Probe(std::uint16_t sourcePort, std::uint8_t flags, std::uint16_t target = 0) {
        return sender.Send("127.0.0.1", sourcePort, "127.0.0.1", target ? target : port, flags);
    }

    RawTcpSender sender;
    // Must stay declared before listener, whose initialiser reads it; members are built in
    // declaration order.
    std::uint16_t port = ReserveFreePort();
    Listener listener{port};
    std::mutex lock;
    std::vector<ProbeFinding> found;
    // Declared after lock and found, which its callback uses: members are destroyed in reverse
    // order, so both still exist while the watcher is destroyed.
    PacketWatcher watcher{[this](const ProbeFinding& probe) {
        std::lock_guard guard(lock);
        found.push_back(probe);
    }};
};

TEST_F(PacketWatcherTest, SeesHalfOpenFinNullAndXmasProbes) {
    // The raw sender has no socket on these ports, so the local stack answers the listener's
    // SYN-ACK with a reset, which ends the half-open probe without waiting for the timeout.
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
    // Sorting makes the comparison independent of the order in which the four findings arrived.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds,
              (std::vector{ProbeKind::HalfOpen, ProbeKind::Fin, ProbeKind::Null, ProbeKind::Xmas}));
}

TEST_F(PacketWatcherTest, AFullConnectionIsNotAProbe) {
    // Both connections complete their handshake with the listener, so neither may yield a finding.
    ASSERT_TRUE(ConnectAndClose(port, true));  // reset at once, as a connect scan closes
    ASSERT_TRUE(ConnectAndClose(port, false));
    // A probe sent afterwards shows the watcher had seen the connection's segments by then.
    ASSERT_TRUE(Probe(33010, fin));
    ASSERT_TRUE(WaitFor([&] { return !Found().empty(); }));
    // Lets any finding that would still follow arrive before the whole list is compared.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(
        Found(),
        (std::vector{ProbeFinding{
            .kind = ProbeKind::Fin, .address = Loopback(), .port = port, .senderPort = 33010}}));
}

TEST_F(PacketWatcherTest, SeesAckMaimonOddFlagsAndFragmentedProbes) {
    ASSERT_TRUE(Probe(33031, ack));
    ASSERT_TRUE(Probe(33032, fin | ack));
    ASSERT_TRUE(Probe(33033, urg | psh));
    ASSERT_TRUE(sender.SendFragmented({.source = "127.0.0.1",
                                       .sourcePort = 33034,
                                       .destination = "127.0.0.1",
                                       .port = port,
                                       .flags = syn}));
    ASSERT_TRUE(WaitFor([&] { return Found().size() >= 4; }));
    std::this_thread::sleep_for(200ms);
    std::vector<ProbeFinding> found = Found();
    // Sorted by kind alone; each kind occurs once here, so the order is fixed.
    std::sort(found.begin(), found.end(),
              [](const ProbeFinding& a, const ProbeFinding& b) { return a.kind < b.kind; });
    const auto probe = [&](ProbeKind kind, std::uint16_t senderPort, std::uint8_t flags = 0) {
        return ProbeFinding{.kind = kind,
                            .address = Loopback(),
                            .port = port,
                            .senderPort = senderPort,
                            .flags = flags};
    };
    // The fragmented SYN is reassembled and answered, but no whole SYN was seen: one probe.
    EXPECT_EQ(found, (std::vector{probe(ProbeKind::Ack, 33031), probe(ProbeKind::Maimon, 33032),
                                  probe(ProbeKind::OddFlags, 33033, urg | psh),
                                  probe(ProbeKind::Fragmented, 33034)}));
}

TEST_F(PacketWatcherTest, SeesIpv6ProbesBehindExtensionHeaders) {
    // Binds the same port number on ::1, so the kernel completes the IPv6 handshakes too.
    Listener ipv6Listener(port, AF_INET6);
    if (!ipv6Listener.Listening()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    // Each entry is an extension-header chain and the TCP flags: three SYNs and one FIN, from
    // sender ports 33040 to 33043.
    const std::vector<std::pair<std::vector<std::uint8_t>, std::uint8_t>> probes = {
        {{IPPROTO_HOPOPTS, IPPROTO_ROUTING, IPPROTO_FRAGMENT, IPPROTO_DSTOPTS}, syn},
        {{IPPROTO_DSTOPTS}, syn},
        {{IPPROTO_FRAGMENT}, syn},
        {{IPPROTO_DSTOPTS}, fin},
    };
    std::uint16_t senderPort = 33040;
    for (const auto& [chain, flags] : probes) {
        ASSERT_TRUE(sender.Send({.source = "::1",
                                 .sourcePort = senderPort++,
                                 .destination = "::1",
                                 .port = port,
                                 .flags = flags,
                                 .extensionHeaders = chain}));
    }
    // The three half-open probes of one second are folded: the first, then a sum of 2.
    ASSERT_TRUE(WaitFor([&] { return FoundCount() >= 4; }));
    std::this_thread::sleep_for(200ms);
    std::map<ProbeKind, std::int64_t> counts;
    for (const ProbeFinding& probe : Found()) {
        EXPECT_EQ(probe.address.Text(), "::1");
        counts[probe.kind] += probe.count;
    }
    EXPECT_EQ(counts,
              (std::map<ProbeKind, std::int64_t>{{ProbeKind::HalfOpen, 3}, {ProbeKind::Fin, 1}}));
}

// Data offsets 0 and 3 are below TCP's five-word minimum header and 15 claims a 60-byte one; each
// goes once over IPv4 as a SYN and once over IPv6 behind a destination-options header as a FIN,
// all from sender port 33050.
TEST_F(PacketWatcherTest, SegmentsWithADataOffsetTheSystemDropsAreNoProbes) {
    for (const std::uint8_t dataOffset : {0, 3, 15}) {
        ASSERT_TRUE(sender.Send({.source = "127.0.0.1",
                                 .sourcePort = 33050,
                                 .destination = "127.0.0.1",
                                 .port = port,
                                 .flags = syn,
                                 .dataOffset = dataOffset}));
        ASSERT_TRUE(sender.Send({.source = "::1",
                                 .sourcePort = 33050,
                                 .destination = "::1",
                                 .port = port,
                                 .flags = fin,
                                 .dataOffset = dataOffset,
                                 .extensionHeaders = {IPPROTO_DSTOPTS}}));
    }
    // The well-formed FIN from 33051 is the only finding expected; waiting for it shows the
    // watcher is reading.
    ASSERT_TRUE(Probe(33051, fin));
    ASSERT_TRUE(WaitFor([&] { return !Found().empty(); }));
    // Past the handshake timeout: a malformed SYN taken for a handshake would show by now.
    std::this_thread::sleep_for(ProbeClassifierTimeout());
    // Exactly one finding, from 33051: none of the malformed SYNs or FINs counted.
    ASSERT_EQ(Found().size(), 1u);
    EXPECT_EQ(Found()[0].senderPort, 33051);
}

TEST_F(PacketWatcherTest, ChangingTheWatchedPortsNeverTurnsHandshakesInFlightIntoProbes) {
    // Connections to a port that stays watched and to one that leaves and returns, while the
    // filter changes again and again: a handshake whose end the capture missed must not come
    // out as a half-open probe, nor a late segment as an ACK probe.
    const std::uint16_t other = ReserveFreePort();
    Listener otherListener(other);
    ASSERT_TRUE(otherListener.Listening());
    watcher.SetPorts({port, other});
    std::atomic<bool> connecting{true};
    std::atomic<int> connections{0};
    // Alternates reset and FIN closes, each port on its own rhythm, for up to 400 rounds or until
    // the changes end.
    std::thread clients([&] {
        for (int i = 0; i < 400 && connecting; ++i) {
            connections += ConnectAndClose(port, i % 2 == 0) ? 1 : 0;
            connections += ConnectAndClose(other, i % 3 == 0) ? 1 : 0;
        }
    });
    // 200 changes about 5 ms apart; other is dropped on even changes and added back on odd ones.
    for (int change = 0; change < 200; ++change) {
        watcher.SetPorts(change % 2 == 0 ? std::vector<std::uint16_t>{port}
                                         : std::vector<std::uint16_t>{port, other});
        std::this_thread::sleep_for(5ms);
    }
    connecting = false;
    clients.join();
    // Both ports are watched again, so segments ending handshakes still pending are captured while
    // the wait runs.
    watcher.SetPorts({port, other});
    // Without at least one completed connection the empty result below would prove nothing.
    EXPECT_GT(connections, 0);
    // Past the handshake timeout, any handshake taken for a half-open probe has been reported by
    // now.
    std::this_thread::sleep_for(ProbeClassifierTimeout());
    EXPECT_EQ(Found(), std::vector<ProbeFinding>{});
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
    // The old port, no longer watched, must produce nothing; the NULL probe to other marks that
    // this batch has been read.
    ASSERT_TRUE(Probe(33021, fin, port));
    ASSERT_TRUE(Probe(33022, 0, other));
    ASSERT_TRUE(WaitFor([&] { return Found().size() > seen; }));
    std::this_thread::sleep_for(200ms);
    // Every finding, the repeats from 33020 included, names the new port.
    for (const ProbeFinding& probe : Found()) {
        EXPECT_EQ(probe.port, other);
    }
}

TEST_F(PacketWatcherTest, AFloodOfSynsIsFoldedAndCountedExactly) {
    constexpr int sent = 3000;
    // Sender ports 34000 to 36999, one per SYN, so each is a separate handshake.
    for (int i = 0; i < sent; ++i) {
        ASSERT_TRUE(Probe(static_cast<std::uint16_t>(34000 + i), syn));
    }
    // Every probe ends by reset or, if a reset was lost, by the handshake timeout.
    ASSERT_TRUE(WaitFor([&] { return FoundCount() >= sent; }, 15s)) << FoundCount();
    // Extra time for any over-count to show before the exact total is checked.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(FoundCount(), sent);
    EXPECT_LT(Found().size(), 20u) << "a flood is folded into few findings";
}

}  // namespace
