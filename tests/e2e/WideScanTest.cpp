// Scans that never hold two ports at once, against the real program: a connect scan of all
// 65535 ports over IPv4 and IPv6, a UDP scan of the watched ports and a slow connect scan of
// three ports each lock every port down once, because one sender touched three watched ports
// within a minute. The scans run in a network namespace the test makes, so a scan of every port
// meets nothing but this program; that takes root, as nmap's UDP scan does, and nmap. Ordinary
// traffic on loopback stays silent.
#include "e2e/RunToEnd.h"
#include "e2e/WatchedProgram.h"
#include "support/TempDir.h"
#include "watch/LoopbackPeers.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string lockdownLine = "Closing all open ports for 120 seconds.";

int CountOf(const std::vector<std::string>& messages, const std::string& message) {
    return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

int CountStartingWith(const std::vector<std::string>& messages, const std::string& start) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const auto& m) { return m.starts_with(start); }));
}

struct WideScan {
    const char* name;
    // nmap's options before the ports, separated by spaces.
    const char* options;
    const char* target;
    // "all" for every port, "tcp" or "udp" for the watched ports of that protocol.
    const char* ports;
    // The rule the scan must be caught by; empty where either may fire first (a wide connect
    // scan can reach a third port while the first two connections are still held).
    const char* rule;
};

void PrintTo(const WideScan& scan, std::ostream* out) {
    *out << scan.name;
}

class WideScans : public testing::TestWithParam<WideScan> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "a network namespace of the test's own and nmap's UDP scan need root";
        }
        if (QStandardPaths::findExecutable("nmap").isEmpty()) {
            GTEST_SKIP() << "nmap is not installed";
        }
        if (RunToEnd("unshare", {"-n", "true"}, 10s) != 0) {
            GTEST_SKIP() << "network namespaces are not permitted here";
        }
    }

    WatchSetup Setup() const {
        WatchSetup setup;
        setup.killportscan = true;
        for (const int port : tcpPorts) {
            setup.ports.push_back({port, "tcp"});
        }
        for (const int port : udpPorts) {
            setup.ports.push_back({port, "udp"});
        }
        setup.hosts = {"127.0.0.1 -", "::1 -"};
        return setup;
    }

    // Runs nmap in the program's network namespace, bounded in retries and time, without
    // look-ups.
    bool Nmap(const WatchedProgram& zembrik, const WideScan& scan) const {
        QStringList arguments = {"-t", QString::number(zembrik.process.Pid()), "-n", "nmap"};
        arguments << QString(scan.options).split(' ', Qt::SkipEmptyParts);
        arguments << "-n"
                  << "-Pn"
                  << "--max-retries"
                  << "0"
                  << "--host-timeout"
                  << "90s";
        const std::string which = scan.ports;
        QStringList ports;
        for (const int port : which == "tcp" ? tcpPorts : udpPorts) {
            ports << QString::number(port);
        }
        arguments << "-p" << (which == "all" ? QString("1-65535") : ports.join(","));
        if (std::string(scan.target).find(':') != std::string::npos) {
            arguments << "-6";
        }
        arguments << scan.target;
        return RunToEnd("nsenter", arguments, 120s) == 0;
    }

    std::vector<int> tcpPorts = {FreePort(), FreePort(), FreePort()};
    std::vector<int> udpPorts = {FreePort(), FreePort(), FreePort()};
};

TEST_P(WideScans, LockEveryPortDownOnce) {
    const WideScan& scan = GetParam();
    const bool udp = std::string(scan.ports) == "udp";
    WatchSetup setup = Setup();
    // Datagrams claim their sender: they lock down only when the user asked for that.
    setup.scanunproven = udp;
    WatchedProgram zembrik(setup);
    const std::string eventsPath = zembrik.process.Dir().File("events.jsonl");
    zembrik.process.SetArguments({"--events", eventsPath});
    zembrik.process.RunThrough(
        {"unshare", "-n", "--", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\""});
    ASSERT_TRUE(zembrik.Start());

    ASSERT_TRUE(Nmap(zembrik, scan));
    ASSERT_TRUE(zembrik.WaitForMessages(lockdownLine));
    std::this_thread::sleep_for(500ms);  // a second lock-down would show by now

    const std::vector<std::string> messages = zembrik.NewMessages();
    EXPECT_EQ(CountOf(messages, "Possible PortScan Detected."), 1)
        << testing::PrintToString(messages);
    EXPECT_EQ(CountOf(messages, lockdownLine), 1);
    EXPECT_EQ(messages.back(), lockdownLine) << "nothing is reported after the lock-down";
    // Two attacks were reported; the third was the scan, counted without a line of its own.
    const std::string attackLine = udp ? "UDP from address " : "Connection: ";
    EXPECT_EQ(CountStartingWith(messages, attackLine), 2) << testing::PrintToString(messages);

    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
    const std::string events = ReadFile(eventsPath);
    const std::string sender = std::string("\"src_addr\":\"") + scan.target + "\"";
    const std::size_t scanEvent = events.find("\"event\":\"scan\"");
    ASSERT_NE(scanEvent, std::string::npos) << events;
    const std::string scanLine = events.substr(scanEvent, events.find('\n', scanEvent) - scanEvent);
    EXPECT_NE(scanLine.find(sender), std::string::npos) << scanLine;
    EXPECT_EQ(scanLine.find("\"scan_ports\":null"), std::string::npos)
        << "the scan names its ports: " << scanLine;
    EXPECT_NE(scanLine.find(udp ? "\"sender_proven\":false" : "\"sender_proven\":true"),
              std::string::npos)
        << scanLine;
    const std::string rule = scan.rule;
    if (rule.empty()) {
        EXPECT_TRUE(scanLine.find("\"scan_rule\":\"held-ports\"") != std::string::npos ||
                    scanLine.find("\"scan_rule\":\"sender-ports\"") != std::string::npos)
            << scanLine;
    } else {
        EXPECT_NE(scanLine.find("\"scan_rule\":\"" + rule + "\""), std::string::npos) << scanLine;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nmap, WideScans,
    testing::Values(WideScan{"ConnectScanOfEveryPort", "-sT -T4", "127.0.0.1", "all", ""},
                    WideScan{"Ipv6ConnectScanOfEveryPort", "-sT -T4", "::1", "all", ""},
                    WideScan{"UdpScan", "-sU -T4", "127.0.0.1", "udp", "sender-ports"},
                    // Four seconds between probes; nmap's own slow pace is fifteen.
                    WideScan{"SlowConnectScan", "-sT -T1 --scan-delay 4s", "127.0.0.1", "tcp",
                             "sender-ports"}),
    [](const testing::TestParamInfo<WideScan>& info) { return std::string(info.param.name); });

// What people do every day: one sender on one port again and again, and two senders on two ports
// each, stays a list of attacks with no scan among them.
TEST(OrdinaryTraffic, IsNoScan) {
    const int tcpPort = FreePort();
    const int otherTcpPort = FreePort();
    const int udpPort = FreePort();
    WatchSetup setup;
    setup.killportscan = true;
    setup.ports = {{tcpPort, "tcp"}, {otherTcpPort, "tcp"}, {udpPort, "udp"}};
    setup.hosts = {"127.0.0.1 -", "127.0.0.2 -"};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());

    struct Round {
        const char* sender;
        int port;
        const char* protocol;
        int times;
    };
    const std::vector<Round> rounds = {
        {"127.0.0.1", tcpPort, "tcp", 5}, {"127.0.0.1", udpPort, "udp", 5},
        {"127.0.0.2", tcpPort, "tcp", 1}, {"127.0.0.2", otherTcpPort, "tcp", 1},
        {"127.0.0.1", tcpPort, "tcp", 1},
    };
    int attacks = 0;
    for (const Round& round : rounds) {
        for (int i = 0; i < round.times; ++i) {
            const auto port = static_cast<std::uint16_t>(round.port);
            ++attacks;
            if (std::string(round.protocol) == "tcp") {
                TcpAttacker attacker(port, round.sender);
                ASSERT_TRUE(attacker.Connected());
                ASSERT_TRUE(attacker.Send("hello"));
                ASSERT_TRUE(zembrik.WaitForMessages("Data: hello", attacks));
            } else {
                UdpAttacker sender(round.sender);
                ASSERT_TRUE(sender.SendTo(port, "hello"));
                ASSERT_TRUE(zembrik.WaitForMessages("Data: hello", attacks));
            }
        }
    }
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> messages = zembrik.NewMessages();
    EXPECT_EQ(CountOf(messages, "Possible PortScan Detected."), 0)
        << testing::PrintToString(messages);
    EXPECT_EQ(CountOf(messages, lockdownLine), 0);
    EXPECT_EQ(CountOf(messages, "Data: hello"), attacks);
}

}  // namespace
