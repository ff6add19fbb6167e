// The shipped fail2ban filter against a log built with the program's own line functions: IPv4
// and IPv6 senders, with and without names, in several time zones. fail2ban-regex must match
// every attack line, take the sender's address from it, and match no other line — above all no
// data line, whose text the sender chose. (A log written by the running program is checked
// end to end in tests/e2e.) The shipped jails must pass fail2ban's own configuration test.
#include "watch/AttackLines.h"
#include "watch/EventLogLine.h"

#include "support/Fail2banRegex.h"
#include "support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr std::time_t someMoment = 1797106564;

struct LogLine {
    std::string message;
    // The address fail2ban must take from the line; empty: the line must not match.
    std::string bannedAddress;
};

// A probe's line; a folded count above 0 gives the line of that many folded probes.
std::string Probe(ProbeKind kind, const std::string& host, const std::string& address,
                  std::int64_t folded = 0, std::uint8_t flags = 0) {
    const ProbeFinding probe{.kind = kind,
                             .address = zembrik::IpAddress::Parse(address).value(),
                             .port = 31337,
                             .count = folded > 0 ? folded : 1,
                             .flags = flags,
                             .folded = folded > 0};
    return ProbeLine(probe, host);
}

const std::vector<LogLine>& Lines() {
    static const std::vector<LogLine> lines = {
        {"Ready using port 31337 tcp", ""},
        {ConnectionLine("", "192.0.2.7", 31337), "192.0.2.7"},
        {ConnectionLine("bad.example", "192.0.2.8", 31337), "192.0.2.8"},
        {ConnectionLine("", "2001:db8::7", 31337), "2001:db8::7"},
        {ConnectionLine("v6.example", "2001:db8:0:1::8", 31337), "2001:db8:0:1::8"},
        {ConnectionLine("", "fe80::1", 31337), "fe80::1"},
        // A reverse zone may give a name that reads like another address: the address counts.
        {ConnectionLine("198.51.100.1", "2001:db8::9", 31337), "2001:db8::9"},
        {DataLine("Connection: 198.51.100.2 on port 31337 tcp"), ""},
        {DataLine("UDP from address 2001:db8::66 remote port 1 on local port 2"), ""},
        {DisconnectLine("v6.example", "2001:db8:0:1::8", 31337), ""},
        {DisconnectLine("", "192.0.2.7", 31337), ""},
        {DatagramLine("", "192.0.2.10", 40000, 12345), "192.0.2.10"},
        {DatagramLine("udp.example", "2001:db8::a", 40001, 12345), "2001:db8::a"},
        {DatagramLine("", "2001:db8::b", 40002, 12345), "2001:db8::b"},
        {RefusedConnectionLine("full.example", "192.0.2.11", 31337), "192.0.2.11"},
        {Probe(ProbeKind::HalfOpen, "", "192.0.2.12"), "192.0.2.12"},
        {Probe(ProbeKind::Fin, "fin.example", "2001:db8::c"), "2001:db8::c"},
        {Probe(ProbeKind::Null, "", "192.0.2.13"), "192.0.2.13"},
        {Probe(ProbeKind::Xmas, "", "192.0.2.14"), "192.0.2.14"},
        {Probe(ProbeKind::Ack, "", "192.0.2.16"), "192.0.2.16"},
        {Probe(ProbeKind::Maimon, "m.example", "2001:db8::e"), "2001:db8::e"},
        {Probe(ProbeKind::Fragmented, "", "192.0.2.17"), "192.0.2.17"},
        {Probe(ProbeKind::OddFlags, "", "192.0.2.18", 0, 0x28), "192.0.2.18"},
        {Probe(ProbeKind::OddFlags, "o.example", "2001:db8::f", 0, 0x68), "2001:db8::f"},
        // Probes folded into one line still ban their sender, whatever their number.
        {Probe(ProbeKind::HalfOpen, "", "192.0.2.15", 2417), "192.0.2.15"},
        {Probe(ProbeKind::Xmas, "x.example", "2001:db8::d", 12), "2001:db8::d"},
        {Probe(ProbeKind::Fin, "", "192.0.2.19", 1), "192.0.2.19"},
        {Probe(ProbeKind::OddFlags, "", "192.0.2.20", 5, 0x20), "192.0.2.20"},
        {DiscardedDatagramsLine(9953, 12345), ""},
        {DataLine("ping"), ""},
        {UndeterminedSenderLine(12345), ""},
        {PortDisabledLine("31337", 60), ""},
        {"Possible PortScan Detected.", ""},
        {"Closing all open ports for 120 seconds.", ""},
        {"Shutdown port 31337 tcp", ""},
    };
    return lines;
}

class Fail2banFilter : public testing::TestWithParam<const char*> {};

TEST_P(Fail2banFilter, MatchesEveryAttackLineWithItsSenderAndNoOtherLine) {
    ScopedEnv tz("TZ", GetParam());
    TempDir dir;
    const std::string logPath = dir.File("zb2.log");
    std::string log;
    std::vector<std::string> attackLines;
    std::vector<std::string> bannedAddresses;
    for (const LogLine& line : Lines()) {
        const std::string text = ComposeLogLine(line.message, someMoment);
        log += text + "\r\n";
        if (!line.bannedAddress.empty()) {
            attackLines.push_back(text);
            bannedAddresses.push_back(line.bannedAddress);
        }
    }
    WriteFile(logPath, log);

    const auto matched = Fail2banRegexOut(logPath, "msg");
    ASSERT_TRUE(matched) << "fail2ban-regex failed to run";
    EXPECT_EQ(*matched, attackLines);
    EXPECT_EQ(Fail2banRegexOut(logPath, "ip"), bannedAddresses);
}

INSTANTIATE_TEST_SUITE_P(Zones, Fail2banFilter, testing::Values("UTC", "CET-1", "IST-5:30", "EST5"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return "Zone" + std::to_string(info.index);
                         });

// fail2ban's configuration as installed, in a directory of the test's own, with the shipped
// filter and jails added and both jails enabled; the output of fail2ban-client with the options.
std::pair<int, std::string> Fail2banClient(const TempDir& dir, const QStringList& options) {
    namespace fs = std::filesystem;
    const fs::path config = dir.File("fail2ban");
    const fs::path contrib = fs::path(ZEMBRIK_SOURCE_DIR) / "contrib" / "fail2ban";
    fs::copy("/etc/fail2ban", config, fs::copy_options::recursive);
    fs::remove_all(config / "jail.d");
    fs::create_directory(config / "jail.d");
    fs::copy(contrib / "filter.d" / "zembrik.conf", config / "filter.d" / "zembrik.conf",
             fs::copy_options::overwrite_existing);
    fs::copy(contrib / "jail.d" / "zembrik.conf", config / "jail.d" / "zembrik.conf");
    WriteFile(dir.File("zb2.log"), "");
    WriteFile(config / "jail.local",
              "[sshd]\nenabled = false\n[zembrik]\nenabled = true\n[zembrik-log]\nenabled = "
              "true\nlogpath = " +
                  dir.File("zb2.log") + "\n");
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("fail2ban-client", QStringList{"-c", QString::fromStdString(config)} + options);
    if (!client.waitForFinished(60000)) {
        client.kill();
        client.waitForFinished(5000);
        return {-1, "fail2ban-client did not finish"};
    }
    return {client.exitCode(), client.readAll().toStdString()};
}

TEST(Fail2banJails, PassFail2bansConfigurationTest) {
    if (!std::filesystem::exists("/etc/fail2ban/jail.conf")) {
        GTEST_SKIP() << "fail2ban is not installed";
    }
    TempDir dir;
    const auto [exitCode, output] = Fail2banClient(dir, {"-t"});
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("OK: configuration test is successful"), std::string::npos) << output;
}

TEST(Fail2banJails, BothJailsBanFromEveryTcpAndUdpPortAfterOneAttack) {
    if (!std::filesystem::exists("/etc/fail2ban/jail.conf")) {
        GTEST_SKIP() << "fail2ban is not installed";
    }
    TempDir dir;
    const auto [exitCode, output] = Fail2banClient(dir, {"-d"});
    ASSERT_EQ(exitCode, 0) << output;
    for (const std::string jail : {"zembrik", "zembrik-log"}) {
        SCOPED_TRACE(jail);
        EXPECT_NE(output.find("['set', '" + jail + "', 'maxretry', 1]"), std::string::npos);
        EXPECT_NE(output.find("['add', '" + jail + "', "), std::string::npos);
        EXPECT_NE(output.find("['multi-set', '" + jail + "', 'addfailregex'"), std::string::npos);
        EXPECT_NE(output.find("['multi-set', '" + jail + "', 'action', "), std::string::npos);
    }
    EXPECT_NE(output.find("['add', 'zembrik', 'systemd']"), std::string::npos);
    EXPECT_EQ(output.find("for proto in $(echo 'tcp'"), std::string::npos)
        << "a jail bans from TCP ports only";
    EXPECT_NE(output.find("for proto in $(echo 'tcp,udp'"), std::string::npos);
}

}  // namespace
