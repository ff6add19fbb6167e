// The shipped fail2ban filter against a log built with the program's own line functions: IPv4
// and IPv6 senders, with and without names, in several time zones and in the locales whose
// date formats the log takes. fail2ban-regex must match every connection line, take the
// sender's address from it, and match no other line: no data line, whose text the sender chose,
// and no datagram or probe line, whose sender may be forged. (A log written by the running program
// is checked end to end in tests/e2e.) The shipped jails must pass fail2ban's own configuration
// test, and the journal jail must not take an entry any user can send.
#include "events/EventLogLine.h"
#include "watch/AttackLines.h"

#include "support/Fail2banRegex.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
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
        {DatagramDataLine("UDP from address 192.0.2.66 remote port 1 on local port 2", 2000, 1024),
         ""},
        {DisconnectLine("v6.example", "2001:db8:0:1::8", 31337), ""},
        {DisconnectLine("", "192.0.2.7", 31337), ""},
        {RefusedConnectionLine("full.example", "192.0.2.11", 31337), "192.0.2.11"},
        // Datagrams and probes only claim their sender, which anyone can forge: they ban nobody.
        {DatagramLine("", "192.0.2.10", 40000, 12345), ""},
        {DatagramLine("udp.example", "2001:db8::a", 40001, 12345), ""},
        {DatagramLine("", "2001:db8::b", 40002, 12345), ""},
        {Probe(ProbeKind::HalfOpen, "", "192.0.2.12"), ""},
        {Probe(ProbeKind::Fin, "fin.example", "2001:db8::c"), ""},
        {Probe(ProbeKind::Null, "", "192.0.2.13"), ""},
        {Probe(ProbeKind::Xmas, "", "192.0.2.14"), ""},
        {Probe(ProbeKind::Ack, "", "192.0.2.16"), ""},
        {Probe(ProbeKind::Maimon, "m.example", "2001:db8::e"), ""},
        {Probe(ProbeKind::Fragmented, "", "192.0.2.17"), ""},
        {Probe(ProbeKind::OddFlags, "", "192.0.2.18", 0, 0x28), ""},
        {Probe(ProbeKind::OddFlags, "o.example", "2001:db8::f", 0, 0x68), ""},
        // Folded probes claim their sender as much as single ones.
        {Probe(ProbeKind::HalfOpen, "", "192.0.2.15", 2417), ""},
        {Probe(ProbeKind::Xmas, "x.example", "2001:db8::d", 12), ""},
        {Probe(ProbeKind::Fin, "", "192.0.2.19", 1), ""},
        {Probe(ProbeKind::OddFlags, "", "192.0.2.20", 5, 0x20), ""},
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

// Writes the lines as the log would in the current zone and locale, and has fail2ban-regex
// read them.
void ExpectEveryAttackLineMatchedWithItsSender() {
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

class Fail2banFilter : public testing::TestWithParam<const char*> {};

TEST_P(Fail2banFilter, MatchesEveryAttackLineWithItsSenderAndNoOtherLine) {
    ScopedEnv tz("TZ", GetParam());
    ExpectEveryAttackLineMatchedWithItsSender();
}

INSTANTIATE_TEST_SUITE_P(Zones, Fail2banFilter, testing::Values("UTC", "CET-1", "IST-5:30", "EST5"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return "Zone" + std::to_string(info.index);
                         });

// The date formats differ (13/12/26, 12/13/2026, 13.12.2026, 2026年12月13日, with AM/PM or
// not); each line counts when fail2ban reads it, so none of them can keep a line from matching.
class Fail2banFilterLocale : public testing::TestWithParam<const char*> {};

TEST_P(Fail2banFilterLocale, MatchesEveryAttackLineWrittenInTheLocale) {
    const std::string previous = std::setlocale(LC_TIME, nullptr);
    if (!std::setlocale(LC_TIME, GetParam())) {
        GTEST_SKIP() << "the locale " << GetParam() << " is not generated (scripts/bootstrap does)";
    }
    ScopedEnv tz("TZ", "CET-1");
    ExpectEveryAttackLineMatchedWithItsSender();
    std::setlocale(LC_TIME, previous.c_str());
}

INSTANTIATE_TEST_SUITE_P(Locales, Fail2banFilterLocale,
                         testing::Values("C.UTF-8", "en_US.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8",
                                         "fr_FR.UTF-8", "ja_JP.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// fail2ban's configuration as installed, in a directory of the test's own, with the shipped
// filters and jails added and every jail enabled; the output of fail2ban-client with the
// options.
std::pair<int, std::string> Fail2banClient(const TempDir& dir, const QStringList& options) {
    namespace fs = std::filesystem;
    const fs::path config = dir.File("fail2ban");
    const fs::path contrib = fs::path(ZEMBRIK_SOURCE_DIR) / "contrib" / "fail2ban";
    fs::copy("/etc/fail2ban", config, fs::copy_options::recursive);
    fs::remove_all(config / "jail.d");
    fs::create_directory(config / "jail.d");
    for (const char* filter : {"zembrik.conf", "zembrik-events.conf"}) {
        fs::copy(contrib / "filter.d" / filter, config / "filter.d" / filter,
                 fs::copy_options::overwrite_existing);
    }
    fs::copy(contrib / "jail.d" / "zembrik.conf", config / "jail.d" / "zembrik.conf");
    WriteFile(dir.File("zb2.log"), "");
    WriteFile(dir.File("events.jsonl"), "");
    WriteFile(config / "jail.local",
              "[sshd]\nenabled = false\n[zembrik]\nenabled = true\n[zembrik-log]\nenabled = "
              "true\nlogpath = " +
                  dir.File("zb2.log") + " tail\n[zembrik-events]\nenabled = true\nlogpath = " +
                  dir.File("events.jsonl") + "\n");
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

TEST(Fail2banJails, EveryJailBansFromEveryTcpAndUdpPortAfterOneAttack) {
    if (!std::filesystem::exists("/etc/fail2ban/jail.conf")) {
        GTEST_SKIP() << "fail2ban is not installed";
    }
    TempDir dir;
    const auto [exitCode, output] = Fail2banClient(dir, {"-d"});
    ASSERT_EQ(exitCode, 0) << output;
    for (const std::string jail : {"zembrik", "zembrik-log", "zembrik-events"}) {
        SCOPED_TRACE(jail);
        EXPECT_NE(output.find("['set', '" + jail + "', 'maxretry', 1]"), std::string::npos);
        EXPECT_NE(output.find("['add', '" + jail + "', "), std::string::npos);
        // One regular expression is set, several are multi-set.
        EXPECT_NE(output.find("'" + jail + "', 'addfailregex', "), std::string::npos);
        EXPECT_NE(output.find("['multi-set', '" + jail + "', 'action', "), std::string::npos);
    }
    EXPECT_NE(output.find("['add', 'zembrik', 'systemd']"), std::string::npos);
    EXPECT_NE(output.find("['set', 'zembrik', 'addjournalmatch', '_SYSTEMD_UNIT=zembrik.service']"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("SYSLOG_IDENTIFIER"), std::string::npos) << output;
    EXPECT_EQ(output.find("for proto in $(echo 'tcp'"), std::string::npos)
        << "a jail bans from TCP ports only";
    EXPECT_NE(output.find("for proto in $(echo 'tcp,udp'"), std::string::npos);
}

// Any user can send journal entries that name themselves zembrik and read like an attack; the
// journal jail must not take them. Needs a running journal to send the entry to.
TEST(Fail2banJournalJail, IgnoresAnEntryAUserForgedWithSystemdCat) {
    if (!std::filesystem::exists("/run/systemd/journal/socket")) {
        GTEST_SKIP() << "no systemd journal runs here";
    }
    for (const char* tool : {"systemd-cat", "journalctl", "fail2ban-regex"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    // A forged attack from an address of its own, so the check cannot be fooled by older entries.
    const std::string forgedAddress = "198.51.100." + std::to_string(1 + getpid() % 250);
    const QString line = QString::fromStdString("Connection: " + forgedAddress + " on port 22 tcp");
    QProcess forger;
    // As root, the entry is sent by an unprivileged user, as an attacker on the machine would.
    const QStringList asUser =
        geteuid() == 0
            ? QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"}
            : QStringList{};
    const QStringList command = asUser + QStringList{"systemd-cat", "-t", "zembrik", "echo", line};
    forger.start(command.first(), command.mid(1));
    ASSERT_TRUE(forger.waitForFinished(30000));
    ASSERT_EQ(forger.exitCode(), 0) << forger.readAllStandardError().toStdString();

    // The entry reached the journal: the filter has had its chance to take it.
    bool logged = false;
    for (int attempt = 0; attempt < 50 && !logged; ++attempt) {
        QProcess journal;
        journal.start("journalctl", {"--no-pager", "-o", "cat", "-t", "zembrik", "-n", "50"});
        journal.waitForFinished(10000);
        logged = journal.readAllStandardOutput().contains(line.toUtf8());
        if (!logged) {
            QProcess::execute("sleep", {"0.1"});
        }
    }
    ASSERT_TRUE(logged) << "the forged entry did not reach the journal";

    QProcess tool;
    tool.start("fail2ban-regex",
               {"--out", "ip", "systemd-journal", QString::fromStdString(ShippedFail2banFilter())});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_FALSE(tool.readAllStandardOutput().contains(QByteArray::fromStdString(forgedAddress)));
}

}  // namespace
