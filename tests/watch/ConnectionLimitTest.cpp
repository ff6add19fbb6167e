// The connection limit of a watched TCP port. Sixteen connections are held open; one beyond
// them is closed at once, but it is an attack all the same: counted, logged, answered and
// judged by the scan guard, so that nobody can blind a port by holding sixteen connections.
// A disabled port refuses in silence.
#include "watch/WatchFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int connectionLimit = 16;

class ConnectionLimitTest : public WatchFixture {
  protected:
    ConnectionLimitTest() {
        Assign(0, "tcp");
        OpenPorts();
    }
    std::string Port() { return PortText(0); }
    std::string Refused(const std::string& sender) {
        return "Connection: " + sender + " on port " + Port() +
               " tcp (connection limit reached, closed)";
    }
    // Fills the port's connection limit; with data, each connection sends a byte, which ends
    // its hold, so the time-out never closes them.
    void FillTheLimit(bool withData) {
        for (int i = 0; i < connectionLimit; ++i) {
            holders.push_back(std::make_unique<TcpAttacker>(PortOf(0)));
            ASSERT_TRUE(holders.back()->Connected());
            ASSERT_TRUE(!withData || holders.back()->Send("x"));
        }
        ASSERT_TRUE(PumpUntil([&] { return watch.attackCount == connectionLimit; }));
        ASSERT_TRUE(!withData || PumpUntil([&] { return CountOf("Data: x") == connectionLimit; }));
    }

    std::vector<std::unique_ptr<TcpAttacker>> holders;
};

TEST_F(ConnectionLimitTest, TheSeventeenthConnectionIsClosedButReportedLikeAnyAttack) {
    FillTheLimit(false);
    Slot(0).ddelink = true;
    Slot(0).copyaddress = true;
    Slot(0).holdSecondsLeft = 3;
    resolver->AddHost("127.0.0.2", "late.example");
    view.events.clear();
    TcpAttacker late(PortOf(0), "127.0.0.2");
    ASSERT_TRUE(ServerCloses(late));
    ASSERT_TRUE(WaitForMessage(Refused("late.example (127.0.0.2)")));
    EXPECT_EQ(
        view.events,
        (std::vector<std::string>{
            "count 17", "log " + Refused("late.example (127.0.0.2)"), "last late.example",
            "command /nuke late.example 127.0.0.2 " + Port() + " tcp", "clipboard late.example"}));
    EXPECT_EQ(Slot(0).holdSecondsLeft, 3) << "a closed connection is not held";
    EXPECT_EQ(Slot(0).peerAddress.Str(), "127.0.0.2");
    PumpFor(50ms);
    EXPECT_EQ(Slot(0).server->ConnectionCount(), connectionLimit);
}

TEST_F(ConnectionLimitTest, SixteenConnectionsHeldOpenDoNotBlindThePort) {
    FillTheLimit(true);
    TickPDisable(12);  // their data ended the holds: no time-out closes them
    EXPECT_EQ(Slot(0).server->ConnectionCount(), connectionLimit);
    for (int i = 2; i <= 6; ++i) {
        const std::string address = "127.0.0." + std::to_string(i);
        TcpAttacker late(PortOf(0), address);
        ASSERT_TRUE(late.Connected());
        ASSERT_TRUE(WaitForMessage(Refused(address))) << address;
        EXPECT_TRUE(ServerCloses(late)) << address;
    }
    EXPECT_EQ(watch.attackCount, connectionLimit + 5);
    EXPECT_EQ(view.lastAttacker, "127.0.0.6");
}

TEST_F(ConnectionLimitTest, ADisabledPortRefusesInSilence) {
    Slot(0).disable = true;
    Slot(0).disablesecs = 30;
    TcpAttacker first(PortOf(0));
    ASSERT_TRUE(first.Send("x"));
    ASSERT_TRUE(WaitForMessage("Port " + Port() + " disabled for 30 seconds."));
    const std::size_t linesBefore = Messages().size();
    TcpAttacker refused(PortOf(0));
    EXPECT_TRUE(ServerCloses(refused));
    PumpFor(100ms);
    EXPECT_EQ(watch.attackCount, 1);
    EXPECT_EQ(Messages().size(), linesBefore);
}

TEST_F(ConnectionLimitTest, AnIgnoredSenderBeyondTheLimitLeavesNoTrace) {
    FillTheLimit(false);
    Ignore({"127.0.0.9"});
    TcpAttacker ignored(PortOf(0), "127.0.0.9");
    ASSERT_TRUE(ServerCloses(ignored));
    PumpFor(100ms);
    EXPECT_EQ(watch.attackCount, connectionLimit);
    EXPECT_EQ(CountOf(Refused("127.0.0.9")), 0);
    EXPECT_EQ(Messages().size(), static_cast<std::size_t>(connectionLimit));
}

TEST_F(ConnectionLimitTest, AConnectionBeyondTheLimitRunsTheScanGuard) {
    watch.tables.settings.killportscan = true;
    Assign(1, "tcp");
    watch.Listeners().OpenAllPorts();
    FillTheLimit(false);
    TcpAttacker other(PortOf(1));
    ASSERT_TRUE(PumpUntil([&] { return Slot(1).holding; }));
    TcpAttacker late(PortOf(0), "127.0.0.2");  // two ports hold connections now
    ASSERT_TRUE(WaitForMessage("Possible PortScan Detected."));
    EXPECT_EQ(watch.attackCount, connectionLimit + 2);
    EXPECT_EQ(CountOf(Refused("127.0.0.2")), 0);
    EXPECT_TRUE(Slot(0).disabled);
    EXPECT_TRUE(ServerCloses(*holders.front()));
}

}  // namespace
