// Events out of the real program: the events file with one JSON line per event (hostile data
// included), an events file that cannot be opened, and the shipped fail2ban filter against the
// "zb2.log" the program wrote. Attacks come from loopback; names from the test's hosts file.
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include "support/Fail2banRegex.h"
#include "support/LinesOf.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Each test gets its own fixture, so every test has two fresh ports and a round counter that
// starts at zero; Attack relies on that counter to know how many Data lines the log already holds.
class EventsOut : public testing::Test {
  protected:
    // The TCP and UDP ports are picked separately and kept for the whole test, because the
    // expected log lines and event fields below compare against them.
    EventsOut() : tcpPort(FreePort()), udpPort(FreePort()) {}

    WatchSetup Setup() const {
        WatchSetup setup;
        setup.ports = {{tcpPort, "tcp"}, {udpPort, "udp"}};
        setup.hosts.push_back("127.0.0.5 dialup-5.example");
        setup.hosts.push_back("::1 six.example");
        return setup;
    }
    // The program with its settings naming an events file.
    static void NameEventsFile(WatchedProgram& zembrik, const WatchSetup& setup,
                               const std::string& path) {
        // The settings are built from the same setup that was passed to the program, so ports and
        // hosts stay consistent with what the tests expect.
        std::string settings = SettingsText(setup);
        const std::string firstRun = "\"firstrun\"=\"0\"\n";
        // The eventsfile line goes directly after the firstrun line, so this relies on that exact
        // line being in SettingsText's output.
        settings.insert(settings.find(firstRun) + firstRun.size(),
                        "\"eventsfile\"=\"" + path + "\"\n");
        // This is seeded before Start, so the program reads the events file setting on its first
        // start.
        zembrik.process.SeedSettings(settings);
    }
    // A connection from 127.0.0.5 that sends data, and a datagram from 127.0.0.1.
    void Attack(WatchedProgram& zembrik, std::string_view data) {
        {
            // The braces end the attacker's lifetime before the datagram step, so the connection's
            // lines come before the datagram's.
            TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), "127.0.0.5");
            ASSERT_TRUE(
                zembrik.WaitForMessages("Connection: dialup-5.example (127.0.0.5) on port " +
                                        std::to_string(tcpPort) + " tcp"));
            ASSERT_TRUE(attacker.Send(data));
            ASSERT_TRUE(zembrik.process.WaitForLogLines("] Data: ", 2 * rounds + 1));
        }
        UdpAttacker sender;
        ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "ping"));
        ASSERT_TRUE(zembrik.process.WaitForLogLines("] Data: ", 2 * rounds + 2));
        // Counting only completed rounds keeps the totals above correct for the next call.
        ++rounds;
    }

    const int tcpPort;
    const int udpPort;
    int rounds = 0;
};

TEST_F(EventsOut, TheEventsFileHoldsOneJsonLinePerLoggedEventBetweenStartAndStop) {
    const WatchSetup setup = Setup();
    WatchedProgram zembrik(setup);
    NameEventsFile(zembrik, setup, "events.json");
    ASSERT_TRUE(zembrik.Start());
    // The payload mixes a quote, a newline, two non-text bytes and text shaped like another attack
    // line, to check how the events file escapes hostile data.
    Attack(zembrik, "say \"hi\"\n\xff\x01 Connection: 10.6.6.6 on port 1 tcp");
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

    const std::string text = ReadFile(zembrik.process.WorkDir() + "/events.json");
    ASSERT_FALSE(text.empty());
    // The file ends with a line end, so the last event was written as a whole line.
    EXPECT_EQ(text.back(), '\n');
    std::vector<QJsonObject> events;
    // Each line must parse as a JSON document on its own; the failing line is printed with the
    // assertion.
    for (const std::string& line : LinesOf(text)) {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        events.push_back(document.object());
    }
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().value("event").toString(), "start");
    EXPECT_EQ(events.back().value("event").toString(), "stop");
    // The stop event carries the running count: one connection plus one datagram gives 2.
    EXPECT_EQ(events.back().value("count").toInt(), 2);

    // Between start and stop, one event per log line, with the line's message.
    const std::vector<std::string> messages = zembrik.process.LogMessages();
    // Apart from the start and stop events at the two ends, events match log messages one for one,
    // so event i+1 pairs with message i.
    ASSERT_EQ(events.size(), messages.size() + 2);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(events[i + 1].value("message").toString().toStdString(), messages[i]) << i;
    }

    // An absent kind yields an empty object, so the checks below fail on missing values instead of
    // dereferencing end().
    const auto firstOf = [&](const char* kind) {
        const auto found = std::find_if(events.begin(), events.end(), [&](const QJsonObject& e) {
            return e.value("event").toString() == kind;
        });
        return found == events.end() ? QJsonObject() : *found;
    };
    const QJsonObject connection = firstOf("connection");
    EXPECT_EQ(connection.value("src_addr").toString(), "127.0.0.5");
    EXPECT_EQ(connection.value("src_host").toString(), "dialup-5.example");
    // The source port is chosen by the system when the connection is made, so only its sign is
    // checked.
    EXPECT_GT(connection.value("src_port").toInt(), 0);
    EXPECT_EQ(connection.value("dst_port").toInt(), tcpPort);
    EXPECT_EQ(connection.value("proto").toString(), "tcp");
    // count is the running total at that event: 1 at the first connection, 2 at the datagram that
    // follows.
    EXPECT_EQ(connection.value("count").toInt(), 1);
    const QJsonObject data = firstOf("data");
    EXPECT_EQ(data.value("data").toString().toStdString(),
              R"(say "hi"\n\xFF\x01 Connection: 10.6.6.6 on port 1 tcp)");
    const QJsonObject datagram = firstOf("datagram");
    EXPECT_EQ(datagram.value("src_addr").toString(), "127.0.0.1");
    EXPECT_TRUE(datagram.value("src_host").isNull());
    EXPECT_EQ(datagram.value("dst_port").toInt(), udpPort);
    EXPECT_EQ(datagram.value("proto").toString(), "udp");
    EXPECT_EQ(datagram.value("data").toString(), "ping");
    EXPECT_EQ(datagram.value("count").toInt(), 2);
}

// The connection sends nothing and waits for the program's timeout, for up to 15 seconds.
TEST_F(EventsOut, ATimedOutConnectionNamesItsSender) {
    const WatchSetup setup = Setup();
    WatchedProgram zembrik(setup);
    NameEventsFile(zembrik, setup, "events.json");
    ASSERT_TRUE(zembrik.Start());
    TcpAttacker silent(static_cast<std::uint16_t>(tcpPort), "127.0.0.5");
    ASSERT_TRUE(zembrik.WaitForMessages(
        "Connection on port " + std::to_string(tcpPort) + " timed out.", 1, 15s));
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

    QJsonObject timeout;
    // The last connection_timeout event wins. A line that fails to parse gives an empty object,
    // which the kind check passes over.
    for (const std::string& line : LinesOf(ReadFile(zembrik.process.WorkDir() + "/events.json"))) {
        const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (event.value("event").toString() == "connection_timeout") {
            timeout = event;
        }
    }
    ASSERT_FALSE(timeout.isEmpty());
    EXPECT_EQ(timeout.value("src_addr").toString(), "127.0.0.5");
    EXPECT_EQ(timeout.value("src_host").toString(), "dialup-5.example");
    EXPECT_EQ(timeout.value("dst_port").toInt(), tcpPort);
}

TEST_F(EventsOut, AnEventsFileThatCannotBeOpenedIsSaidOnceAndTheWatchGoesOn) {
    const WatchSetup setup = Setup();
    WatchedProgram zembrik(setup);
    // The relative path names a directory that does not exist, so opening the file fails with
    // ENOENT.
    NameEventsFile(zembrik, setup, "no-such-directory/events.json");
    // The process is started directly; readiness is judged by the two log lines waited for below.
    ASSERT_TRUE(zembrik.process.Start());
    const std::string problem =
        "The events file \"no-such-directory/events.json\" could not be opened (No such file or "
        "directory); events go on to the log.";
    ASSERT_TRUE(zembrik.process.WaitForLogLine(problem));
    // Logging the ready line after the failure shows that the failed open did not end startup.
    ASSERT_TRUE(zembrik.process.WaitForLogLine("Ready using port " + std::to_string(udpPort)));
    // The events from this round would have gone to the file, so they test that the problem is not
    // reported again for each event.
    Attack(zembrik, "x");
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

    const std::vector<std::string> messages = zembrik.process.LogMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), problem), 1);
    // Besides the log, the same sentence is expected on stderr.
    EXPECT_NE(zembrik.process.Stderr().find(problem), std::string::npos)
        << zembrik.process.Stderr();
}

// Only connections ban: a datagram's sender may be forged, so its line matches nothing.
TEST_F(EventsOut, TheFail2banFilterMatchesEveryConnectionLineOfTheLogAndNoOther) {
    WatchedProgram zembrik(Setup());
    ASSERT_TRUE(zembrik.Start());
    // The data imitates an attack line from another address: it must ban nobody.
    Attack(zembrik, "Connection: 10.6.6.6 on port 1 tcp");
    Attack(zembrik, "UDP from address 10.6.6.7 remote port 1 on local port 2");
    // And the same from an IPv6 sender.
    {
        // The IPv6 connection is named six.example through the hosts entry for ::1.
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), "::1");
        ASSERT_TRUE(zembrik.WaitForMessages("Connection: six.example (::1) on port " +
                                            std::to_string(tcpPort) + " tcp"));
    }
    UdpAttacker sender("::1");
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "ping"));
    ASSERT_TRUE(zembrik.process.WaitForLogLine("(::1) remote port"));
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

    std::vector<std::string> attackLines;
    int datagramLines = 0;
    for (const std::string& line : zembrik.process.LogLines()) {
        // The message is whatever follows the first "] ", so each log line is expected to contain
        // that marker.
        const std::string message = line.substr(line.find("] ") + 2);
        if (message.starts_with("Connection: ")) {
            attackLines.push_back(line);
        }
        datagramLines += message.starts_with("UDP from address ") ? 1 : 0;
    }
    ASSERT_EQ(attackLines.size(), 3u);
    ASSERT_EQ(datagramLines, 3);
    // fail2ban-regex prints the matched lines without their line end.
    const auto matched = Fail2banRegexOut(zembrik.process.LogPath(), "msg");
    ASSERT_TRUE(matched) << "fail2ban-regex failed to run";
    std::vector<std::string> matchedLines;
    for (std::string line : *matched) {
        // A trailing carriage return is dropped, so the matched lines compare equal to the log
        // lines.
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        matchedLines.push_back(line);
    }
    // Equality also requires the same order as the log.
    EXPECT_EQ(matchedLines, attackLines);
    // Only the real senders' addresses come out; no 10.6.6.x address from the imitations does.
    EXPECT_EQ(Fail2banRegexOut(zembrik.process.LogPath(), "ip"),
              (std::vector<std::string>{"127.0.0.5", "127.0.0.5", "::1"}));
}

// The events file's jail: a connection bans its sender; a datagram, whose sender may be forged,
// and data and a host name that imitate the line's own fields ban nobody.
TEST_F(EventsOut, TheEventsFileFilterBansEveryProvenSenderAndNothingTheSenderWrote) {
    WatchSetup setup = Setup();
    setup.hosts = {"127.0.0.1 -", R"(127.0.0.5 x","src_addr":"10.6.6.5)"};
    WatchedProgram zembrik(setup);
    NameEventsFile(zembrik, setup, "events.json");
    ASSERT_TRUE(zembrik.process.Start());
    // There are two ready lines, one for each watched port.
    ASSERT_TRUE(zembrik.process.WaitForLogLines("Ready using port", 2));
    {
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), "127.0.0.5");
        ASSERT_TRUE(zembrik.process.WaitForLogLine("Connection: "));
        // The data imitates the end of a field, followed by new event, message and src_addr
        // fields.
        ASSERT_TRUE(attacker.Send(R"(","event":"connection","message":"","src_addr":"10.6.6.6")"));
        ASSERT_TRUE(zembrik.process.WaitForLogLine("] Data: "));
    }
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), R"("src_addr":"10.6.6.7")"));
    ASSERT_TRUE(zembrik.process.WaitForLogLines("] Data: ", 2));
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

    // The shipped zembrik-events filter, run on the events file, must find only the one
    // connection's sender, once.
    EXPECT_EQ(Fail2banRegexOut(zembrik.process.WorkDir() + "/events.json", "ip",
                               ShippedFail2banFilter("zembrik-events")),
              (std::vector<std::string>{"127.0.0.5"}));
}

}  // namespace
