// Connections on a watched TCP port with real peers on loopback: the road of one attack, the
// order of the reactions, host names good and hostile, ignored senders, hostile data, peers
// that reset, disabling the port, and the look-up bracket. The connection limit has a file of
// its own (ConnectionLimitTest.cpp).
#include "watch/WatchFixture.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Each test starts with slot 0 assigned to tcp and its listener open. The helpers build the
// expected lines from the port that listener actually got.
class ConnectionHandlersTest : public WatchFixture {
  protected:
    ConnectionHandlersTest() {
        Assign(0, "tcp");
        OpenPorts();
    }
    std::string Port() { return PortText(0); }
    std::string Connection(const std::string& sender) {
        return "Connection: " + sender + " on port " + Port() + " tcp";
    }
    std::string Disconnect(const std::string& sender) {
        return "Disconnect: " + sender + " on port " + Port() + " tcp";
    }
    // The wait is for at least count attacks, so an extra arrival does not leave it waiting until
    // the timeout.
    bool WaitForAttacks(int count) {
        return PumpUntil([&] { return watch.attackCount >= count; });
    }
    // The status bar's look-up timer runs while an attack waits for its sender's name and stops
    // once the answer has been judged: after that an ignored sender has been ignored for good.
    bool WaitForLookupsToEnd() {
        return PumpUntil([&] { return !watch.Progress().DNSLookup().isActive(); });
    }
};

TEST_F(ConnectionHandlersTest, TheRoadOfOneAttack) {
    TcpAttacker attacker(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    // Once counted, a connection that has sent nothing is held as a silent connection with a
    // 10-second hold.
    EXPECT_TRUE(Slot(0).holding);
    EXPECT_EQ(Slot(0).holdSecondsLeft, 10);
    ASSERT_TRUE(attacker.Send("hello"));
    ASSERT_TRUE(WaitForMessage("Data: hello"));
    // The first data ends the hold.
    EXPECT_FALSE(Slot(0).holding);
    attacker.Close();
    // There are four lines because the data read reports its own disconnect line, and the peer's
    // real close reports a second one.
    ASSERT_TRUE(WaitForLines(4));
    // The short pump lets any unexpected fifth line arrive before the exact comparison.
    PumpFor(50ms);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{Connection("127.0.0.1"), "Data: hello",
                                        Disconnect("127.0.0.1"), Disconnect("127.0.0.1")}));
    EXPECT_EQ(watch.attackCount, 1) << "data and close are never counted again";
    EXPECT_EQ(view.shownCount, 1);
    EXPECT_EQ(view.lastAttacker, "127.0.0.1");
    EXPECT_EQ(Slot(0).peerAddress.Str(), "127.0.0.1");
    EXPECT_EQ(Slot(0).peerHostName.Str(), "");
    EXPECT_TRUE(view.commands.empty()) << "ddelink is off";
}

TEST_F(ConnectionHandlersTest, ReactionsFollowTheSlotOptionsInTheirOrder) {
    PortSlot& slot = Slot(0);
    slot.ddelink = true;
    slot.copyaddress = true;
    slot.playsound = true;
    slot.soundfile = "alarm.wav";
    slot.flashicon = true;
    resolver->AddHost("127.0.0.1", "dialup-5");
    TcpAttacker attacker(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    const std::string command = "/nuke dialup-5 127.0.0.1 " + Port() + " tcp";
    // Once a name is found, the last-attacker box, the command's first argument and the clipboard
    // all use the name rather than the address.
    EXPECT_EQ(view.events,
              (std::vector<std::string>{
                  "count 1", "log Connection: dialup-5 (127.0.0.1) on port " + Port() + " tcp",
                  "last dialup-5", "command " + command, "clipboard dialup-5", "sound alarm.wav"}));
    EXPECT_TRUE(watch.Flasher().Flashing());
    EXPECT_TRUE(slot.holding);
    EXPECT_EQ(slot.peerHostName.Str(), "dialup-5");
}

TEST_F(ConnectionHandlersTest, WithoutAHostNameTheCommandSaysZero) {
    Slot(0).ddelink = true;
    Slot(0).copyaddress = true;
    TcpAttacker attacker(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    // With no name found, the command's first argument is "0" and the clipboard gets the address.
    EXPECT_EQ(view.commands, std::vector<std::string>{"/nuke 0 127.0.0.1 " + Port() + " tcp"});
    EXPECT_EQ(view.clipboard, "127.0.0.1");
}

// Reverse look-ups are answered by whoever controls the attacker's addresses.
TEST_F(ConnectionHandlersTest, AHostNameThatIsNoValidHostNameCountsAsNone) {
    Slot(0).ddelink = true;
    // The cases cover a line break, a space, a shell separator, a leading dash, an empty label, an
    // escape byte, a 64-byte label and a 300-byte name. For each, the command and the
    // last-attacker box expect the bare address.
    const std::vector<std::string> hostile = {
        "evil\r\n[01/01/70 00:00:00 GMT] Port 139 re-enabled.",
        "a b",
        "x;rm -rf ~",
        "-s",
        "dot..dot",
        "\x1b[31mred",
        std::string(64, 'a') + ".example",
        std::string(300, 'a'),
    };
    int attacks = 0;
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        view.logLines.clear();
        view.commands.clear();
        resolver->AddHost("127.0.0.1", name);
        TcpAttacker attacker(PortOf(0));
        ASSERT_TRUE(WaitForAttacks(++attacks));
        EXPECT_EQ(view.commands, std::vector<std::string>{"/nuke 0 127.0.0.1 " + Port() + " tcp"});
        EXPECT_EQ(view.lastAttacker, "127.0.0.1");
        attacker.Close();
        // The log was cleared for this case, so two lines are expected: this connection's line and
        // its close.
        ASSERT_TRUE(WaitForLines(2));
        EXPECT_EQ(Messages(),
                  (std::vector<std::string>{Connection("127.0.0.1"), Disconnect("127.0.0.1")}));
    }
}

// Unlike the names rejected above, a name with underscores is shown in the line, the box and the
// command.
TEST_F(ConnectionHandlersTest, UnderscoresInHostNamesAreShown) {
    Slot(0).ddelink = true;
    resolver->AddHost("127.0.0.1", "_dyn.bad_name.example");
    TcpAttacker attacker(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    EXPECT_EQ(Messages(),
              std::vector<std::string>{Connection("_dyn.bad_name.example (127.0.0.1)")});
    EXPECT_EQ(view.lastAttacker, "_dyn.bad_name.example");
    EXPECT_EQ(view.commands,
              std::vector<std::string>{"/nuke _dyn.bad_name.example 127.0.0.1 " + Port() + " tcp"});
}

// A name that may not be shown is still the sender's name: the ignore fragments see it (once it
// leads back to the sender) as the look-up returned it, escaped as in a log line and cut to 255
// bytes. A fragment with a dot is a domain and matches whole labels at the end of the name.
TEST_F(ConnectionHandlersTest, IgnoreFragmentsMatchTheNameAsLookedUpEvenWhenItIsNotShown) {
    struct Case {
        std::string name;
        std::string fragment;
        bool ignored;
    };
    // In the escape case the name is escaped to "\x1B[31mred.example", so its last labels are
    // "\x1B[31mred" and "example", and "red.example" does not match. A name of 254 a, a dot and
    // "tail" is 259 bytes; cut to 255 it ends at the dot, so "tail" is gone. "bad name" has no
    // dot, so it matches anywhere in the name.
    const std::vector<Case> cases = {
        {"bad name.example", "bad name", true},
        {"evil\r\n[forged", "evil", true},
        {"\x1b[31mred.example", "red.example", false},
        {"\x1b[31mred.example", "\\x1B[31mred.example", true},
        {"\x1b[31mred.example", "\\x1B[31m", true},
        {"dot..dot.example", "dot..dot.example", true},
        {"dot..dot.example", "dot..dot", false},
        {std::string(254, 'a') + ".tail", "tail", false},
        {"bad name.example", "good", false},
    };
    int attacks = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each sender has an address of its own, so its connection is judged by its own name.
        const std::string address = "127.0.1." + std::to_string(i + 1);
        resolver->AddHost(address, c.name);
        Ignore({c.fragment});
        view.logLines.clear();
        TcpAttacker attacker(PortOf(0), address);
        // Each case is a new address, so the look-up count rising to i + 1 shows that this sender
        // has been judged.
        ASSERT_TRUE(PumpUntil([&] { return resolver->ReverseLookupsStarted() == int(i) + 1; }));
        ASSERT_TRUE(WaitForLookupsToEnd());
        attacks += c.ignored ? 0 : 1;
        EXPECT_EQ(watch.attackCount, attacks);
        attacker.Close();
        // A reported sender's close is its last line; it must not fall into the next case.
        if (!c.ignored) {
            ASSERT_TRUE(WaitForLines(2));
        }
        // Any late line from this case must arrive before the empty-or-not check below.
        PumpFor(100ms);
        EXPECT_EQ(watch.attackCount, attacks);
        EXPECT_EQ(Messages().empty(), c.ignored);
    }
}

TEST_F(ConnectionHandlersTest, AnIgnoredAddressLeavesNoTraceWithItsDataAndClose) {
    Ignore({"127.0.0.7"});
    TcpAttacker first(PortOf(0), "127.0.0.2");
    ASSERT_TRUE(WaitForAttacks(1));
    TcpAttacker ignored(PortOf(0), "127.0.0.7");
    // Both connections must be accepted before the ignored one sends, so its data and close reach
    // the watch as its own.
    ASSERT_TRUE(PumpUntil([&] { return Slot(0).server->ConnectionCount() == 2; }));
    PumpFor(50ms);
    ASSERT_TRUE(ignored.Send("ignore me"));
    ignored.Close();
    PumpFor(200ms);
    EXPECT_EQ(watch.attackCount, 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{Connection("127.0.0.2")});
    EXPECT_EQ(Slot(0).peerAddress.Str(), "127.0.0.2");
    EXPECT_TRUE(Slot(0).holding) << "the ignored sender must not end the held attack";
}

TEST_F(ConnectionHandlersTest, AnIgnoredHostNameLeavesNoTraceWithItsDataAndClose) {
    Ignore({"trusted"});
    resolver->AddHost("127.0.0.8", "backup.trusted.example");
    // Disabling is switched on, so a counted close of the ignored sender would disable the port.
    // The check below shows it did not.
    Slot(0).disable = true;
    TcpAttacker ignored(PortOf(0), "127.0.0.8");
    // An ignored sender leaves no line, so the start of its look-up is the sign that it was
    // judged.
    ASSERT_TRUE(PumpUntil([&] { return resolver->ReverseLookupsStarted() == 1; }));
    PumpFor(50ms);
    ASSERT_TRUE(ignored.Send("data"));
    ignored.Close();
    PumpFor(200ms);
    EXPECT_EQ(watch.attackCount, 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(Slot(0).disabled);
    EXPECT_FALSE(Slot(0).holding);
}

// Reverse names are chosen by whoever owns the sender's address: a name that imitates an ignored
// address or host gets nobody ignored, while ordinary fragments and ranges still do.
TEST_F(ConnectionHandlersTest, AnAttackerCannotNameHisWayOntoTheIgnoreList) {
    Ignore({"192.168.1.10", "backup.example.org", "aol.com", "127.0.0.64/26", "trusted"});
    resolver->AddHost("127.0.0.2", "192.168.1.10.attacker.example");
    resolver->AddHost("127.0.0.3", "backup.example.org.attacker.example");
    resolver->AddUnconfirmedHost("127.0.0.4", "backup.example.org");
    resolver->AddUnconfirmedHost("127.0.0.5", "host.trusted.example");
    resolver->AddHost("127.0.0.6", "dialup-5.aol.com");
    resolver->AddHost("127.0.0.7", "host.trusted.example");
    struct Case {
        const char* sender;
        bool ignored;
    };
    const std::vector<Case> cases{{"127.0.0.2", false}, {"127.0.0.3", false},  {"127.0.0.4", false},
                                  {"127.0.0.5", false}, {"127.0.0.6", true},   {"127.0.0.7", true},
                                  {"127.0.0.70", true}, {"127.0.0.130", false}};
    int lookups = 0;
    int counted = 0;
    for (const Case& c : cases) {
        TcpAttacker attacker(PortOf(0), c.sender);
        // An ignored sender leaves no trace, so its look-up is what shows it was judged.
        ++lookups;
        ASSERT_TRUE(PumpUntil([&] { return resolver->ReverseLookupsStarted() == lookups; }))
            << c.sender;
        ASSERT_TRUE(WaitForLookupsToEnd()) << c.sender;
        counted += c.ignored ? 0 : 1;
        EXPECT_EQ(watch.attackCount, counted) << c.sender;
        attacker.Close();
        if (!c.ignored) {
            // Each reported sender adds a connection line and a disconnect line, so the total is
            // twice the count so far.
            ASSERT_TRUE(WaitForLines(2 * counted)) << c.sender;
        }
        PumpFor(50ms);
    }
    EXPECT_EQ(
        Messages(),
        (std::vector<std::string>{
            "Connection: 192.168.1.10.attacker.example (127.0.0.2) on port " + Port() + " tcp",
            "Disconnect: 192.168.1.10.attacker.example (127.0.0.2) on port " + Port() + " tcp",
            "Connection: backup.example.org.attacker.example (127.0.0.3) on "
            "port " +
                Port() + " tcp",
            "Disconnect: backup.example.org.attacker.example (127.0.0.3) on "
            "port " +
                Port() + " tcp",
            "Connection: backup.example.org (127.0.0.4) on port " + Port() + " tcp",
            "Disconnect: backup.example.org (127.0.0.4) on port " + Port() + " tcp",
            "Connection: host.trusted.example (127.0.0.5) on port " + Port() + " tcp",
            "Disconnect: host.trusted.example (127.0.0.5) on port " + Port() + " tcp",
            Connection("127.0.0.130"), Disconnect("127.0.0.130")}))
        << "the lines still show the names as looked up";
}

// The slot records only its last attack; data and closes are reported for the connection's own
// sender, with the recorded name only when it belongs to that same address.
TEST_F(ConnectionHandlersTest, DataAndClosesNameTheirOwnConnectionsSender) {
    resolver->AddHost("127.0.0.2", "two.example");
    TcpAttacker two(PortOf(0), "127.0.0.2");
    ASSERT_TRUE(WaitForAttacks(1));
    TcpAttacker three(PortOf(0), "127.0.0.3");
    ASSERT_TRUE(WaitForAttacks(2));
    ASSERT_TRUE(two.Send("from two"));
    ASSERT_TRUE(WaitForMessage("Data: from two"));
    ASSERT_TRUE(three.Send("from three"));
    ASSERT_TRUE(WaitForMessage("Data: from three"));
    two.Close();
    ASSERT_TRUE(WaitForMessage("Disconnect: two.example (127.0.0.2) on port " + Port() + " tcp"));
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Connection: two.example (127.0.0.2) on port " + Port() + " tcp",
                              Connection("127.0.0.3"), "Data: from two", Disconnect("127.0.0.2"),
                              "Data: from three", Disconnect("127.0.0.3"),
                              "Disconnect: two.example (127.0.0.2) on port " + Port() + " tcp"}));
}

TEST_F(ConnectionHandlersTest, TheRecordedNameIsPreferredWhenTheFreshLookupFindsOne) {
    resolver->AddHost("127.0.0.2", "first.example");
    TcpAttacker attacker(PortOf(0), "127.0.0.2");
    ASSERT_TRUE(WaitForAttacks(1));
    // The resolver now answers another name, but the close line still uses the name recorded at
    // the connection.
    resolver->AddHost("127.0.0.2", "second.example");
    attacker.Close();
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(Messages().back(),
              "Disconnect: first.example (127.0.0.2) on port " + Port() + " tcp");
}

TEST_F(ConnectionHandlersTest, HostileDataBecomesOneEscapedLine) {
    struct Case {
        std::string sent;
        std::string logged;
    };
    // A NUL byte ends the shown data, as "abc" shows. CR, LF, escape bytes and bytes that are not
    // valid UTF-8 are written as \r, \n and \xNN.
    const std::vector<Case> cases = {
        {std::string("abc\0def", 7), "Data: abc"},
        {"GET / HTTP/1.0\r\n\r\n", "Data: GET / HTTP/1.0\\r\\n\\r\\n"},
        {"\x1b[2J\x1b[31mred", "Data: \\x1B[2J\\x1B[31mred"},
        {"bad \xff\xfe utf8", "Data: bad \\xFF\\xFE utf8"},
        {"fake\n[01/01/70 00:00:00 GMT] Port 139 re-enabled.",
         "Data: fake\\n[01/01/70 00:00:00 GMT] Port 139 re-enabled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        view.logLines.clear();
        TcpAttacker attacker(PortOf(0));
        // The data is sent only after the connection line, so the data line is always second.
        ASSERT_TRUE(PumpUntil([&] { return view.logLines.size() == 1; }));
        ASSERT_TRUE(attacker.Send(c.sent));
        attacker.Close();
        ASSERT_TRUE(WaitForLines(4));
        EXPECT_EQ(Messages(),
                  (std::vector<std::string>{Connection("127.0.0.1"), c.logged,
                                            Disconnect("127.0.0.1"), Disconnect("127.0.0.1")}));
        // No line holds a raw CR or LF, so sent text cannot start a log line of its own.
        for (const std::string& line : view.logLines) {
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        }
    }
}

TEST_F(ConnectionHandlersTest, LongDataShowsItsStartOnceAndTheRestIsDiscarded) {
    for (const std::size_t size : {std::size_t{2000}, std::size_t{100 * 1024}}) {
        SCOPED_TRACE(size);
        view.logLines.clear();
        TcpAttacker attacker(PortOf(0));
        ASSERT_TRUE(PumpUntil([&] { return view.logLines.size() == 1; }));
        std::string data(size, 'D');
        // Index 1023 is the 1024th byte, so the first 1023 bytes are all 'D'. The check on the
        // data line's text below proves that no more than that was shown.
        data.replace(1023, 1, "E");  // first byte beyond what one read shows
        ASSERT_TRUE(attacker.Send(data));
        attacker.Close();
        // A data read and the real close each give a disconnect line, so two of them mark the end.
        ASSERT_TRUE(PumpUntil([&] { return CountOf(Disconnect("127.0.0.1")) == 2; }));
        PumpFor(50ms);
        const std::vector<std::string> messages = Messages();
        const auto dataLines = std::count_if(messages.begin(), messages.end(), [](const auto& m) {
            return m.rfind("Data: ", 0) == 0;
        });
        EXPECT_EQ(dataLines, 1);
        EXPECT_EQ(messages[1].find('E'), std::string::npos);
        // The logged form of the data line is cut to 255 bytes, even for the 2000-byte case.
        EXPECT_EQ(view.logLines[1].size(), 255u) << "the log cuts the line";
    }
}

TEST_F(ConnectionHandlersTest, APeerThatResetsAtOnceIsStillCountedAndLoggedWithoutAnError) {
    // Stderr is captured to check that the reset prints no error.
    CaptureStderr();
    {
        // The reset arrives before the watch has taken the connection.
        TcpAttacker attacker(PortOf(0));
        attacker.Reset();
    }
    const bool counted = WaitForAttacks(1);
    // Its result is not asserted, so a missing line shows up in the comparison below.
    WaitForLines(2);
    PumpFor(50ms);
    const std::string errors = GetCapturedStderr();
    EXPECT_TRUE(counted);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{Connection("127.0.0.1"), Disconnect("127.0.0.1")}));
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(Slot(0).holding);
}

TEST_F(ConnectionHandlersTest, APeerThatSendsAndResetsIsLoggedWithoutAnError) {
    CaptureStderr();
    TcpAttacker attacker(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    // The peer resets with unread data still on the way, which makes the read fail in the middle
    // of the data.
    ASSERT_TRUE(attacker.Send(std::string(5000, 'R')));
    attacker.Reset();
    ASSERT_TRUE(PumpUntil([&] { return Slot(0).server->ConnectionCount() == 0; }));
    PumpFor(50ms);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(Messages().front(), Connection("127.0.0.1"));
    EXPECT_FALSE(Slot(0).holding);
}

TEST_F(ConnectionHandlersTest, DataOnADisablingPortDisablesItAndClosesAllItsConnections) {
    Slot(0).disable = true;
    Slot(0).disablesecs = 30;
    TcpAttacker silent(PortOf(0), "127.0.0.2");
    ASSERT_TRUE(WaitForAttacks(1));
    TcpAttacker talker(PortOf(0), "127.0.0.3");
    ASSERT_TRUE(WaitForAttacks(2));
    ASSERT_TRUE(talker.Send("x"));
    ASSERT_TRUE(WaitForMessage("Port " + Port() + " disabled for 30 seconds."));
    // MessagesFrom(2) skips the two connection lines. The disable line follows the talker's data
    // and disconnect lines.
    EXPECT_EQ(MessagesFrom(2),
              (std::vector<std::string>{"Data: x", Disconnect("127.0.0.3"),
                                        "Port " + Port() + " disabled for 30 seconds."}));
    EXPECT_TRUE(Slot(0).disabled);
    EXPECT_EQ(Slot(0).disableSecondsLeft, 30);
    // A limit of zero connections turns away every new connection while the port is disabled.
    EXPECT_EQ(Slot(0).server->MaxConnections(), 0);
    EXPECT_TRUE(ServerCloses(silent));
    EXPECT_TRUE(ServerCloses(talker));
    const std::size_t linesBefore = view.logLines.size();
    TcpAttacker refused(PortOf(0));
    EXPECT_TRUE(ServerCloses(refused));
    PumpFor(100ms);
    // The connection turned away while disabled is neither counted nor logged.
    EXPECT_EQ(watch.attackCount, 2);
    EXPECT_EQ(view.logLines.size(), linesBefore);
}

TEST_F(ConnectionHandlersTest, ACloseWithoutDataDisablesThePortButLeavesOtherConnections) {
    Slot(0).disable = true;
    Slot(0).disablesecs = 30;
    TcpAttacker silent(PortOf(0), "127.0.0.2");
    ASSERT_TRUE(WaitForAttacks(1));
    TcpAttacker closer(PortOf(0), "127.0.0.3");
    ASSERT_TRUE(WaitForAttacks(2));
    closer.Close();
    ASSERT_TRUE(WaitForMessage("Port " + Port() + " disabled for 30 seconds."));
    EXPECT_EQ(MessagesFrom(2),
              (std::vector<std::string>{Disconnect("127.0.0.3"),
                                        "Port " + Port() + " disabled for 30 seconds."}));
    // Here the close disables the port, but the silent connection stays open for at least 200 ms.
    EXPECT_FALSE(ServerCloses(silent, 200ms));
}

TEST_F(ConnectionHandlersTest, AQuickLookupRunsItsTimersButLeavesTheStatusBarAlone) {
    resolver->Hold();
    TcpAttacker attacker(PortOf(0));
    bool timersRanDuringLookup = false;
    // The look-up is held until the action runs. So the check sees the timers while the look-up is
    // under way, and then the action releases it.
    WhenReady duringLookup([&] { return resolver->ReverseLookupsStarted() == 1; },
                           [&] {
                               timersRanDuringLookup = watch.Progress().DNSLookup().isActive() &&
                                                       watch.Progress().SlowLookup().isActive();
                               resolver->Release();
                           });
    ASSERT_TRUE(WaitForAttacks(1));
    EXPECT_TRUE(timersRanDuringLookup);
    EXPECT_FALSE(watch.Progress().DNSLookup().isActive());
    EXPECT_FALSE(watch.Progress().SlowLookup().isActive());
    // The beep count stays at zero because no DNSLookup tick ran.
    EXPECT_TRUE(view.statusTexts.empty()) << "a flood of quick look-ups would flicker";
    EXPECT_EQ(view.beeps, 0) << "a quick look-up gives no tick";
}

// The look-up is held open and the progress ticks are run from inside its wait, as the
// SlowLookup timer would run once after a moment and the DNSLookup timer every 10 seconds. Each
// case comes from a sender of its own: a name looked up lately would not be looked up again.
TEST_F(ConnectionHandlersTest, ASlowLookupGrowsImpatientInTheStatusBar) {
    struct Case {
        std::string from;
        int seconds;
        std::vector<std::string> statusTexts;
    };
    const std::vector<Case> cases = {
        {"127.0.0.2", 0, {"Looking up hostname...", "Ready."}},
        {"127.0.0.3",
         25,
         {"Looking up hostname...", "Still looking up hostname.", "Still looking up hostname!",
          "Ready."}},
        {"127.0.0.4",
         95,
         {"Looking up hostname...", "Still looking up hostname.", "Still looking up hostname!",
          "This is rediculous!", "It must be spoofed.", "lalala", "ZZZzzzzz",
          "They probably got away by now...", "They probably got away by now...",
          "They probably got away by now...", "Ready."}},
    };
    int attacks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        view.statusTexts.clear();
        view.beeps = 0;
        const int lookupsBefore = resolver->ReverseLookupsStarted();
        resolver->Hold();
        TcpAttacker attacker(PortOf(0), c.from);
        WhenReady whileWaiting([&] { return resolver->ReverseLookupsStarted() > lookupsBefore; },
                               [&] {
                                   watch.Progress().SlowLookupTimer();
                                   // One DNSLookup tick stands for each 10 seconds. 25 gives 2
                                   // ticks and 95 gives 9, and each tick adds one status text, the
                                   // last one repeating. LookupSeconds then expects 20 and 90.
                                   for (int tick = 0; tick < c.seconds / 10; ++tick) {
                                       watch.Progress().DNSLookupTimer();
                                   }
                                   resolver->Release();
                               });
        ASSERT_TRUE(WaitForAttacks(++attacks));
        EXPECT_EQ(view.statusTexts, c.statusTexts);
        EXPECT_EQ(view.beeps, c.seconds / 10);
        EXPECT_EQ(watch.Progress().LookupSeconds(), c.seconds / 10 * 10);
    }
}

// A flood from one sender would otherwise pay two look-ups for every connection, one at the
// connection and one at its close.
TEST_F(ConnectionHandlersTest, ASendersNameIsLookedUpOnceForItsConnectionsAndCloses) {
    resolver->AddHost("127.0.0.5", "five.example");
    constexpr int connections = 3;
    for (int i = 0; i < connections; ++i) {
        TcpAttacker attacker(PortOf(0), "127.0.0.5");
        ASSERT_TRUE(WaitForAttacks(i + 1));
    }
    const std::string named = Disconnect("five.example (127.0.0.5)");
    ASSERT_TRUE(PumpUntil([&] { return CountOf(named) == connections; }));
    // Three connections and their closes, all from one sender, started only one reverse look-up.
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 1);
    TcpAttacker other(PortOf(0), "127.0.0.6");
    ASSERT_TRUE(WaitForAttacks(connections + 1));
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 2) << "another sender is looked up";
}

TEST_F(ConnectionHandlersTest, AConnectionClosedDuringItsLookupKeepsItsPort) {
    Slot(1).protocol = "tcp";  // unassigned: a lost local port would find this slot
    resolver->Hold();
    TcpAttacker attacker(PortOf(0));
    WhenReady whileWaiting([&] { return resolver->ReverseLookupsStarted() == 1; },
                           [&] {
                               // All listeners are shut while the look-up is held. The connection
                               // is only reported after it, so its line follows the shutdown line.
                               watch.Listeners().CloseAllPorts();
                               resolver->Release();
                           });
    ASSERT_TRUE(WaitForAttacks(1));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Shutdown port " + Port() + " tcp",
                                                    Connection("127.0.0.1")}));
    // Slot 1 records no peer, so the attack did not find its slot by the lost local port.
    EXPECT_EQ(Slot(1).peerAddress.Str(), "");
}

TEST_F(ConnectionHandlersTest, AConnectionWithoutItsSlotIsCountedButNotReported) {
    const std::uint16_t listening = PortOf(0);
    Slot(0).port = "1";  // edited after the listener opened
    TcpAttacker attacker(listening);
    ASSERT_TRUE(WaitForAttacks(1));
    ASSERT_TRUE(attacker.Send("x"));
    attacker.Close();
    PumpFor(200ms);
    EXPECT_EQ(watch.attackCount, 1);
    // The attack is counted, but with no slot for its port it gets no line and no last-attacker
    // entry. Its data and close give no lines either.
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(view.lastAttacker, "");
}

TEST_F(ConnectionHandlersTest, ClearingTheStatsBoxesStartsTheCountAgain) {
    TcpAttacker attacker(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    // ClearStats resets both the watch's count and the view's boxes, so the next attack is shown
    // as number 1.
    watch.ClearStats();
    EXPECT_EQ(watch.attackCount, 0);
    EXPECT_EQ(view.shownCount, 0);
    EXPECT_EQ(view.lastAttacker, "");
    TcpAttacker next(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    EXPECT_EQ(view.shownCount, 1);
}

}  // namespace
