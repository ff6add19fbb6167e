// Floods against the real program that once made it miss attacks: sixteen connections held open
// on a port, a burst of datagrams, and more connections than a low descriptor limit allows.
// Every attack must still be seen, and the program must go on watching.
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

std::string Refused(const std::string& sender, int port) {
    return "Connection: " + sender + " on port " + std::to_string(port) +
           " tcp (connection limit reached, closed)";
}

// Counts the messages since start-up that match the pattern, adding up the number a pattern's
// first group captures when it has one.
int Tally(const WatchedProgram& zembrik, const std::regex& pattern) {
    int total = 0;
    std::smatch match;
    for (const std::string& message : zembrik.NewMessages()) {
        if (std::regex_match(message, match, pattern)) {
            total += match.size() > 1 ? std::stoi(match[1]) : 1;
        }
    }
    return total;
}

// Waits until the tally reaches at least count; false on time-out.
bool WaitForTally(const WatchedProgram& zembrik, const std::vector<std::regex>& patterns, int count,
                  std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int total = 0;
        for (const std::regex& pattern : patterns) {
            total += Tally(zembrik, pattern);
        }
        if (total >= count) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// User and system CPU seconds the process has used so far.
double CpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        ticks += i >= 12 ? std::stod(field) : 0;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The soft and hard limits of open files the process runs with, as /proc shows them.
std::string DescriptorLimits(qint64 pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream fields(line.substr(std::string("Max open files").size()));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return "";
}

TEST(Overload, SixteenConnectionsHeldOpenDoNotBlindAPort) {
    const int port = FreePort();
    WatchSetup setup;
    setup.ports = {{port, "tcp"}};
    setup.hosts.push_back("127.0.0.2 late.example");
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    std::vector<std::unique_ptr<TcpAttacker>> holders;
    for (int i = 0; i < 16; ++i) {
        holders.push_back(std::make_unique<TcpAttacker>(static_cast<std::uint16_t>(port)));
        ASSERT_TRUE(holders.back()->Connected());
        ASSERT_TRUE(holders.back()->Send("x"));  // data ends the hold, so no time-out comes
    }
    ASSERT_TRUE(zembrik.WaitForMessages("Data: x", 16));
    const std::vector<std::string> senders = {"late.example (127.0.0.2)", "127.0.0.3", "127.0.0.4",
                                              "127.0.0.5", "127.0.0.6"};
    for (int i = 0; i < 5; ++i) {
        TcpAttacker late(static_cast<std::uint16_t>(port), "127.0.0." + std::to_string(i + 2));
        ASSERT_TRUE(late.Connected());
        EXPECT_TRUE(zembrik.WaitForMessages(Refused(senders[i], port))) << senders[i];
        EXPECT_TRUE(late.WaitForServerClose()) << senders[i];
    }
    for (const auto& holder : holders) {
        EXPECT_FALSE(holder->ServerClosed()) << "the sixteen stay open";
    }
}

TEST(Overload, EveryDatagramOfABurstIsAccountedFor) {
    const int port = FreePort();
    WatchSetup setup;
    setup.ports = {{port, "udp"}};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    UdpAttacker sender;
    int sent = 0;
    for (int i = 0; i < 10000; ++i) {
        sent += sender.SendTo(static_cast<std::uint16_t>(port), "burst " + std::to_string(i));
    }
    const std::vector<std::regex> accounts = {
        std::regex("UDP from address .*"),
        std::regex(R"(Discarded (\d+) further datagrams? on local port \d+ udp)"),
        std::regex(R"(System dropped (\d+) datagrams? unread on local port \d+ udp)")};
    ASSERT_TRUE(WaitForTally(zembrik, accounts, sent, 30s));
    QThread::msleep(300);  // nothing more may come
    int accounted = 0;
    for (const std::regex& pattern : accounts) {
        accounted += Tally(zembrik, pattern);
    }
    EXPECT_EQ(accounted, sent);
}

TEST(Overload, RunningOutOfDescriptorsNeverStopsTheWatch) {
    WatchSetup setup;
    for (int i = 0; i < 5; ++i) {
        setup.ports.push_back({FreePort(), "tcp"});
    }
    WatchedProgram zembrik(setup);
    // The hard limit too, so that raising the soft one cannot escape it.
    zembrik.process.RunThrough({"prlimit", "--nofile=64:64"});
    ASSERT_TRUE(zembrik.Start());
    std::vector<std::unique_ptr<TcpAttacker>> attackers;
    for (int i = 0; i < 100; ++i) {
        const int port = setup.ports[static_cast<std::size_t>(i) % setup.ports.size()].port;
        attackers.push_back(std::make_unique<TcpAttacker>(static_cast<std::uint16_t>(port)));
        ASSERT_TRUE(attackers.back()->Connected());
        ASSERT_TRUE(attackers.back()->Send("x"));
    }
    // Held or refused, each is reported.
    const std::regex connection(R"(Connection: 127\.0\.0\.1 on port \d+ tcp.*)");
    ASSERT_TRUE(WaitForTally(zembrik, {connection}, 100, 30s)) << Tally(zembrik, connection);
    EXPECT_GT(Tally(zembrik, std::regex(".*connection limit reached, closed.*")), 0);

    const double before = CpuSeconds(zembrik.process.Pid());
    QThread::msleep(1000);
    EXPECT_LT(CpuSeconds(zembrik.process.Pid()) - before, 0.5) << "it must wait, not spin";

    attackers.clear();
    TcpAttacker later(static_cast<std::uint16_t>(setup.ports.front().port), "127.0.0.2");
    EXPECT_TRUE(zembrik.WaitForMessages("Connection: 127.0.0.2 on port " +
                                        std::to_string(setup.ports.front().port) + " tcp"));
    EXPECT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
    EXPECT_EQ(zembrik.process.Stderr().find("GLib-ERROR"), std::string::npos);
}

TEST(Overload, TheSoftDescriptorLimitIsRaisedToTheHardOne) {
    WatchSetup setup;
    setup.ports = {{FreePort(), "tcp"}};
    WatchedProgram zembrik(setup);
    zembrik.process.RunThrough({"prlimit", "--nofile=64:4096"});
    ASSERT_TRUE(zembrik.Start());
    EXPECT_EQ(DescriptorLimits(zembrik.process.Pid()), "4096 4096");
}

}  // namespace
