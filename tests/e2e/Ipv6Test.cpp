// The real program on IPv6: connections, datagrams and a connect scan from ::1 are logged with
// the canonical address and the name the hosts file gives it, IPv4 peers stay dotted, a port
// taken on IPv6 only is watched on IPv4 with a line that says so, and in a network namespace
// without IPv6 the program says so once and watches IPv4 as before.
#include "e2e/RunToEnd.h"
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <regex>

namespace {

using namespace std::chrono_literals;

std::string Connection(const std::string& sender, int port) {
    return "Connection: " + sender + " on port " + std::to_string(port) + " tcp";
}

// Tells whether ::1 exists by binding a UDP socket to it with port 0, which lets the kernel pick
// any free port, so only the address itself is tested; false if the socket or the bind fails.
bool HasIpv6Loopback() {
    const int ipv6 = socket(AF_INET6, SOCK_DGRAM, 0);
    const LoopbackAddress loopback("::1", 0);
    const bool bound = ipv6 >= 0 && bind(ipv6, loopback.Get(), loopback.length) == 0;
    close(ipv6);
    return bound;
}

// A connect scan of the TCP ports on the address: one connection each, no retries, no look-ups.
int ConnectScan(const std::vector<int>& ports, const std::string& address,
                const QStringList& runner = {}) {
    // Joins the ports with commas for nmap's -p, e.g. {4000, 4001} gives "4000,4001".
    QStringList portList;
    for (int port : ports) {
        portList << QString::number(port);
    }
    // The runner's words come first, so the scan can run inside another command such as nsenter;
    // the first word is taken back out as the program to start.
    QStringList arguments = runner;
    arguments << "nmap";
    // A colon only occurs in an IPv6 literal, so it alone selects nmap's -6.
    if (address.find(':') != std::string::npos) {
        arguments << "-6";
    }
    // -n skips name look-ups, -Pn skips host discovery, -sT makes a full connect per port, and
    // --max-retries 0 keeps it to one connection per port, so each port yields one expected
    // "Connection" line.
    arguments << "-n"
              << "-Pn"
              << "-sT"
              << "--max-retries"
              << "0"
              << "--host-timeout"
              << "20s"
              << "-p" << portList.join(",") << QString::fromStdString(address);
    const QString program = arguments.takeFirst();
    // Callers expect nmap's exit code to be 0.
    return RunToEnd(program, arguments);
}

class Ipv6Program : public testing::Test {
  protected:
    Ipv6Program() : tcpPort(FreePort()), udpPort(FreePort()) {}

    void SetUp() override {
        // Without a bindable ::1 none of these tests can reach the program over IPv6, so each is
        // skipped.
        if (!HasIpv6Loopback()) {
            GTEST_SKIP() << "this machine has no ::1";
        }
    }

    // The hosts entry names only ::1, so IPv6 senders are expected as "six.example (::1)" while
    // IPv4 senders stay bare.
    WatchSetup Setup() const {
        WatchSetup setup;
        setup.ports = {{tcpPort, "tcp"}, {udpPort, "udp"}};
        setup.hosts.push_back("::1 six.example");
        return setup;
    }

    const int tcpPort;
    const int udpPort;
};

TEST_F(Ipv6Program, ConnectionsAndDatagramsFromIpv6AreLoggedWithAddressAndName) {
    WatchedProgram zembrik(Setup());
    ASSERT_TRUE(zembrik.Start());
    {
        // The scope closes the connection before the UDP part starts.
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), "::1");
        ASSERT_TRUE(attacker.Connected());
        ASSERT_TRUE(zembrik.WaitForMessages(Connection("six.example (::1)", tcpPort)));
    }
    UdpAttacker sender("::1");
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "ping6"));
    ASSERT_TRUE(zembrik.WaitForMessages("Data: ping6"));
    // The UDP line carries the sender's own port, so it is checked against the port the sender
    // actually got.
    const std::vector<std::string> messages = zembrik.NewMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "UDP from address six.example (::1) remote port " +
                            std::to_string(sender.LocalPort()) + " on local port " +
                            std::to_string(udpPort)),
              messages.end());
    EXPECT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
}

TEST_F(Ipv6Program, AnIpv4PeerIsStillLoggedDotted) {
    WatchedProgram zembrik(Setup());
    ASSERT_TRUE(zembrik.Start());
    {
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), "127.0.0.6");
        ASSERT_TRUE(zembrik.WaitForMessages(Connection("127.0.0.6", tcpPort)));
    }
    UdpAttacker sender("127.0.0.6");
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "ping4"));
    ASSERT_TRUE(zembrik.WaitForMessages("Data: ping4"));
    // Every log line is checked, so an IPv4 peer that is shown in IPv4-mapped ::ffff: form
    // anywhere fails the test.
    for (const std::string& message : zembrik.process.LogMessages()) {
        EXPECT_EQ(message.find("::ffff"), std::string::npos) << message;
    }
}

TEST_F(Ipv6Program, AConnectScanOverIpv6IsCountedLikeOneOverIpv4) {
    WatchSetup setup = Setup();
    const int secondPort = FreePort();
    setup.ports.push_back({secondPort, "tcp"});
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    // The same scan is run over each family in turn; only the ::1 sender is expected with a name,
    // since the hosts file has none for 127.0.0.1.
    for (const std::string& address : {std::string("127.0.0.1"), std::string("::1")}) {
        ASSERT_EQ(ConnectScan({tcpPort, secondPort}, address), 0) << address;
        const std::string sender = address == "::1" ? "six.example (::1)" : "127.0.0.1";
        for (int port : {tcpPort, secondPort}) {
            EXPECT_TRUE(zembrik.WaitForMessages(Connection(sender, port))) << sender << port;
        }
    }
}

TEST_F(Ipv6Program, APortTakenOnIpv6OnlyIsWatchedOnIpv4AndTheLogSaysWhy) {
    // Holding the port on :: with IPV6_V6ONLY takes it for IPv6 alone, so the program's IPv6 bind
    // fails while IPv4 on the same port stays free.
    const int taker = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(taker, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    const LoopbackAddress any("::", static_cast<std::uint16_t>(tcpPort));
    ASSERT_EQ(bind(taker, any.Get(), any.length), 0);
    ASSERT_EQ(listen(taker, 5), 0);
    WatchedProgram zembrik(Setup());
    ASSERT_TRUE(zembrik.Start());
    ASSERT_TRUE(zembrik.process.WaitForLogLine("is not watched on IPv6"));
    const std::vector<std::string> messages = WithoutBufferNotes(zembrik.process.LogMessages());
    // The expected order is the TCP port ready, then the IPv6 note for that port, then the UDP
    // port ready.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Ready using port " + std::to_string(tcpPort) + " tcp");
    EXPECT_EQ(messages[1], "Port " + std::to_string(tcpPort) +
                               " tcp is not watched on IPv6: Error 10048 (Address already in "
                               "use) Binding Socket");
    EXPECT_EQ(messages[2], "Ready using port " + std::to_string(udpPort) + " udp");
    // Despite the IPv6 failure, a connection over IPv4 must still be logged.
    TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), "127.0.0.1");
    EXPECT_TRUE(zembrik.WaitForMessages(Connection("127.0.0.1", tcpPort)));
    close(taker);
}

// The program in a network namespace of its own whose IPv6 is switched off, with its loopback
// up; the test reaches that loopback by entering the namespace.
TEST_F(Ipv6Program, WithoutIpv6ItSaysSoOnceAndWatchesIpv4) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a network namespace without IPv6 needs root";
    }
    if (RunToEnd("unshare", {"-n", "true"}, 10s) != 0) {
        GTEST_SKIP() << "network namespaces are not permitted here";
    }
    WatchedProgram zembrik(Setup());
    // sh -c makes the words after the script $0 and $@, so exec replaces the shell with them once
    // IPv6 is off and lo is up in the new namespace.
    zembrik.process.RunThrough({"unshare", "-n", "--", "sh", "-c",
                                "sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 && "
                                "ip link set lo up && exec \"$0\" \"$@\""});
    ASSERT_TRUE(zembrik.Start());
    const std::vector<std::string> messages = WithoutBufferNotes(zembrik.process.LogMessages());
    // Exactly three lines: the one IPv6 notice and the two ready lines, with no per-port IPv6
    // line.
    ASSERT_EQ(messages.size(), 3u);
    // The pattern accepts any error number of that form and any reason text without parentheses,
    // so only the shape of the notice is pinned.
    EXPECT_TRUE(std::regex_match(
        messages[0], std::regex(R"(IPv6 is not available \(Error 100\d\d \([^()]+\)\); )"
                                R"(watching IPv4 only\.)")))
        << messages[0];
    EXPECT_EQ(messages[1], "Ready using port " + std::to_string(tcpPort) + " tcp");
    EXPECT_EQ(messages[2], "Ready using port " + std::to_string(udpPort) + " udp");

    const QStringList inNamespace = {"nsenter", "-t", QString::number(zembrik.process.Pid()), "-n"};
    ASSERT_EQ(ConnectScan({tcpPort}, "127.0.0.1", inNamespace), 0);
    EXPECT_TRUE(zembrik.WaitForMessages(Connection("127.0.0.1", tcpPort)));
    // Said once for the whole run, and no port has a line of its own about IPv6.
    EXPECT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
    // The count covers the whole run including the stop, so a second IPv6 line at any time fails
    // it.
    const std::vector<std::string> all = zembrik.process.LogMessages();
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(),
                      [](const std::string& m) { return m.find("IPv6") != std::string::npos; }),
        1);
}

}  // namespace
