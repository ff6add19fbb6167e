// The watch on IPv6 with real peers on ::1: connections and datagrams counted, logged, shown,
// copied and sent to the chat client with the canonical IPv6 text and the sender's name; an
// IPv4 peer still shown dotted; ignore fragments and the scan guard work on IPv6 senders; a
// port taken on one family only is watched on the other and the log says which.
#include "watch/WatchFixture.h"

#include "net/Ipv6Probe.h"
#include "net/StreamSocket.h"

namespace {

// Fixture for the IPv6 cases; each test first checks that the machine can use IPv6 and is skipped
// otherwise, so a host without IPv6 reports skips rather than failures.
class Ipv6WatchTest : public WatchFixture {
  protected:
    void SetUp() override {
        // Ipv6Unavailability gives an empty string when IPv6 works and a reason otherwise, and
        // that reason becomes the skip message.
        const std::string unavailable = Ipv6Unavailability();
        if (!unavailable.empty()) {
            GTEST_SKIP() << "this machine has no IPv6: " << unavailable;
        }
    }
    // Runs the event loop until at least count attacks are counted; false means PumpUntil gave up
    // first. The >= test means an extra attack never makes the wait fail.
    bool WaitForAttacks(int count) {
        return PumpUntil([&] { return watch.attackCount >= count; });
    }
    // Builds the expected log line for a TCP connection on the slot's port, e.g. Connection("::1")
    // gives "Connection: ::1 on port <port> tcp"; sender is the text the watch shows for the peer.
    std::string Connection(const std::string& sender, int slot = 0) {
        return "Connection: " + sender + " on port " + PortText(slot) + " tcp";
    }
};

// With a name registered for ::1, the log shows the name with the canonical address in
// parentheses. The last attacker, the clipboard and the chat command all get the name, and the
// command also carries the bare address, the port and the protocol.
TEST_F(Ipv6WatchTest, AnIpv6ConnectionIsReportedWithItsAddressAndName) {
    PortSlot& slot = Assign(0, "tcp");
    slot.ddelink = true;
    slot.copyaddress = true;
    OpenPorts();
    // Registered after the ports open but before the peer connects, so the lookup made for this
    // connection finds the name.
    resolver->AddHost("::1", "six.example");
    TcpAttacker attacker(PortOf(0), "::1");
    ASSERT_TRUE(attacker.Connected());
    ASSERT_TRUE(WaitForAttacks(1));
    EXPECT_EQ(Messages(), std::vector<std::string>{Connection("six.example (::1)")});
    EXPECT_EQ(view.lastAttacker, "six.example");
    EXPECT_EQ(view.clipboard, "six.example");
    EXPECT_EQ(view.commands,
              std::vector<std::string>{"/nuke six.example ::1 " + PortText(0) + " tcp"});
    EXPECT_EQ(slot.peerAddress.Str(), "::1");
    // The test expects the watch to drop the peer after it sends data, and the disconnect line
    // uses the same name-and-address text as the connection line.
    ASSERT_TRUE(attacker.Send("hello"));
    EXPECT_TRUE(WaitForMessage("Disconnect: six.example (::1) on port " + PortText(0) + " tcp"));
}

// Without a resolver entry, the bare canonical text "::1" appears wherever the name would.
TEST_F(Ipv6WatchTest, AnIpv6ConnectionWithoutANameShowsTheAddress) {
    Slot(0).copyaddress = true;
    Assign(0, "tcp");
    OpenPorts();
    TcpAttacker attacker(PortOf(0), "::1");
    ASSERT_TRUE(WaitForAttacks(1));
    EXPECT_EQ(Messages(), std::vector<std::string>{Connection("::1")});
    EXPECT_EQ(view.lastAttacker, "::1");
    EXPECT_EQ(view.clipboard, "::1");
}

TEST_F(Ipv6WatchTest, AnIpv4ConnectionIsStillShownDotted) {
    Assign(0, "tcp");
    OpenPorts();
    TcpAttacker attacker(PortOf(0), "127.0.0.3");
    ASSERT_TRUE(WaitForAttacks(1));
    EXPECT_EQ(Messages(), std::vector<std::string>{Connection("127.0.0.3")});
    EXPECT_EQ(view.lastAttacker, "127.0.0.3");
}

// A datagram is logged in two lines: first the sender with its remote port, then the payload. The
// remote port is read back from the sender's socket because the system chose it.
TEST_F(Ipv6WatchTest, AnIpv6DatagramIsReportedWithItsAddressAndName) {
    PortSlot& slot = Assign(0, "udp");
    slot.ddelink = true;
    OpenPorts();
    resolver->AddHost("::1", "six.example");
    UdpAttacker sender("::1");
    ASSERT_TRUE(sender.SendTo(PortOf(0), "ping"));
    // The data line is the second of the two, so once it appears both lines are in the log and
    // Messages can be compared.
    ASSERT_TRUE(WaitForMessage("Data: ping"));
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"UDP from address six.example (::1) remote port " +
                                            std::to_string(sender.LocalPort()) + " on local port " +
                                            PortText(0),
                                        "Data: ping"}));
    EXPECT_EQ(watch.attackCount, 1);
    EXPECT_EQ(view.lastAttacker, "six.example");
    EXPECT_EQ(view.commands,
              std::vector<std::string>{"/nuke six.example ::1 " + PortText(0) + " udp"});
}

// A single ignore fragment "::1" must silence both a TCP connection and a UDP datagram from that
// sender.
TEST_F(Ipv6WatchTest, IgnoreFragmentsMatchIpv6Addresses) {
    Assign(0, "tcp");
    Assign(1, "udp");
    OpenPorts();
    Ignore({"::1"});
    TcpAttacker ignored(PortOf(0), "::1");
    UdpAttacker ignoredSender("::1");
    ASSERT_TRUE(ignoredSender.SendTo(PortOf(1), "quiet"));
    // Nothing is supposed to happen, so the test can only wait a fixed 200 ms and then check that
    // nothing was counted or logged.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(watch.attackCount, 0);
    EXPECT_TRUE(Messages().empty());
    TcpAttacker counted(PortOf(0), "127.0.0.1");  // the fragment matches no IPv4 text
    // Shows that the ignore list did not silence every sender: the IPv4 connection on the same
    // port is counted.
    EXPECT_TRUE(WaitForAttacks(1));
}

// With killportscan on, a third connection from the same IPv6 sender, on a third port, is taken as
// a scan, and all ports are closed for 120 seconds.
TEST_F(Ipv6WatchTest, TheScanGuardCountsIpv6Senders) {
    watch.tables.settings.killportscan = true;
    Assign(0, "tcp");
    Assign(1, "tcp");
    Assign(2, "tcp");
    OpenPorts();
    TcpAttacker first(PortOf(0), "::1");
    ASSERT_TRUE(WaitForAttacks(1));
    TcpAttacker second(PortOf(1), "::1");
    ASSERT_TRUE(WaitForAttacks(2));
    // Cleared so that the comparison below holds only the lines logged for the third connection.
    view.logLines.clear();
    TcpAttacker scanner(PortOf(2), "::1");
    ASSERT_TRUE(WaitForAttacks(3));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Possible PortScan Detected.",
                                                    "Closing all open ports for 120 seconds."}));
    // The lockdown is also recorded in the listeners; in ListenersTest, a recorded lockdown is
    // what lets a disabled port without its disable option reopen.
    EXPECT_TRUE(watch.Listeners().ScanLockdownSeen());
}

// Another program holding the port on one family, as a plain socket of that family.
class PortTaker {
  public:
    // Binds the wildcard address of the given family on port. For IPv6, IPV6_V6ONLY keeps the
    // socket off IPv4, so only that one family is taken. Stream sockets must also listen with a
    // backlog of 5. taken records whether every step succeeded, and the tests assert it before
    // going on.
    PortTaker(int family, int type, std::uint16_t port) : fd(socket(family, type, 0)) {
        const LoopbackAddress any(family == AF_INET6 ? "::" : "0.0.0.0", port);
        int on = 1;
        if (family == AF_INET6) {
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        }
        // Because && short-circuits, listen runs only when bind succeeded and only for stream
        // sockets.
        taken = bind(fd, any.Get(), any.length) == 0 && (type == SOCK_DGRAM || listen(fd, 5) == 0);
    }
    // Closing releases the port when the taker leaves scope, so a later loop pass or test finds
    // the family free again.
    ~PortTaker() { close(fd); }
    PortTaker(const PortTaker&) = delete;
    PortTaker& operator=(const PortTaker&) = delete;
    bool Taken() const { return taken; }

  private:
    int fd;
    bool taken = false;
};

// For each protocol, another socket holding only IPv6 still lets the port open on IPv4: the log
// says "Ready" and then adds a line naming IPv6 and the bind error.
TEST_F(Ipv6WatchTest, APortTakenOnIpv6OnlyIsWatchedOnIpv4AndTheLogSaysWhy) {
    struct Case {
        const char* protocol;
        int type;
    } cases[] = {{"tcp", SOCK_STREAM}, {"udp", SOCK_DGRAM}};
    for (const Case& c : cases) {
        // Cleared on each pass, so Messages holds only the lines of this protocol.
        view.logLines.clear();
        Assign(0, c.protocol);
        PortTaker otherProgram(AF_INET6, c.type, PortOf(0));
        ASSERT_TRUE(otherProgram.Taken()) << c.protocol;
        watch.Listeners().OpenAllPorts();
        const std::string port = PortText(0) + " " + c.protocol;
        EXPECT_EQ(Messages(), (std::vector<std::string>{
                                  "Ready using port " + port,
                                  "Port " + port +
                                      " is not watched on IPv6: Error 10048 (Address already "
                                      "in use) Binding Socket"}))
            << c.protocol;
        // Closed before otherProgram leaves scope, so the next pass can take and open the same
        // port again.
        watch.Listeners().CloseAllPorts();
    }
    // After the loop, a connection made with TcpAttacker's default address is counted even though
    // IPv6 stays held by the other socket.
    Assign(0, "tcp");
    PortTaker otherProgram(AF_INET6, SOCK_STREAM, PortOf(0));
    watch.Listeners().OpenAllPorts();
    TcpAttacker attacker(PortOf(0));
    EXPECT_TRUE(WaitForAttacks(1));
}

// A port held on IPv4 only keeps the two-line "already in use" report and adds a line that it is
// watched on IPv6 only; a connection from ::1 is then counted.
TEST_F(Ipv6WatchTest, APortTakenOnIpv4OnlyIsReportedAsBeforeAndWatchedOnIpv6) {
    Assign(0, "tcp");
    PortTaker otherProgram(AF_INET, SOCK_STREAM, PortOf(0));
    ASSERT_TRUE(otherProgram.Taken());
    watch.Listeners().OpenAllPorts();
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Port " + PortText(0) + " is already in use.",
                              "Cause: Error 10048 (Address already in use) Binding Socket",
                              "Port " + PortText(0) + " tcp is watched on IPv6 only."}));
    TcpAttacker attacker(PortOf(0), "::1");
    ASSERT_TRUE(WaitForAttacks(1));
    EXPECT_EQ(Messages().back(), Connection("::1"));
}

TEST_F(Ipv6WatchTest, ReenablingAPortSaysWhenIpv6IsTaken) {
    PortSlot& slot = Assign(0, "tcp");
    OpenPorts();
    // With both flags set and one second left, the next tick counts down to zero and reopens the
    // port.
    slot.disabled = true;
    slot.disable = true;
    slot.disableSecondsLeft = 1;
    // Closed first so that the taker's IPv6 bind on the same port can succeed.
    slot.server->Close();
    PortTaker otherProgram(AF_INET6, SOCK_STREAM, PortOf(0));
    ASSERT_TRUE(otherProgram.Taken());
    TickPDisable();
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Port " + PortText(0) + " re-enabled.",
                              "Port " + PortText(0) +
                                  " tcp is not watched on IPv6: Error 10048 (Address already in "
                                  "use) Binding Socket"}));
}

}  // namespace
