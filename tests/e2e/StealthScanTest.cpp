// Stealth scans against the real program: nmap's SYN, FIN, NULL, Xmas, ACK, window, Maimon,
// odd-flags, fragmented and connect scans on loopback, raw probes behind IPv6 extension headers
// and with malformed headers, ordinary traffic that must stay silent, a raw SYN flood, ignored
// senders and closed ports, and the start without the right to capture. Capturing needs
// CAP_NET_RAW (root here and in CI); without it the tests skip.
// As root the program runs as an ordinary user without privilege and captures through a copy
// of the capture helper that holds the capability, as on a desktop with the package installed;
// the system service's way, capturing in its own process, has a test of its own.
#include "e2e/CaptureHelperCopy.h"
#include "e2e/WatchedProgram.h"
#include "sensors/TcpSegment.h"
#include "support/ProcessStatus.h"
#include "support/RawTcpSender.h"
#include "watch/LoopbackPeers.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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

// Runs nmap against 127.0.0.1 (or ::1), bounded in retries and time, without look-ups. The
// scan's options are separated by spaces.
bool Nmap(const std::string& scan, const std::vector<int>& ports,
          const std::string& target = "127.0.0.1") {
    std::string portList;
    for (const int port : ports) {
        portList += (portList.empty() ? "" : ",") + std::to_string(port);
    }
    QStringList arguments = QString::fromStdString(scan).split(' ', Qt::SkipEmptyParts);
    arguments << "-n"
              << "-Pn"
              << "-T4"
              << "--max-retries"
              << "0"
              << "-p" << QString::fromStdString(portList);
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

// The probes of a kind ("Half-open", "FIN", ...) the lines stand for: one per line, or the
// folded count a line adds.
int ProbesCounted(const std::vector<std::string>& messages, const std::string& kind) {
    const std::regex folded(", ([0-9,]+) [a-zA-Z-]+ probes? in 1 s$");
    int counted = 0;
    for (const std::string& message : messages) {
        if (!message.starts_with(kind + " scan: ")) {
            continue;
        }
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
                // The capture then installs a filter without that port, and loses what
                // arrives meanwhile.
                std::this_thread::sleep_for(300ms);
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
    const char* lineEnd = "";                       // after "tcp"
};

void PrintTo(const ScanCase& scan, std::ostream* out) {
    *out << "nmap " << scan.option << " " << scan.target;
}

class ScanTypes : public StealthScan, public testing::WithParamInterface<ScanCase> {};

// Probes claim their sender, so they lock down only when the user asked for that.
TEST_P(ScanTypes, WithScanUnprovenAScanOfThreeWatchedPortsIsSeenAndLocksEveryPortDown) {
    WatchSetup setup = Setup({{ports[0], "tcp"}, {ports[1], "tcp"}, {ports[2], "tcp"}});
    setup.killportscan = true;
    setup.scanunproven = true;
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
                              " on port (\\d+) tcp" + GetParam().lineEnd);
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

// A window scan sends the very segments of an ACK scan (it reads the answers differently), so
// it is seen as one.
INSTANTIATE_TEST_SUITE_P(
    Nmap, ScanTypes,
    testing::Values(ScanCase{"-sS", "Half-open scan: "}, ScanCase{"-sF", "FIN scan: "},
                    ScanCase{"-sN", "NULL scan: "}, ScanCase{"-sX", "Xmas scan: "},
                    ScanCase{"-sT", "Connection: "}, ScanCase{"-sA", "ACK scan: "},
                    ScanCase{"-sW", "ACK scan: "}, ScanCase{"-sM", "Maimon scan: "},
                    ScanCase{"--scanflags URGPSH", "Odd-flags scan: ", "127.0.0.1",
                             "127\\.0\\.0\\.1", " \\[URG,PSH\\]"},
                    ScanCase{"-sS -f", "Fragmented scan: "},
                    ScanCase{"-sS", "Half-open scan: ", "::1", "::1"},
                    ScanCase{"-sT", "Connection: ", "::1", "::1"},
                    ScanCase{"-sA", "ACK scan: ", "::1", "::1"}),
    [](const testing::TestParamInfo<ScanCase>& info) {
        std::string name;
        for (const char letter : std::string(info.param.option)) {
            if (std::isalnum(static_cast<unsigned char>(letter))) {
                name += letter;
            }
        }
        return name + (std::string(info.param.target) == "::1" ? "Ipv6" : "");
    });

TEST_F(StealthScan, Ipv6ProbesBehindExtensionHeadersAreSeen) {
    WatchedProgram zembrik(Setup({{ports[0], "tcp"}}));
    ASSERT_TRUE(StartWatching(zembrik));
    const std::vector<std::pair<std::vector<std::uint8_t>, std::uint8_t>> probes = {
        {{IPPROTO_HOPOPTS, IPPROTO_ROUTING, IPPROTO_FRAGMENT, IPPROTO_DSTOPTS}, syn},
        {{IPPROTO_DSTOPTS}, syn},
        {{IPPROTO_FRAGMENT}, syn},
        {{IPPROTO_DSTOPTS}, fin},
    };
    RawTcpSender sender;
    std::uint16_t senderPort = 33500;
    for (const auto& [chain, flags] : probes) {
        ASSERT_TRUE(sender.Send({.source = "::1",
                                 .sourcePort = senderPort++,
                                 .destination = "::1",
                                 .port = static_cast<std::uint16_t>(ports[0]),
                                 .flags = flags,
                                 .extensionHeaders = chain}));
    }
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (ProbesCounted(Messages(zembrik), "Half-open") < 3 &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(1500ms);  // folded remainders pass after their second
    const std::vector<std::string> messages = Messages(zembrik);
    EXPECT_EQ(ProbesCounted(messages, "Half-open"), 3) << testing::PrintToString(messages);
    EXPECT_EQ(ProbesCounted(messages, "FIN"), 1) << testing::PrintToString(messages);
    EXPECT_EQ(messages.front(), ScanLine("Half-open", "::1", ports[0]));
    EXPECT_EQ(Containing(messages, "scan: ").size(), messages.size())
        << testing::PrintToString(messages);
}

TEST_F(StealthScan, SegmentsWithADataOffsetTheSystemDropsAreNotReported) {
    WatchedProgram zembrik(Setup({{ports[0], "tcp"}, {ports[1], "tcp"}}));
    ASSERT_TRUE(StartWatching(zembrik));
    RawTcpSender sender;
    for (const std::uint8_t dataOffset : {0, 3, 15}) {
        ASSERT_TRUE(sender.Send({.source = "127.0.0.1",
                                 .sourcePort = 33600,
                                 .destination = "127.0.0.1",
                                 .port = static_cast<std::uint16_t>(ports[0]),
                                 .flags = syn,
                                 .dataOffset = dataOffset}));
    }
    // The handshake timeout passes: a SYN taken for a pending handshake would be reported.
    std::this_thread::sleep_for(6s);
    ASSERT_TRUE(
        sender.Send("127.0.0.1", 33601, "127.0.0.1", static_cast<std::uint16_t>(ports[1]), fin));
    ASSERT_TRUE(zembrik.WaitForMessages(ScanLine("FIN", "127.0.0.1", ports[1])));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Messages(zembrik),
              (std::vector<std::string>{ScanLine("FIN", "127.0.0.1", ports[1])}));
}

TEST_F(StealthScan, OrdinaryTrafficIsNeverReportedAsAProbe) {
    // Connections as clients make them, over both families, ending every way they end; their
    // late segments (the last ACK, data after our side has closed) come after. Only the
    // connections themselves are attacks.
    WatchedProgram zembrik(Setup({{ports[0], "tcp"}, {ports[1], "tcp"}}));
    ASSERT_TRUE(StartWatching(zembrik));
    const auto port = static_cast<std::uint16_t>(ports[0]);
    int connections = 0;
    struct Life {
        const char* name;
        const char* from;
        bool data;
        bool reset;
    };
    const Life lives[] = {
        {"data, then an orderly close", "127.0.0.1", true, false},
        {"data, then an orderly close over IPv6", "::1", true, false},
        {"a reset right after the handshake", "127.0.0.1", false, true},
        {"data, then a reset", "127.0.0.1", true, true},
        {"data, then a reset over IPv6", "::1", true, true},
        {"an orderly close without data", "::1", false, false},
    };
    for (const Life& life : lives) {
        TcpAttacker client(port, life.from);
        ASSERT_TRUE(client.Connected()) << life.name;
        ++connections;
        ASSERT_TRUE(zembrik.WaitForMessages(
            "Connection: " + std::string(life.from) + " on port " + std::to_string(port) + " tcp",
            static_cast<int>(std::count_if(
                lives, &life + 1,
                [&](const Life& earlier) { return std::string(earlier.from) == life.from; }))))
            << life.name;
        if (life.data) {
            ASSERT_TRUE(client.Send("hello\r\n")) << life.name;
        }
        if (life.reset) {
            client.Reset();
        } else {
            client.Close();
        }
    }
    // Silent until our side times it out (10 s) and closes; then it sends data into the closed
    // connection, which our side resets. (Any attack with data on the port ends the port's
    // hold, so this one comes last, once the others' ends are handled.)
    std::this_thread::sleep_for(1s);
    TcpAttacker outlived(port, "127.0.0.2");
    ASSERT_TRUE(outlived.Connected());
    ++connections;
    ASSERT_TRUE(outlived.WaitForServerClose(15s)) << testing::PrintToString(Messages(zembrik));
    outlived.Send("late");
    outlived.Close();
    // A probe afterwards: once it is reported, the capture has seen everything before it.
    RawTcpSender sender;
    ASSERT_TRUE(
        sender.Send("127.0.0.253", 33700, "127.0.0.1", static_cast<std::uint16_t>(ports[1]), fin));
    ASSERT_TRUE(zembrik.WaitForMessages(ScanLine("FIN", "127.0.0.253", ports[1])));
    std::this_thread::sleep_for(500ms);
    const std::vector<std::string> messages = Messages(zembrik);
    EXPECT_EQ(Containing(messages, " scan: "),
              (std::vector<std::string>{ScanLine("FIN", "127.0.0.253", ports[1])}))
        << testing::PrintToString(messages);
    EXPECT_EQ(static_cast<int>(Containing(messages, "Connection: ").size()), connections)
        << testing::PrintToString(messages);
}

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

// Packets anyone could send in a victim's name (SYN, FIN and NULL segments and datagrams from
// addresses that never sent them), on every watched port round after round, are logged and
// told as unverified but never shut the ports; a real connect scan after them still does, once.
TEST_F(StealthScan, ForgedSendersOnEveryPortNeverLockDownButARealScanDoes) {
    WatchSetup setup = Setup({{ports[0], "tcp"}, {ports[1], "tcp"}, {ports[2], "tcp"}});
    const int udpPort = FreePort();
    setup.ports.push_back({udpPort, "udp"});
    setup.killportscan = true;
    setup.hosts.push_back("127.0.0.77 victim.example");
    WatchedProgram zembrik(setup);
    const std::string eventsPath = zembrik.process.Dir().File("events.jsonl");
    zembrik.process.SetArguments({"--events", eventsPath});
    ASSERT_TRUE(StartWatching(zembrik));
    RawTcpSender sender;
    UdpAttacker forger("127.0.0.77");
    for (int round = 0; round < 3; ++round) {
        std::uint16_t sourcePort = static_cast<std::uint16_t>(34000 + round * 100);
        for (const int port : ports) {
            const auto target = static_cast<std::uint16_t>(port);
            for (const std::uint8_t flags : {syn, fin, std::uint8_t{0}}) {
                ASSERT_TRUE(sender.Send("127.0.0.77", ++sourcePort, "127.0.0.1", target, flags));
                // The same from a made-up sender for every packet.
                const std::string madeUp = "127.0.1." + std::to_string(sourcePort % 250 + 1);
                ASSERT_TRUE(sender.Send(madeUp, sourcePort, "127.0.0.1", target, flags));
            }
        }
        ASSERT_TRUE(forger.SendTo(static_cast<std::uint16_t>(udpPort), "forged"));
        ASSERT_TRUE(zembrik.WaitForMessages("Data: forged", round + 1));
    }
    for (const char* kind : {"Half-open", "FIN", "NULL"}) {
        EXPECT_TRUE(
            zembrik.WaitForMessages(ScanLine(kind, "victim.example (127.0.0.77)", ports[0])))
            << kind;
    }
    // Attacks are told in the order they came, so once a later real connection is logged, a
    // lock-down the forged packets caused would be logged before it.
    { TcpAttacker marker(static_cast<std::uint16_t>(ports[1]), "127.0.0.99"); }
    ASSERT_TRUE(zembrik.WaitForMessages("Connection: 127.0.0.99 on port " +
                                        std::to_string(ports[1]) + " tcp"));
    std::vector<std::string> messages = Messages(zembrik);
    EXPECT_TRUE(Containing(messages, "Possible PortScan Detected.").empty())
        << testing::PrintToString(messages);

    ASSERT_TRUE(Nmap("-sT", ports));
    ASSERT_TRUE(zembrik.WaitForMessages("Closing all open ports for 120 seconds."));
    // Stopping tells every attack still waiting, so a second scan would be logged by then.
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
    messages = Messages(zembrik);
    EXPECT_EQ(Containing(messages, "Possible PortScan Detected.").size(), 1u)
        << testing::PrintToString(messages);

    // Every forged packet's event says its sender is unverified; the scan names the real one.
    std::ifstream events(eventsPath);
    int forged = 0;
    for (std::string line; std::getline(events, line);) {
        const bool claimed = line.find("\"event\":\"probe\"") != std::string::npos ||
                             line.find("\"event\":\"datagram\"") != std::string::npos;
        if (claimed) {
            EXPECT_NE(line.find("\"sender_proven\":false"), std::string::npos) << line;
            ++forged;
        }
        if (line.find("\"event\":\"scan\"") != std::string::npos) {
            EXPECT_NE(line.find("\"src_addr\":\"127.0.0.1\""), std::string::npos) << line;
            EXPECT_NE(line.find("\"sender_proven\":true"), std::string::npos) << line;
        }
    }
    EXPECT_GE(forged, 3 + 3) << "the datagrams and at least the victim's probes";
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

TEST_F(StealthScan, ReloadsUnderConnectionsTurnNoHandshakeIntoAProbe) {
    // Each reload switches one port between TCP and UDP, so the capture's filter changes while
    // connections to both ports are being opened and closed.
    WatchSetup setup = Setup({{ports[0], "tcp"}, {ports[1], "tcp"}});
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(StartWatching(zembrik));
    std::atomic<bool> connecting{true};
    std::thread clients([&] {
        for (int i = 0; i < 2000 && connecting; ++i) {
            TcpAttacker client(static_cast<std::uint16_t>(ports[i % 2]));
            if (i % 3 == 0) {
                client.Reset();
            }
        }
    });
    constexpr int reloads = 20;
    for (int reload = 1; reload <= reloads; ++reload) {
        setup.ports[1].protocol = reload % 2 == 1 ? "udp" : "tcp";
        zembrik.process.SeedSettings(SettingsText(setup));
        kill(static_cast<pid_t>(zembrik.process.Pid()), SIGUSR1);
        ASSERT_TRUE(zembrik.WaitForMessages("Re-reading the settings file.", reload));
        std::this_thread::sleep_for(100ms);
    }
    connecting = false;
    clients.join();
    // Past the handshake timeout, then a probe: once it is reported, anything before it is too.
    std::this_thread::sleep_for(6s);
    RawTcpSender sender;
    ASSERT_TRUE(
        sender.Send("127.0.0.253", 33800, "127.0.0.1", static_cast<std::uint16_t>(ports[0]), fin));
    ASSERT_TRUE(zembrik.WaitForMessages(ScanLine("FIN", "127.0.0.253", ports[0])));
    std::this_thread::sleep_for(300ms);
    const std::vector<std::string> messages = Messages(zembrik);
    EXPECT_EQ(Containing(messages, " scan: "),
              (std::vector<std::string>{ScanLine("FIN", "127.0.0.253", ports[0])}));
    EXPECT_FALSE(Containing(messages, "Connection: ").empty());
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
    auto countedProbes = [&] { return ProbesCounted(Messages(zembrik), "Half-open"); };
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
    EXPECT_GE(Containing(lines, " half-open probe").size(), 1u);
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
