// The real program shutting and reopening its ports: a port disabled after an attack and
// re-enabled by its countdown, a silent connection timed out after 10 seconds, the lock-down
// after two held connections with "Block Port Scanners" on, and the closing sequence on every
// closing signal.
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;

std::string Connection(int port) {
    return "Connection: 127.0.0.1 on port " + std::to_string(port) + " tcp";
}

// Waits (bounded) until the program has closed the connection.
bool ClosedByServer(TcpAttacker& attacker) {
    // The five-second bound makes a server that never closes fail the expectation instead of
    // hanging the test.
    return attacker.WaitForServerClose(5s);
}

TEST(PortControl, AnAttackDisablesThePortUntilItsCountdownReenablesIt) {
    const int port = FreePort();
    WatchSetup setup;
    // The trailing 2 appears as the countdown in the "disabled for 2 seconds" line built below.
    setup.ports = {{port, "tcp", true, 2}};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    const std::string disabled = "Port " + std::to_string(port) + " disabled for 2 seconds.";
    const std::string reenabled = "Port " + std::to_string(port) + " re-enabled.";
    {
        // The inner scope ends this client before the next try, so its connection, data and
        // disconnect lines all come before anything the later clients cause.
        TcpAttacker attacker(static_cast<std::uint16_t>(port));
        ASSERT_TRUE(zembrik.WaitForMessages(Connection(port)));
        ASSERT_TRUE(attacker.Send("x"));
        ASSERT_TRUE(zembrik.WaitForMessages(disabled));
        EXPECT_TRUE(ClosedByServer(attacker)) << "disabling closes the port's connections";
    }
    // A connection made while the port is disabled must be closed by the program, and the exact
    // list at the end shows it adds no line.
    TcpAttacker refused(static_cast<std::uint16_t>(port));
    EXPECT_TRUE(ClosedByServer(refused));
    // Six seconds leaves margin over the two-second countdown for the re-enable line.
    ASSERT_TRUE(zembrik.WaitForMessages(reenabled, 1, 6s));
    TcpAttacker later(static_cast<std::uint16_t>(port));
    // The count of 2 includes the first client's line, so this waits for the later client's
    // connection line.
    ASSERT_TRUE(zembrik.WaitForMessages(Connection(port), 2));
    const std::vector<std::string> messages = zembrik.NewMessages();
    const std::vector<std::string> expectedStart = {
        Connection(port),
        "Data: x",
        "Disconnect: 127.0.0.1 on port " + std::to_string(port) + " tcp",
        disabled,
        reenabled,
        Connection(port)};
    // The size check keeps the six-line slice below inside the vector; lines after the sixth are
    // not compared.
    ASSERT_GE(messages.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 6), expectedStart)
        << "the refused connection leaves no line";
}

TEST(PortControl, ASilentConnectionTimesOutAfterTenSeconds) {
    const int port = FreePort();
    WatchSetup setup;
    setup.ports = {{port, "tcp"}};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    TcpAttacker silent(static_cast<std::uint16_t>(port));
    ASSERT_TRUE(zembrik.WaitForMessages(Connection(port)));
    const auto connected = std::chrono::steady_clock::now();
    const std::string timedOut = "Connection on port " + std::to_string(port) + " timed out.";
    // The 15-second bound leaves room over the 10-second time-out being tested.
    ASSERT_TRUE(zembrik.WaitForMessages(timedOut, 1, 15s));
    // Nine seconds rather than ten allows for the gap between the program logging the connection
    // and this test seeing the line and reading the clock.
    EXPECT_GE(std::chrono::steady_clock::now() - connected, 9s);
    EXPECT_TRUE(ClosedByServer(silent));
    EXPECT_EQ(zembrik.NewMessages(), (std::vector<std::string>{Connection(port), timedOut}));
}

TEST(PortControl, TwoHeldConnectionsAndAThirdLockEveryPortDown) {
    const int first = FreePort();
    const int second = FreePort();
    const int third = FreePort();
    WatchSetup setup;
    setup.killportscan = true;
    setup.ports = {{first, "tcp"}, {second, "tcp"}, {third, "tcp"}};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    TcpAttacker heldFirst(static_cast<std::uint16_t>(first));
    ASSERT_TRUE(zembrik.WaitForMessages(Connection(first)));
    TcpAttacker heldSecond(static_cast<std::uint16_t>(second));
    ASSERT_TRUE(zembrik.WaitForMessages(Connection(second)));
    // This third connection, made while two are still held, starts the lock-down; the expected
    // list shows it gets no connection line of its own.
    TcpAttacker scanner(static_cast<std::uint16_t>(third));
    ASSERT_TRUE(zembrik.WaitForMessages("Closing all open ports for 120 seconds."));
    EXPECT_TRUE(ClosedByServer(heldFirst));
    EXPECT_TRUE(ClosedByServer(heldSecond));
    TcpAttacker refused(static_cast<std::uint16_t>(first));
    EXPECT_TRUE(ClosedByServer(refused));
    // The pause gives any late line time to reach the log, so an extra line fails the exact
    // comparison.
    QThread::msleep(200);
    EXPECT_EQ(zembrik.NewMessages(),
              (std::vector<std::string>{Connection(first), Connection(second),
                                        "Possible PortScan Detected.",
                                        "Closing all open ports for 120 seconds."}));
}

// How a burst client leaves right after its connection is established: with an orderly close
// (FIN) or a reset, as a connect scan does.
enum class Leaving { Close, Reset };

// Connections to the ports, round robin, each closed at once. Many of them have left before the
// program takes them from the listen queue, which is the case a shut port must stay silent for.
void ConnectAndLeave(const std::vector<int>& ports, int count, Leaving leaving) {
    // The modulo cycles through the ports: with three ports and a count of 60, each port gets 20
    // connections.
    for (int i = 0; i < count; ++i) {
        // The client is destroyed at the end of each pass, so it leaves right after connecting.
        TcpAttacker client(static_cast<std::uint16_t>(ports[i % ports.size()]));
        if (leaving == Leaving::Reset) {
            client.Reset();
        }
    }
}

// Parameterized by Leaving, so each test below runs once with orderly closes and once with resets.
class ShutPort : public testing::TestWithParam<Leaving> {};

TEST_P(ShutPort, ADisabledPortReportsNothingOfClientsThatAlreadyLeft) {
    const int port = FreePort();
    WatchSetup setup;
    // The 60-second countdown keeps the port disabled through the whole burst and the pause after
    // it.
    setup.ports = {{port, "tcp", true, 60}};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    const std::string disabled = "Port " + std::to_string(port) + " disabled for 60 seconds.";
    {
        TcpAttacker attacker(static_cast<std::uint16_t>(port));
        ASSERT_TRUE(zembrik.WaitForMessages(Connection(port)));
        ASSERT_TRUE(attacker.Send("x"));
        ASSERT_TRUE(zembrik.WaitForMessages(disabled));
    }
    ConnectAndLeave({port}, 40, GetParam());
    // One second for late lines before the exact check; any line from the 40 clients would make
    // the list longer.
    QThread::msleep(1000);
    EXPECT_EQ(zembrik.NewMessages(),
              (std::vector<std::string>{
                  Connection(port), "Data: x",
                  "Disconnect: 127.0.0.1 on port " + std::to_string(port) + " tcp", disabled}));
}

TEST_P(ShutPort, ALockDownReportsNothingOfTheScanThatGoesOn) {
    const std::vector<int> ports = {FreePort(), FreePort(), FreePort()};
    WatchSetup setup;
    setup.killportscan = true;
    setup.ports = {{ports[0], "tcp"}, {ports[1], "tcp"}, {ports[2], "tcp"}};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    TcpAttacker heldFirst(static_cast<std::uint16_t>(ports[0]));
    ASSERT_TRUE(zembrik.WaitForMessages(Connection(ports[0])));
    TcpAttacker heldSecond(static_cast<std::uint16_t>(ports[1]));
    ASSERT_TRUE(zembrik.WaitForMessages(Connection(ports[1])));
    // The scan carries on over every port, faster than the program takes its connections: the
    // first of them begins the lock-down, the rest find the ports shut.
    ConnectAndLeave(ports, 60, GetParam());
    // Only after this line does the second burst start, so every one of its connections meets
    // ports already shut.
    ASSERT_TRUE(zembrik.WaitForMessages("Closing all open ports for 120 seconds."));
    ConnectAndLeave(ports, 60, GetParam());
    QThread::msleep(1000);
    // The 120 connections of both bursts yield just one scan line and one closing line.
    EXPECT_EQ(zembrik.NewMessages(),
              (std::vector<std::string>{Connection(ports[0]), Connection(ports[1]),
                                        "Possible PortScan Detected.",
                                        "Closing all open ports for 120 seconds."}));
}

INSTANTIATE_TEST_SUITE_P(ClientsLeaving, ShutPort, testing::Values(Leaving::Close, Leaving::Reset));

// The parameter is the closing signal sent, one of those in the instantiation below.
class ClosingSequence : public testing::TestWithParam<int> {};

TEST_P(ClosingSequence, EndsWithTheShutdownLinesAndSavesTheSettings) {
    const int tcpPort = FreePort();
    const int udpPort = FreePort();
    WatchSetup setup;
    setup.killportscan = true;
    setup.ports = {{tcpPort, "tcp"}, {udpPort, "udp"}};
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort));
    ASSERT_TRUE(zembrik.WaitForMessages(Connection(tcpPort)));
    EXPECT_EQ(zembrik.process.StopWithSignal(GetParam()), 0);
    // The shutdown lines follow the port list's order, TCP then UDP, after the only connection
    // line.
    EXPECT_EQ(zembrik.NewMessages(),
              (std::vector<std::string>{Connection(tcpPort),
                                        "Shutdown port " + std::to_string(tcpPort) + " tcp",
                                        "Shutdown port " + std::to_string(udpPort) + " udp"}));
    const std::string saved = zembrik.process.SettingsText();
    // The saved file still holds the scan setting, the port list section and the UDP port's
    // number, so the closing save wrote the running configuration.
    EXPECT_NE(saved.find("\"killportscan\"=\"1\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("[software\\Zembrik 2.0\\DefPortOpts]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"number\"=\"" + std::to_string(udpPort) + "\""), std::string::npos)
        << "the port list stays as it was";
}

INSTANTIATE_TEST_SUITE_P(Signals, ClosingSequence, testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
