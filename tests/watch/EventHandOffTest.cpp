// The events the watch hands to its sink beside each log line: every attack road and port state
// change gives one event whose text is the line's message, with the sender, the ports, the data
// (escaped as the log escapes it) and the attack count as separate facts. Real senders on
// loopback; names come from the scripted resolver.
#include "watch/RecordingSink.h"
#include "watch/WatchFixture.h"

#include "net/StreamSocket.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// The sink is set in the constructor, so even port-opening events reach it; the tests clear
// sink.events after OpenPorts to start from the attack alone.
class EventHandOffTest : public WatchFixture {
  protected:
    EventHandOffTest() { watch.SetEventSink(sink); }

    bool WaitForEvents(std::size_t count) {
        return PumpUntil([&] { return sink.events.size() >= count; });
    }
    // Each event's text is its log line's message, in the same order (every line logged here
    // is an event); only a line the log cut short has the whole text in its event.
    void ExpectEventTextsAreTheLogMessages() {
        // The event and line counts must match first, then each pair by index. A log line at or
        // over maxLogLineLength was cut, so its event text must begin with the message and be
        // longer.
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(sink.events.size(), messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const std::string& text = sink.events[i].text;
            if (view.logLines[i].size() < maxLogLineLength) {
                EXPECT_EQ(text, messages[i]) << i;
            } else {
                EXPECT_TRUE(text.starts_with(messages[i]) && text.size() > messages[i].size()) << i;
            }
        }
    }

    RecordingSink sink;
};

TEST_F(EventHandOffTest, TheTcpRoadGivesConnectionDataAndDisconnectWithTheirFacts) {
    Assign(0, "tcp");
    OpenPorts();
    sink.events.clear();
    resolver->AddHost("127.0.0.3", "dialup-3.example");
    std::uint16_t senderPort = 0;
    {
        // The scope ends the connection when the TcpAttacker is destroyed, which gives the
        // Disconnect events waited for below.
        TcpAttacker attacker(PortOf(0), "127.0.0.3");
        ASSERT_TRUE(WaitForEvents(1));
        senderPort = attacker.LocalPort();
        // The quotes pass unchanged, the newline becomes \n and byte 0xff becomes \xFF, both in
        // data and in the text.
        ASSERT_TRUE(attacker.Send("hi \"x\"\n\xff"));
        ASSERT_TRUE(WaitForEvents(3));
    }
    // Four events are expected: Connection, Data and two Disconnects, every one naming the same
    // sender, port and count.
    ASSERT_TRUE(WaitForEvents(4));

    EXPECT_EQ(sink.Kinds(), (std::vector<EventKind>{EventKind::Connection, EventKind::Data,
                                                    EventKind::Disconnect, EventKind::Disconnect}));
    for (const WatchEvent& event : sink.events) {
        EXPECT_EQ(event.senderAddress, "127.0.0.3");
        EXPECT_EQ(event.senderName, "dialup-3.example");
        EXPECT_EQ(event.senderPort, senderPort);
        EXPECT_EQ(event.watchedPort, PortOf(0));
        EXPECT_EQ(event.protocol, "tcp");
        EXPECT_EQ(event.attackCount, 1);
        EXPECT_NE(event.time, 0);
    }
    // The Connection event carries no data at all.
    EXPECT_FALSE(sink.events[0].data);
    EXPECT_EQ(sink.events[1].data, R"(hi "x"\n\xFF)");
    EXPECT_EQ(sink.events[1].text, R"(Data: hi "x"\n\xFF)");
    ExpectEventTextsAreTheLogMessages();
}

TEST_F(EventHandOffTest, ADatagramGivesItsSenderPortAndData) {
    Assign(0, "udp");
    OpenPorts();
    sink.events.clear();
    UdpAttacker sender;
    // The "\r" arrives in both events as the two characters backslash and r. senderName is empty
    // because no host was added for 127.0.0.1.
    ASSERT_TRUE(sender.SendTo(PortOf(0), "ping\r"));
    ASSERT_TRUE(WaitForEvents(2));

    EXPECT_EQ(sink.Kinds(), (std::vector<EventKind>{EventKind::Datagram, EventKind::Data}));
    for (const WatchEvent& event : sink.events) {
        EXPECT_EQ(event.senderAddress, "127.0.0.1");
        EXPECT_EQ(event.senderName, "");
        EXPECT_EQ(event.senderPort, sender.LocalPort());
        EXPECT_EQ(event.watchedPort, PortOf(0));
        EXPECT_EQ(event.protocol, "udp");
        EXPECT_EQ(event.data, "ping\\r");
        EXPECT_EQ(event.attackCount, 1);
    }
    ExpectEventTextsAreTheLogMessages();
}

TEST_F(EventHandOffTest, ALongDatagramHasItsSenderAndItsFirst1024Bytes) {
    Assign(0, "udp");
    OpenPorts();
    sink.events.clear();
    UdpAttacker sender;
    // Both events hold 1024 'z' of the 1500. If the data line reached maxLogLineLength, the helper
    // accepts the event text as the longer whole.
    ASSERT_TRUE(sender.SendTo(PortOf(0), std::string(1500, 'z')));
    ASSERT_TRUE(WaitForEvents(2));

    EXPECT_EQ(sink.Kinds(), (std::vector<EventKind>{EventKind::Datagram, EventKind::Data}));
    for (const WatchEvent& event : sink.events) {
        EXPECT_EQ(event.senderAddress, "127.0.0.1");
        EXPECT_EQ(event.senderPort, sender.LocalPort());
        EXPECT_EQ(event.watchedPort, PortOf(0));
        EXPECT_EQ(event.data, std::string(1024, 'z'));
    }
    ExpectEventTextsAreTheLogMessages();
}

TEST_F(EventHandOffTest, AnIgnoredSenderGivesNoEvent) {
    Assign(0, "tcp");
    Assign(1, "udp");
    OpenPorts();
    sink.events.clear();
    // Ignore is set after the ports open. Neither the TCP connection, its data, its close, nor the
    // datagram may give an event.
    Ignore({"127.0.0.1"});
    {
        TcpAttacker attacker(PortOf(0));
        ASSERT_TRUE(attacker.Send("x"));
        UdpAttacker sender;
        ASSERT_TRUE(sender.SendTo(PortOf(1), "y"));
        PumpFor(200ms);
    }
    // This pump runs after the scope so that a Disconnect from the closed connection would have
    // time to show.
    PumpFor(100ms);
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(EventHandOffTest, PortsGiveReadyErrorDisabledReadyAgainAndClosed) {
    Assign(0, "tcp");
    Assign(1, "udp");
    Slot(1).disable = true;
    Slot(1).disablesecs = 2;
    // Another socket holds slot 0's port on both families, so opening it gives two PortError
    // events before udp's PortReady.
    TBasicServerSocket otherProgram;
    otherProgram.SetPort(PortText(0));
    otherProgram.SetListenOnIpv6(true);  // the port is taken on both families
    otherProgram.Listen(TStreamSocket::Class());
    watch.Listeners().OpenAllPorts();
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(PortOf(1), "x"));
    ASSERT_TRUE(WaitForMessage("Port " + PortText(1) + " disabled for 2 seconds."));
    // Running out the 2-second disable gives PortReady again; closing then gives one PortClosed
    // per slot, tcp first.
    TickPDisable(2);
    watch.Listeners().CloseAllPorts();

    EXPECT_EQ(sink.Kinds(),
              (std::vector<EventKind>{EventKind::PortError, EventKind::PortError,
                                      EventKind::PortReady, EventKind::Datagram, EventKind::Data,
                                      EventKind::PortDisabled, EventKind::PortReady,
                                      EventKind::PortClosed, EventKind::PortClosed}));
    // ports[i] is the watched port expected for event i; only events 0, 1 and 7 belong to the tcp
    // slot.
    const std::vector<std::uint16_t> ports = {PortOf(0), PortOf(0), PortOf(1), PortOf(1), PortOf(1),
                                              PortOf(1), PortOf(1), PortOf(0), PortOf(1)};
    for (std::size_t i = 0; i < ports.size() && i < sink.events.size(); ++i) {
        EXPECT_EQ(sink.events[i].watchedPort, ports[i]) << i;
        EXPECT_EQ(sink.events[i].protocol, i == 0 || i == 1 || i == 7 ? "tcp" : "udp") << i;
    }
    EXPECT_EQ(sink.events.back().attackCount, 1);
    ExpectEventTextsAreTheLogMessages();
}

TEST_F(EventHandOffTest, AScanNamesTheSenderThatRevealedItAndThenShutsEveryPort) {
    // With killportscan set, the third connection from one sender to three ports gives Connection,
    // Scan and Lockdown.
    watch.tables.settings.killportscan = true;
    Assign(0, "tcp");
    Assign(1, "tcp");
    Assign(2, "tcp");
    OpenPorts();
    sink.events.clear();
    resolver->AddHost("127.0.0.9", "scanner.example");
    TcpAttacker first(PortOf(0), "127.0.0.9");
    ASSERT_TRUE(WaitForEvents(1));
    TcpAttacker second(PortOf(1), "127.0.0.9");
    ASSERT_TRUE(WaitForEvents(2));
    TcpAttacker third(PortOf(2), "127.0.0.9");
    // Five events are awaited: the three Connections, the Scan and the Lockdown.
    ASSERT_TRUE(WaitForEvents(5));

    EXPECT_EQ(sink.Kinds(), (std::vector<EventKind>{EventKind::Connection, EventKind::Connection,
                                                    EventKind::Connection, EventKind::Scan,
                                                    EventKind::Lockdown}));
    // The third attack revealed the scan: counted, it is recorded, with no line of its own.
    const WatchEvent& revealing = sink.events[2];
    EXPECT_EQ(revealing.text, "Connection: scanner.example (127.0.0.9) on port " +
                                  std::to_string(PortOf(2)) + " tcp");
    EXPECT_EQ(revealing.watchedPort, PortOf(2));
    EXPECT_EQ(revealing.attackCount, 3);
    const WatchEvent& scan = sink.events[3];
    EXPECT_EQ(scan.text, "Possible PortScan Detected.");
    EXPECT_EQ(scan.senderAddress, "127.0.0.9");
    EXPECT_EQ(scan.senderName, "scanner.example");
    EXPECT_EQ(scan.attackCount, 3);
    // The lock-down names the scanner too, so its alert can say whose scan shut the ports.
    EXPECT_EQ(sink.events[4].senderAddress, "127.0.0.9");
    EXPECT_EQ(sink.events[4].senderName, "scanner.example");
    // No log message contains port 2's number, so the revealing connection has an event but no log
    // line.
    for (const std::string& message : Messages()) {
        EXPECT_EQ(message.find(std::to_string(PortOf(2))), std::string::npos) << message;
    }
}

TEST_F(EventHandOffTest, ASilentConnectionThatTimesOutSaysSo) {
    Assign(0, "tcp");
    OpenPorts();
    sink.events.clear();
    TcpAttacker attacker(PortOf(0));
    ASSERT_TRUE(WaitForEvents(1));
    // Ten ticks with the connection still open and silent must give exactly one more event, the
    // timeout, on the same port.
    TickPDisable(10);
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[1].kind, EventKind::ConnectionTimeout);
    EXPECT_EQ(sink.events[1].watchedPort, PortOf(0));
}

// Each attack's event tells what the port does besides logging it, in one fixed order, and its
// time to the microsecond; a probe's event tells its kind.
TEST_F(EventHandOffTest, AttackEventsCarryTheirReactionsTheirProbeKindAndTheirExactTime) {
    struct Case {
        const char* name;
        bool disable, copyaddress, playsound, flashicon, ddelink;
        // reactions lists the switched-on reactions in the fixed order disable, copy, sound,
        // flash, chat, joined by commas.
        const char* reactions;
    } cases[] = {
        {"only logs", false, false, false, false, false, ""},
        {"every reaction", true, true, true, true, true, "disable,copy,sound,flash,chat"},
        {"some", false, true, false, true, false, "copy,flash"},
        {"the chat alone", false, false, false, false, true, "chat"},
    };
    // Ports that disable themselves would make the third attack a scan.
    watch.tables.settings.killportscan = false;
    PortSlot& tcp = Assign(0, "tcp");
    PortSlot& udp = Assign(1, "udp");
    PortSlot& probed = Assign(2, "tcp");  // the connection may have disabled its own
    OpenPorts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (PortSlot* slot : {&tcp, &udp, &probed}) {
            slot->disable = c.disable;
            slot->copyaddress = c.copyaddress;
            slot->playsound = c.playsound;
            slot->soundfile = "alarm.wav";
            slot->flashicon = c.flashicon;
            slot->ddelink = c.ddelink;
        }
        sink.events.clear();
        // before and after bracket every event of the case, so each timeMicroseconds must lie
        // between them.
        const auto before = std::chrono::system_clock::now();
        {
            TcpAttacker attacker(PortOf(0));
            ASSERT_TRUE(WaitForEvents(1));
        }
        UdpAttacker sender;
        ASSERT_TRUE(sender.SendTo(PortOf(1), "x"));
        ASSERT_TRUE(PumpUntil([&] {
            return std::count_if(sink.events.begin(), sink.events.end(),
                                 [](const auto& e) { return e.kind == EventKind::Datagram; }) == 1;
        }));
        // A Maimon probe finding is handed to the watch directly, from ::1 on slot 2's port, and
        // must come out as the Probe event with probeKind "maimon".
        watch.ProbeSeen(ProbeFinding{.kind = ProbeKind::Maimon,
                                     .address = zembrik::IpAddress::Parse("::1").value(),
                                     .port = PortOf(2)});
        ASSERT_TRUE(PumpUntil([&] {
            return std::any_of(sink.events.begin(), sink.events.end(),
                               [](const auto& e) { return e.kind == EventKind::Probe; });
        }));
        const auto after = std::chrono::system_clock::now();
        for (const WatchEvent& event : sink.events) {
            SCOPED_TRACE(event.text);
            // Only attack kinds carry the reactions; others, such as Disconnect or PortDisabled,
            // carry an empty string.
            EXPECT_EQ(event.reactions, IsAttack(event.kind) ? c.reactions : "");
            EXPECT_EQ(event.probeKind, event.kind == EventKind::Probe ? "maimon" : "");
            // The seconds field must be the microseconds cut down to whole seconds: 5'250'000 µs
            // gives 5.
            EXPECT_EQ(event.timeMicroseconds / 1000000, event.time);
            EXPECT_GE(event.timeMicroseconds, std::chrono::duration_cast<std::chrono::microseconds>(
                                                  before.time_since_epoch())
                                                  .count());
            EXPECT_LE(event.timeMicroseconds, std::chrono::duration_cast<std::chrono::microseconds>(
                                                  after.time_since_epoch())
                                                  .count());
        }
        // Every port opens again for the next case.
        for (int slot : {0, 1, 2}) {
            if (Slot(slot).disabled) {
                // Ticking the seconds a slot has left reopens it, so each case starts with all
                // three ports open.
                TickPDisable(Slot(slot).disableSecondsLeft);
            }
        }
    }
}

}  // namespace
