// Attacks against the real program, started headless with seeded settings and attacked by real
// clients on loopback; zb2.log is read back line by line. The roads of a TCP and a UDP attack,
// ignored senders, hostile data and host names, and port texts that name no port.
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Connection and Disconnect build the expected log messages. The sender is either the bare address
// or "name (address)" when a hosts entry names it.
std::string Connection(const std::string& sender, int port) {
    return "Connection: " + sender + " on port " + std::to_string(port) + " tcp";
}

std::string Disconnect(const std::string& sender, int port) {
    return "Disconnect: " + sender + " on port " + std::to_string(port) + " tcp";
}

class AttackRoads : public testing::Test {
  protected:
    // Each test gets its own TCP and UDP port from FreePort, taken in the order the members are
    // declared.
    AttackRoads() : tcpPort(FreePort()), udpPort(FreePort()) {}

    // A copy is returned, so a test can add hosts or fragments to it before handing it to
    // WatchedProgram.
    WatchSetup Setup() const {
        WatchSetup setup;
        setup.ports = {{tcpPort, "tcp"}, {udpPort, "udp"}};
        return setup;
    }

    const int tcpPort;
    const int udpPort;
};

TEST_F(AttackRoads, OneTcpAttackConnectsSendsAndCloses) {
    WatchSetup setup = Setup();
    setup.hosts.push_back("127.0.0.5 dialup-5");
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    {
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), "127.0.0.5");
        ASSERT_TRUE(zembrik.WaitForMessages(Connection("dialup-5 (127.0.0.5)", tcpPort)));
        ASSERT_TRUE(attacker.Send("hello"));
        ASSERT_TRUE(zembrik.WaitForMessages("Data: hello"));
    }
    // Leaving the block closes the attacker. The count of 2 waits for the second Disconnect line,
    // the one from the peer's close.
    ASSERT_TRUE(zembrik.WaitForMessages(Disconnect("dialup-5 (127.0.0.5)", tcpPort), 2));
    // A SIGTERM stop must end with exit code 0, and it writes the Shutdown lines compared below.
    EXPECT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

    const std::vector<std::string> lines = zembrik.process.LogLines();
    // The whole message sequence is compared in order: both Ready lines in the order of Setup, the
    // attack, then both Shutdown lines.
    EXPECT_EQ(WithoutBufferNotes(zembrik.process.LogMessages()),
              (std::vector<std::string>{"Ready using port " + std::to_string(tcpPort) + " tcp",
                                        "Ready using port " + std::to_string(udpPort) + " udp",
                                        Connection("dialup-5 (127.0.0.5)", tcpPort), "Data: hello",
                                        // Once after the data, once at the peer's close.
                                        Disconnect("dialup-5 (127.0.0.5)", tcpPort),
                                        Disconnect("dialup-5 (127.0.0.5)", tcpPort),
                                        "Shutdown port " + std::to_string(tcpPort) + " tcp",
                                        "Shutdown port " + std::to_string(udpPort) + " udp"}));
    // Every raw log line, not only the parsed messages, must carry a stamp.
    for (const std::string& line : lines) {
        EXPECT_TRUE(HasLogStamp(line)) << line;
    }
}

TEST_F(AttackRoads, OneDatagramIsReportedWithItsSenderAndData) {
    WatchedProgram zembrik(Setup());
    ASSERT_TRUE(zembrik.Start());
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "ping"));
    ASSERT_TRUE(zembrik.WaitForMessages("Data: ping"));
    // The UDP line names the sender's source port, so the expected text reads that port from the
    // sending socket.
    EXPECT_EQ(zembrik.NewMessages(),
              (std::vector<std::string>{"UDP from address 127.0.0.1 remote port " +
                                            std::to_string(sender.LocalPort()) + " on local port " +
                                            std::to_string(udpPort),
                                        "Data: ping"}));
}

TEST_F(AttackRoads, IgnoredSendersLeaveNoLine) {
    WatchSetup setup = Setup();
    setup.fragments = {"127.0.0.7", "trusted"};
    setup.hosts.push_back("127.0.0.8 backup.trusted.example");
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    for (const char* ignored : {"127.0.0.7", "127.0.0.8"}) {
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), ignored);
        ASSERT_TRUE(attacker.Connected());
        ASSERT_TRUE(attacker.Send("let me in"));
        UdpAttacker sender(ignored);
        ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "me too"));
    }
    // A sender that is not ignored comes after them, so their lines would come first.
    TcpAttacker marker(static_cast<std::uint16_t>(tcpPort), "127.0.0.2");
    ASSERT_TRUE(zembrik.WaitForMessages(Connection("127.0.0.2", tcpPort)));
    // The pause leaves time for any late line from the ignored senders to show up before the
    // check.
    QThread::msleep(200);
    EXPECT_EQ(zembrik.NewMessages(), std::vector<std::string>{Connection("127.0.0.2", tcpPort)});
}

// Ranges ignore senders of either family, and a reverse name that imitates an ignored address or
// host gets its sender counted and shown under that name all the same.
TEST_F(AttackRoads, RangesIgnoreAndImitatingNamesDoNot) {
    WatchSetup setup = Setup();
    setup.fragments = {"127.0.0.64/26", "::1/128", "192.168.1.10", "backup.example.org"};
    setup.hosts.push_back("127.0.0.13 192.168.1.10.attacker.example");
    setup.hosts.push_back("127.0.0.14 backup.example.org.attacker.example");
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    for (const char* ignored : {"127.0.0.70", "::1"}) {
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), ignored);
        ASSERT_TRUE(attacker.Connected());
        ASSERT_TRUE(attacker.Send("let me in"));
        UdpAttacker sender(ignored);
        ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "me too"));
    }
    // Each stays connected, so no disconnect line comes between.
    const std::string imitatesAddress =
        Connection("192.168.1.10.attacker.example (127.0.0.13)", tcpPort);
    TcpAttacker first(static_cast<std::uint16_t>(tcpPort), "127.0.0.13");
    ASSERT_TRUE(zembrik.WaitForMessages(imitatesAddress));
    const std::string imitatesHost =
        Connection("backup.example.org.attacker.example (127.0.0.14)", tcpPort);
    TcpAttacker second(static_cast<std::uint16_t>(tcpPort), "127.0.0.14");
    ASSERT_TRUE(zembrik.WaitForMessages(imitatesHost));
    const std::string outOfRange = Connection("127.0.0.130", tcpPort);
    TcpAttacker third(static_cast<std::uint16_t>(tcpPort), "127.0.0.130");
    ASSERT_TRUE(zembrik.WaitForMessages(outOfRange));
    const std::vector<std::string> shown{imitatesAddress, imitatesHost, outOfRange};
    QThread::msleep(200);
    EXPECT_EQ(zembrik.NewMessages(), shown) << "the ignored senders' lines would have come first";
}

// Real reverse zones hold names with underscores: they are shown, and a fragment of one
// ignores its sender.
TEST_F(AttackRoads, HostNamesWithUnderscoresAreShownAndIgnoredByTheirFragments) {
    WatchSetup setup = Setup();
    setup.fragments = {"bad_name"};
    setup.hosts.push_back("127.0.0.11 bad_name.example");
    setup.hosts.push_back("127.0.0.12 good_host.example");
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    {
        TcpAttacker ignored(static_cast<std::uint16_t>(tcpPort), "127.0.0.11");
        ASSERT_TRUE(ignored.Connected());
        ASSERT_TRUE(ignored.Send("let me in"));
        UdpAttacker sender("127.0.0.11");
        ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "me too"));
    }
    // The shown sender comes after the ignored one, so the ignored one's lines would come first.
    TcpAttacker shown(static_cast<std::uint16_t>(tcpPort), "127.0.0.12");
    ASSERT_TRUE(zembrik.WaitForMessages(Connection("good_host.example (127.0.0.12)", tcpPort)));
    QThread::msleep(200);
    EXPECT_EQ(zembrik.NewMessages(),
              std::vector<std::string>{Connection("good_host.example (127.0.0.12)", tcpPort)});
}

TEST_F(AttackRoads, HostileDataAndHostNamesStayOneLineEach) {
    WatchSetup setup = Setup();
    // These names hold an escape byte, a semicolon or a leading dash. The expected lines show such
    // senders by bare address, without the name.
    setup.hosts.push_back("127.0.0.6 evil;rm\x1b[31m");
    setup.hosts.push_back("127.0.0.9 -rf");
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    for (const char* from : {"127.0.0.6", "127.0.0.9"}) {
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), from);
        ASSERT_TRUE(zembrik.WaitForMessages(Connection(from, tcpPort)));
    }
    {
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), "127.0.0.3");
        ASSERT_TRUE(zembrik.WaitForMessages(Connection("127.0.0.3", tcpPort)));
        // The s suffix keeps the NUL inside the string. The expected message shows CR and LF as \r
        // and \n, the escape byte as \x1B and the 0xFF byte as \xFF. It ends before the NUL, so
        // "tail" is not shown.
        ASSERT_TRUE(attacker.Send("one\r\n[01/01/70 00:00:00 GMT] forged\x1b[2J\xff\0tail"s));
        ASSERT_TRUE(zembrik.WaitForMessages(Disconnect("127.0.0.3", tcpPort)));
    }
    UdpAttacker sender("127.0.0.3");
    // The datagram's data is likewise cut at its NUL, giving "Data: a".
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "a\0b"s));
    ASSERT_TRUE(zembrik.WaitForMessages("Data: a"));
    const std::vector<std::string> messages = zembrik.NewMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Data: one\\r\\n[01/01/70 00:00:00 GMT] forged\\x1B[2J\\xFF"),
              messages.end());
    // Every line keeps its stamp, which shows the forged newline started no log line of its own.
    for (const std::string& line : zembrik.process.LogLines()) {
        EXPECT_TRUE(HasLogStamp(line)) << line;
    }
}

TEST_F(AttackRoads, PortTextsThatNameNoPortOpenNothingAndSayWhy) {
    WatchSetup setup;
    const std::string number = std::to_string(tcpPort);
    // Each text fails in a different way: a leading zero, a leading space, letters, a number above
    // 65535, and nothing at all.
    const std::vector<std::string> texts = {"0" + number, " " + number, "abc", "70000", ""};
    WatchedProgram zembrik(setup);
    // The settings text is extended by hand with one Portlist section per text, port0 to port4,
    // plus a valid UDP port as port9.
    std::string settings = SettingsText(setup);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        settings += "\n[software\\Zembrik 2.0\\Portlist\\port" + std::to_string(i) +
                    "]\n\"number\"=\"" + texts[i] + "\"\n\"protocol\"=\"tcp\"\n";
    }
    settings += "\n[software\\Zembrik 2.0\\Portlist\\port9]\n\"number\"=\"" +
                std::to_string(udpPort) + "\"\n\"protocol\"=\"udp\"\n";
    // The seeded text is written before the process starts. Waiting for the UDP Ready line means
    // every refused port has already been logged, as the expected order shows.
    zembrik.process.SeedSettings(settings);
    ASSERT_TRUE(zembrik.process.Start());
    ASSERT_TRUE(zembrik.process.WaitForLogLine("Ready using port " + std::to_string(udpPort)));
    std::vector<std::string> expected;
    // Each refused text gives two lines: the in-use line, then its cause.
    for (const std::string& text : texts) {
        expected.push_back("Port " + text + " is already in use.");
        expected.push_back("Cause: \"" + text +
                           "\" is not a port number from 1 to 65535 written plainly");
    }
    expected.push_back("Ready using port " + std::to_string(udpPort) + " udp");
    EXPECT_EQ(WithoutBufferNotes(zembrik.process.LogMessages()), expected);
    // Nothing listens on the TCP port, so a connection attempt to it fails.
    EXPECT_FALSE(TcpAttacker(static_cast<std::uint16_t>(tcpPort)).Connected());
}

// The number after "bytes in" style lines: "..., 12,345 bytes in 678 reads" gives 12345.
std::uint64_t BytesOf(const std::string& moreData) {
    // Callers pass only lines that start with the More data prefix, which contains " tcp, ", so
    // the search finds it.
    const std::size_t comma = moreData.rfind(" tcp, ");
    std::string digits;
    // Reading stops at the first space after the number, and commas are dropped as separators.
    for (std::size_t at = comma + 6; at < moreData.size() && moreData[at] != ' '; ++at) {
        if (moreData[at] != ',') {
            digits += moreData[at];
        }
    }
    return std::stoull(digits);
}

TEST_F(AttackRoads, OneConnectionSendingWithoutPauseGivesABoundedNumberOfLines) {
    WatchedProgram zembrik(Setup());
    ASSERT_TRUE(zembrik.Start());
    TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort));
    ASSERT_TRUE(zembrik.WaitForMessages(Connection("127.0.0.1", tcpPort)));
    ASSERT_TRUE(attacker.Send("first"));
    ASSERT_TRUE(zembrik.WaitForMessages("Data: first"));
    // The clock starts after the first data line, so the time bound covers only the flood.
    const auto began = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    // Thousands of small segments, then bulk data, for about three seconds in all.
    for (int i = 0; i < 4000; ++i) {
        ASSERT_TRUE(attacker.Send("y"));
        ++sent;
        // The 300 microsecond sleep spreads the 4000 one-byte sends apart, so they go out as
        // separate small segments.
        QThread::usleep(300);
    }
    const std::string bulk(64 * 1024, 'z');
    while (std::chrono::steady_clock::now() - began < 3s) {
        ASSERT_TRUE(attacker.Send(bulk));
        // sent counts every byte after "first": 4000 single bytes, plus 65536 for each bulk send.
        sent += bulk.size();
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began)
            .count();
    // Everything is read before the close, so the last line tells the rest.
    QThread::msleep(1500);
    attacker.Close();
    // Two Disconnect lines are awaited, as in the first test, and the short pause after them lets
    // any trailing line arrive.
    ASSERT_TRUE(zembrik.WaitForMessages(Disconnect("127.0.0.1", tcpPort), 2));
    QThread::msleep(300);
    const std::vector<std::string> messages = zembrik.NewMessages();
    const std::string moreData =
        "More data: 127.0.0.1 on port " + std::to_string(tcpPort) + " tcp, ";
    std::uint64_t told = 0;
    int moreDataLines = 0;
    for (const std::string& message : messages) {
        // rfind with start 0 can only match at the beginning, so this checks whether the message
        // starts with the prefix.
        if (message.rfind(moreData, 0) == 0) {
            ++moreDataLines;
            told += BytesOf(message);
        }
    }
    EXPECT_GE(moreDataLines, 1);
    EXPECT_LE(moreDataLines, seconds + 3) << "at most one line a second, and one at the end";
    // The total told equals sent because "first" is reported as its own Data line and is not part
    // of any More data count.
    EXPECT_EQ(told, sent) << "every byte after the first read is told";
    // The four other messages are the Connection line, "Data: first" and the two Disconnect lines.
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(moreDataLines) + 4);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), Connection("127.0.0.1", tcpPort)), 1)
        << "one connection, one attack";
    EXPECT_EQ(messages.back(), Disconnect("127.0.0.1", tcpPort));
}

}  // namespace
