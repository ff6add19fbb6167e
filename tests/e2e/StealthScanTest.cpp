// Stealth scans against the real program: nmap's SYN, FIN, NULL, Xmas and connect scans on
// loopback, a raw SYN flood, ignored senders and closed ports, and the start without the right
// to capture. Capturing needs CAP_NET_RAW (root here and in CI); without it the tests skip.
// As root the program runs as an ordinary user without privilege and captures through a copy
// of the capture helper that holds the capability, as on a desktop with the package installed;
// the system service's way, capturing in its own process, has a test of its own.
#include "e2e/CaptureHelperCopy.h"
#include "e2e/WatchedProgram.h"
#include "sensors/TcpSegment.h"
#include "support/RawTcpSender.h"
#include "watch/LoopbackPeers.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace tcpflag;

bool CanCapture() {
    return RawTcpSender().IsOpen();
}

bool HasProgram(const char* name) {
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// The inodes of the machine's packet sockets.
std::set<std::string> PacketSocketInodes() {
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/packet");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        std::string last;
        while (fields >> field) {
            last = field;
        }
        inodes.insert(last);
    }
    return inodes;
}

// The process that holds a packet socket: the program or its capture helper.
std::optional<long> PacketSocketHolder(qint64 pid) {
    const std::set<std::string> inodes = PacketSocketInodes();
    for (const long process : ProcessTree(pid)) {
        const std::string fds = "/proc/" + std::to_string(process) + "/fd";
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (target.starts_with("socket:[") &&
                inodes.contains(target.substr(8, target.size() - 9))) {
                return process;
            }
        }
    }
    return std::nullopt;
}

// True once the process or its helper holds a packet socket, that is once its capture runs.
bool WaitForCapture(qint64 pid, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (PacketSocketHolder(pid)) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Runs nmap against 127.0.0.1 (or ::1), bounded in retries and time, without look-ups.
bool Nmap(const std::string& scan, const std::vector<int>& ports,
          const std::string& target = "127.0.0.1") {
    std::string portList;
    for (const int port : ports) {
        portList += (portList.empty() ? "" : ",") + std::to_string(port);
    }
    QStringList arguments = {
        QString::fromStdString(scan),    "-n", "-Pn", "-T4", "--max-retries", "0", "-p",
        QString::fromStdString(portList)};
    if (target.find(':') != std::string::npos) {
        arguments << "-6";
    }
    arguments << QString::fromStdString(target);
    QProcess nmap;
    nmap.start("nmap", arguments);
    if (!nmap.waitForFinished(60000)) {
        nmap.kill();
        nmap.waitForFinished(5000);
        return false;
    }
    return nmap.exitStatus() == QProcess::NormalExit && nmap.exitCode() == 0;
}

std::string ScanLine(const std::string& kind, const std::string& sender, int port) {
    return kind + " scan: " + sender + " on port " + std::to_string(port) + " tcp";
}

std::vector<std::string> Containing(const std::vector<std::string>& messages,
                                    const std::string& text) {
    std::vector<std::string> found;
    std::copy_if(
        messages.begin(), messages.end(), std::back_inserter(found),
        [&](const std::string& message) { return message.find(text) != std::string::npos; });
    return found;
}

class StealthScan : public testing::Test {
  protected:
    void SetUp() override {
        if (!CanCapture()) {
            GTEST_SKIP() << "capturing packets needs CAP_NET_RAW";
        }
        if (!HasProgram("nmap")) {
            GTEST_SKIP() << "nmap is not installed";
        }
    }

    // The watched ports and one more, which only tells when the capture sees probes: its probe
    // disables it at once, so it never holds a slot for the port-scan guard.
    WatchSetup Setup(const std::vector<WatchedPort>& watched) const {
        WatchSetup setup;
        setup.stealthscans = true;
        setup.ports = watched;
        setup.ports.push_back({readyPort, "tcp", true, 60});
        return setup;
    }

    // Starts the program and waits until its capture reports probes: a capture socket exists a
    // moment before its filter is in place, and libpcap discards what arrives in between.
    bool StartWatching(WatchedProgram& zembrik, bool throughHelper = true) {
        if (throughHelper && helper.Usable()) {
            helper.RunUnprivileged(zembrik.process);
        }
        if (!zembrik.Start() || !WaitForCapture(zembrik.process.Pid())) {
            return false;
        }
        RawTcpSender sender;
        const std::string seen = ScanLine("FIN", "127.0.0.254", readyPort);
        for (int attempt = 0; attempt < 40; ++attempt) {
            sender.Send("127.0.0.254", 33000, "127.0.0.1", static_cast<std::uint16_t>(readyPort),
                        fin);
            if (zembrik.WaitForMessages(seen, 1, 250ms)) {
                // Its disable line follows at once.
                if (!zembrik.WaitForMessages("Port " + std::to_string(readyPort) +
                                             " disabled for 60 seconds.")) {
                    return false;
                }
                readyMessages = zembrik.NewMessages().size();
                return true;
            }
        }
        return false;
    }
    // The messages since the capture was seen to run.
    std::vector<std::string> Messages(const WatchedProgram& zembrik) const {
        std::vector<std::string> messages = zembrik.NewMessages();
        messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                readyMessages, messages.size())));
        return messages;
    }

    CaptureHelperCopy helper;
    std::vector<int> ports = {FreePort(), FreePort(), FreePort()};
    const int readyPort = FreePort();
    std::size_t readyMessages = 0;
};

TEST_F(StealthScan, AnOrdinaryUsersProgramHoldsNoPrivilegeAndItsHelperCaptures) {
    if (!helper.Usable()) {
        GTEST_SKIP() << "needs root, setpriv and setcap to install a helper with capabilities";
    }
    WatchedProgram zembrik(Setup({{ports[0], "tcp"}}));
    ASSERT_TRUE(StartWatching(zembrik));
    const auto pid = static_cast<long>(zembrik.process.Pid());
    const std::optional<long> capturing = PacketSocketHolder(pid);
    ASSERT_TRUE(capturing);
    EXPECT_NE(*capturing, pid) << "the capture runs in the helper";
    for (const long process : {pid, *capturing}) {
        for (const char* set : {"CapPrm", "CapEff", "CapAmb"}) {
            EXPECT_EQ(ProcessStatusField(process, set), "0000000000000000") << process << set;
        }
    }
    RawTcpSender sender;
    ASSERT_TRUE(
        sender.Send("127.0.0.1", 33600, "127.0.0.1", static_cast<std::uint16_t>(ports[0]), fin));
    ASSERT_TRUE(zembrik.WaitForMessages(ScanLine("FIN", "127.0.0.1", ports[0])));
}

TEST_F(StealthScan, AProgramWithTheCapabilityCapturesInItsOwnProcess) {
    WatchedProgram zembrik(Setup({{ports[0], "tcp"}}));
    ASSERT_TRUE(StartWatching(zembrik, false));
    const auto pid = static_cast<long>(zembrik.process.Pid());
    EXPECT_EQ(PacketSocketHolder(pid), pid);
    RawTcpSender sender;
    ASSERT_TRUE(
        sender.Send("127.0.0.1", 33601, "127.0.0.1", static_cast<std::uint16_t>(ports[0]), 0));
    ASSERT_TRUE(zembrik.WaitForMessages(ScanLine("NULL", "127.0.0.1", ports[0])));
}

struct ScanCase {
    const char* option;
    const char* lineStart;  // of each attack line
    const char* target = "127.0.0.1";
    const char* senderPattern = "127\\.0\\.0\\.1";  // the sender as each attack line shows it
};

void PrintTo(const ScanCase& scan, std::ostream* out) {
    *out << "nmap " << scan.option << " " << scan.target;
}

class ScanTypes : public StealthScan, public testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTypes, AScanOfThreeWatchedPortsIsSeenAndLocksEveryPortDown) {
    WatchSetup setup = Setup({{ports[0], "tcp"}, {ports[1], "tcp"}, {ports[2], "tcp"}});
    setup.killportscan = true;
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(StartWatching(zembrik));
    ASSERT_TRUE(Nmap(GetParam().option, ports, GetParam().target));
    ASSERT_TRUE(zembrik.WaitForMessages("Closing all open ports for 120 seconds."));
    std::this_thread::sleep_for(500ms);  // anything reported late would show now

    // Two ports hold an attack each; the third attack is the scan (as for connections).
    const std::vector<std::string> messages = Messages(zembrik);
    ASSERT_EQ(messages.size(), 4u) << testing::PrintToString(messages);
    std::set<int> attacked;
    for (int i = 0; i < 2; ++i) {
        const std::regex form(std::string(GetParam().lineStart) + GetParam().senderPattern +
                              " on port (\\d+) tcp");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(messages[i], match, form)) << messages[i];
        attacked.insert(std::stoi(match[1]));
    }
    EXPECT_EQ(attacked.size(), 2u);
    for (const int port : attacked) {
        EXPECT_NE(std::find(ports.begin(), ports.end(), port), ports.end()) << port;
    }
    EXPECT_EQ(messages[2], "Possible PortScan Detected.");
    EXPECT_EQ(messages[3], "Closing all open ports for 120 seconds.");
}

INSTANTIATE_TEST_SUITE_P(
    Nmap, ScanTypes,
    testing::Values(ScanCase{"-sS", "Half-open scan: "}, ScanCase{"-sF", "FIN scan: "},
                    ScanCase{"-sN", "NULL scan: "}, ScanCase{"-sX", "Xmas scan: "},
                    ScanCase{"-sT", "Connection: "},
                    ScanCase{"-sS", "Half-open scan: ", "::1", "::1"},
                    ScanCase{"-sT", "Connection: ", "::1", "::1"}),
    [](const testing::TestParamInfo<ScanCase>& info) {
        const std::string family = std::string(info.param.target) == "::1" ? "Ipv6" : "";
        return std::string(info.param.option).substr(1) + family;
    });

TEST_F(StealthScan, AFullConnectIsCountedOnceByItsListenerAlone) {
    WatchedProgram zembrik(Setup({{ports[0], "tcp"}}));
    ASSERT_TRUE(StartWatching(zembrik));
    ASSERT_TRUE(Nmap("-sT", {ports[0]}));
    ASSERT_TRUE(zembrik.WaitForMessages("Connection: 127.0.0.1 on port " +
                                        std::to_string(ports[0]) + " tcp"));
    // A probe after it shows that the capture had seen the connection by then.
    RawTcpSender sender;
    ASSERT_TRUE(
        sender.Send("127.0.0.1", 33100, "127.0.0.1", static_cast<std::uint16_t>(ports[0]), fin));
    ASSERT_TRUE(zembrik.WaitForMessages(ScanLine("FIN", "127.0.0.1", ports[0])));
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> messages = Messages(zembrik);
    EXPECT_EQ(Containing(messages, "Connection:").size(), 1u) << testing::PrintToString(messages);
    EXPECT_TRUE(Containing(messages, "Half-open").empty()) << testing::PrintToString(messages);
}

TEST_F(StealthScan, AnIgnoredSendersProbesProduceNothing) {
    WatchSetup setup = Setup({{ports[0], "tcp"}, {ports[1], "tcp"}, {ports[2], "tcp"}});
    setup.killportscan = true;
    setup.fragments = {"127.0.0.1"};
    setup.hosts.push_back("127.0.0.9 -");
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(StartWatching(zembrik));
    ASSERT_TRUE(Nmap("-sS", ports));
    ASSERT_TRUE(Nmap("-sX", ports));
    RawTcpSender sender;
    ASSERT_TRUE(
        sender.Send("127.0.0.9", 33200, "127.0.0.1", static_cast<std::uint16_t>(ports[0]), fin));
    ASSERT_TRUE(zembrik.WaitForMessages(ScanLine("FIN", "127.0.0.9", ports[0])));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Messages(zembrik),
              (std::vector<std::string>{ScanLine("FIN", "127.0.0.9", ports[0])}));
}

TEST_F(StealthScan, AClosedPortsProbesProduceNothing) {
    WatchedProgram zembrik(Setup({{ports[0], "tcp", true, 60}, {ports[1], "tcp"}}));
    ASSERT_TRUE(StartWatching(zembrik));
    {
        TcpAttacker attacker(static_cast<std::uint16_t>(ports[0]));
        ASSERT_TRUE(zembrik.WaitForMessages("Connection: 127.0.0.1 on port " +
                                            std::to_string(ports[0]) + " tcp"));
    }
    ASSERT_TRUE(
        zembrik.WaitForMessages("Port " + std::to_string(ports[0]) + " disabled for 60 seconds."));
    const std::size_t before = Messages(zembrik).size();
    RawTcpSender sender;
    ASSERT_TRUE(
        sender.Send("127.0.0.1", 33300, "127.0.0.1", static_cast<std::uint16_t>(ports[0]), fin));
    ASSERT_TRUE(
        sender.Send("127.0.0.1", 33301, "127.0.0.1", static_cast<std::uint16_t>(ports[0]), syn));
    ASSERT_TRUE(
        sender.Send("127.0.0.1", 33302, "127.0.0.1", static_cast<std::uint16_t>(ports[1]), 0));
    ASSERT_TRUE(zembrik.WaitForMessages(ScanLine("NULL", "127.0.0.1", ports[1])));
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> messages = Messages(zembrik);
    EXPECT_EQ(std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(before),
                                       messages.end()),
              (std::vector<std::string>{ScanLine("NULL", "127.0.0.1", ports[1])}));
}

TEST_F(StealthScan, ASynFloodIsFoldedIntoFewLinesWithTheExactCount) {
    WatchedProgram zembrik(Setup({{ports[0], "tcp"}}));
    ASSERT_TRUE(StartWatching(zembrik));
    constexpr int sent = 10000;
    RawTcpSender sender;
    for (int i = 0; i < sent; ++i) {
        ASSERT_TRUE(sender.Send("127.0.0.1", static_cast<std::uint16_t>(20000 + i), "127.0.0.1",
                                static_cast<std::uint16_t>(ports[0]), syn));
    }
    const std::regex folded(", ([0-9,]+) half-open probes in 1 s$");
    auto countedProbes = [&] {
        int counted = 0;
        for (const std::string& message : Containing(Messages(zembrik), "Half-open scan:")) {
            std::smatch match;
            if (std::regex_search(message, match, folded)) {
                std::string digits = match[1];
                std::erase(digits, ',');
                counted += std::stoi(digits);
            } else {
                ++counted;
            }
        }
        return counted;
    };
    // Every probe ends by the reset or, failing that, after the handshake timeout.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (countedProbes() < sent && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(countedProbes(), sent) << testing::PrintToString(Messages(zembrik));
    const std::vector<std::string> lines = Containing(Messages(zembrik), "Half-open scan:");
    EXPECT_EQ(lines.front(), ScanLine("Half-open", "127.0.0.1", ports[0]));
    EXPECT_LT(lines.size(), 40u) << "the flood is folded";
    EXPECT_GE(Containing(lines, " half-open probes in 1 s").size(), 1u);
}

TEST(StealthScanStart, WithoutCapNetRawTheProgramRunsAndSaysSoOnce) {
    if (!HasProgram("capsh") || geteuid() != 0) {
        GTEST_SKIP() << "needs root and capsh to drop CAP_NET_RAW";
    }
    const int port = FreePort();
    WatchSetup setup;
    setup.stealthscans = true;
    setup.ports = {{port, "tcp"}};
    WatchedProgram zembrik(setup);
    zembrik.process.RunThrough({"capsh", "--drop=cap_net_raw", "--", "-c", "exec \"$0\""});
    ASSERT_TRUE(zembrik.Start());
    ASSERT_TRUE(zembrik.process.WaitForLogLine("Stealth scan detection is off: "));
    // Connections are watched as before.
    {
        TcpAttacker attacker(static_cast<std::uint16_t>(port));
        ASSERT_TRUE(zembrik.WaitForMessages("Connection: 127.0.0.1 on port " +
                                            std::to_string(port) + " tcp"));
    }
    const std::vector<std::string> off =
        Containing(zembrik.process.LogMessages(), "Stealth scan detection is off: ");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_NE(off[0].find("CAP_NET_RAW"), std::string::npos) << off[0];
}

TEST_F(StealthScan, WithTheSettingOffNothingIsCaptured) {
    WatchSetup setup;
    setup.stealthscans = false;
    setup.ports = {{ports[0], "tcp"}};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    RawTcpSender sender;
    ASSERT_TRUE(
        sender.Send("127.0.0.1", 33400, "127.0.0.1", static_cast<std::uint16_t>(ports[0]), fin));
    // A connection afterwards: its line shows the probe had its chance to be reported first.
    {
        TcpAttacker attacker(static_cast<std::uint16_t>(ports[0]));
        ASSERT_TRUE(zembrik.WaitForMessages("Connection: 127.0.0.1 on port " +
                                            std::to_string(ports[0]) + " tcp"));
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Containing(zembrik.process.LogMessages(), "scan").empty());
    EXPECT_FALSE(WaitForCapture(zembrik.process.Pid(), 200ms));
}

}  // namespace
