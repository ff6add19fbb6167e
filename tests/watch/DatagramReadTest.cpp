// Datagrams on a watched UDP port with real senders on loopback: the datagram road and its order
// of reactions, datagram sizes around the 1024-byte buffer, data that ends early, queued
// datagrams that count once, a notification with nothing left to read, ignored senders and
// disabled ports.
#include "watch/RecordingSink.h"
#include "watch/WatchFixture.h"

#include "net/Ipv6Probe.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// Each test starts with slot 0 assigned to "udp" and its port already open, because the
// constructor runs Assign and then OpenPorts before any test body sends.
class DatagramReadTest : public WatchFixture {
  protected:
    DatagramReadTest() {
        Assign(0, "udp");
        OpenPorts();
    }
    std::string Port() { return PortText(0); }
    std::string From(const UdpAttacker& sender, const std::string& who = "127.0.0.1") {
        return "UDP from address " + who + " remote port " + std::to_string(sender.LocalPort()) +
               " on local port " + Port();
    }
    // attackCount only grows, so tests wait for a running total rather than a difference; the
    // result is PumpUntil's own answer.
    bool WaitForAttacks(int count) {
        return PumpUntil([&] { return watch.attackCount >= count; });
    }
};

// With every reaction switched on, one datagram must give its view events in exactly this order.
TEST_F(DatagramReadTest, TheDatagramRoadInItsOrder) {
    PortSlot& slot = Slot(0);
    slot.ddelink = true;
    slot.copyaddress = true;
    slot.playsound = true;
    slot.soundfile = "udp.wav";
    slot.flashicon = true;
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(PortOf(0), "hello"));
    ASSERT_TRUE(WaitForAttacks(1));
    // The count comes first, then the last sender, the clipboard, the sender line, the /nuke
    // command with slot index 0, the data line, and the sound. Flashing is not a view event, so it
    // is checked apart through the Flasher.
    EXPECT_EQ(view.events, (std::vector<std::string>{"count 1", "last 127.0.0.1",
                                                     "clipboard 127.0.0.1", "log " + From(sender),
                                                     "command /nuke 0 127.0.0.1 " + Port() + " udp",
                                                     "log Data: hello", "sound udp.wav"}));
    EXPECT_TRUE(watch.Flasher().Flashing());
    EXPECT_EQ(slot.peerAddress.Str(), "127.0.0.1");
    // A reverse look-up that answers quickly must leave statusTexts empty.
    EXPECT_TRUE(view.statusTexts.empty()) << "a quick look-up leaves the status bar alone";
}

TEST_F(DatagramReadTest, AKnownSenderIsNamed) {
    Slot(0).ddelink = true;
    // The scripted resolver names 127.0.0.1. The sender line, the command, lastAttacker and
    // peerHostName must then all carry that name, with the address kept beside it where the format
    // shows both.
    resolver->AddHost("127.0.0.1", "pool-7.example");
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(PortOf(0), "x"));
    ASSERT_TRUE(WaitForAttacks(1));
    EXPECT_EQ(Messages().front(), From(sender, "pool-7.example (127.0.0.1)"));
    EXPECT_EQ(view.commands,
              std::vector<std::string>{"/nuke pool-7.example 127.0.0.1 " + Port() + " udp"});
    EXPECT_EQ(view.lastAttacker, "pool-7.example");
    EXPECT_EQ(Slot(0).peerHostName.Str(), "pool-7.example");
}

// A datagram longer than the buffer is still its sender's: it is reported with him, its first
// 1024 bytes as its data and its full length said, on either family.
TEST_F(DatagramReadTest, DatagramSizesAroundTheBuffer) {
    // `from` is the sending address, `size` the datagram length, and `dataPrefix` the start the
    // data line must have.
    struct Case {
        std::string from;
        std::size_t size;
        std::string dataPrefix;
    };
    // The sizes are empty, exactly the buffer, one byte over it, and 65507, the largest UDP
    // payload over IPv4. Lengths above 1024 are said with thousands separators.
    const std::vector<Case> cases = {
        {"127.0.0.1", 0, "Data: "},
        {"127.0.0.1", 1024, "Data: "},
        {"127.0.0.1", 1025, "Data (1,025 bytes, the first 1,024 kept): "},
        {"127.0.0.1", 65507, "Data (65,507 bytes, the first 1,024 kept): "},
        {"::1", 1024, "Data: "},
        {"::1", 1025, "Data (1,025 bytes, the first 1,024 kept): "},
        {"::1", 65507, "Data (65,507 bytes, the first 1,024 kept): "}};
    // The ::1 cases run only when Ipv6Unavailability() gives no text; otherwise they are skipped.
    const bool ipv6 = Ipv6Unavailability().empty();
    Slot(0).copyaddress = true;
    Slot(0).ddelink = true;
    std::vector<WatchEvent> events;
    // attacks mirrors the count across all cases, since attackCount is never reset between them.
    int attacks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " " + std::to_string(c.size));
        if (c.from == "::1" && !ipv6) {
            continue;
        }
        // Clearing the log and the commands each round lets the size checks below see only this
        // case's output.
        view.logLines.clear();
        view.commands.clear();
        UdpAttacker sender(c.from);
        // The bytes after the first 1024 differ, so a line showing any of them is caught.
        std::string datagram(std::min<std::size_t>(c.size, 1024), 'u');
        // Size 1025 gives 1024 'u' and then one 'v'; size 0 gives an empty datagram, whose data
        // line is just "Data: ".
        datagram.resize(c.size, 'v');
        ASSERT_TRUE(sender.SendTo(PortOf(0), datagram));
        ASSERT_TRUE(WaitForAttacks(++attacks));
        // The sender line and the data line must be the only two lines, whatever the size.
        ASSERT_EQ(Messages().size(), 2u);
        EXPECT_EQ(Messages()[0], From(sender, c.from));
        EXPECT_EQ(Messages()[1].substr(0, c.dataPrefix.size()), c.dataPrefix);
        // Finding no 'v' anywhere proves that nothing past byte 1024 reached the line.
        EXPECT_EQ(Messages()[1].find('v'), std::string::npos);
        EXPECT_EQ(view.lastAttacker, c.from);
        EXPECT_EQ(view.clipboard, c.from);
        EXPECT_EQ(view.commands.size(), 1u);
        EXPECT_EQ(Slot(0).peerAddress.Str(), c.from);
    }
}

TEST_F(DatagramReadTest, ALongDatagramKeepsItsFirst1024BytesAndTakesNoOtherInItsPlace) {
    RecordingSink outputs;
    watch.SetEventSink(outputs);
    UdpAttacker longSender("127.0.0.2");
    UdpAttacker shortSender("127.0.0.3");
    std::string datagram(1024, 'L');
    // 1024 'L' plus 976 'X' is 2000 bytes, hence "2,000 bytes" in dataLine.
    datagram += std::string(976, 'X');
    ASSERT_TRUE(longSender.SendTo(PortOf(0), datagram));
    ASSERT_TRUE(shortSender.SendTo(PortOf(0), "short"));
    ASSERT_TRUE(WaitForAttacks(1));
    // The extra 100 ms gives the queued short datagram time to be wrongly handled, if it were
    // going to be.
    PumpFor(100ms);
    const std::string dataLine =
        "Data (2,000 bytes, the first 1,024 kept): " + std::string(1024, 'L');
    ASSERT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages()[0], From(longSender, "127.0.0.2"));
    // Messages()[1] is not checked here; its full text is checked through the event at the end.
    EXPECT_EQ(Messages()[2], "Discarded 1 further datagram on local port " + Port() + " udp");
    EXPECT_EQ(watch.attackCount, 1);
    ASSERT_EQ(outputs.Kinds(), (std::vector<EventKind>{EventKind::Datagram, EventKind::Data,
                                                       EventKind::DatagramsUnseen}));
    // The Datagram and Data events both name the long sender and carry exactly its first 1024
    // bytes, with no 'X'.
    for (const WatchEvent& event : {outputs.events[0], outputs.events[1]}) {
        EXPECT_EQ(event.senderAddress, "127.0.0.2");
        EXPECT_EQ(event.senderPort, longSender.LocalPort());
        EXPECT_EQ(event.data, std::string(1024, 'L'));
    }
    EXPECT_EQ(outputs.events[1].text, dataLine) << "the log line is cut, its event is whole";
}

// The 100-byte datagram comes first so that the later, shorter ones would show left-over 'A's if
// bytes past their own length reached the line.
TEST_F(DatagramReadTest, EachDatagramShowsOnlyItsOwnBytes) {
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(PortOf(0), std::string(100, 'A')));
    ASSERT_TRUE(WaitForAttacks(1));
    ASSERT_TRUE(sender.SendTo(PortOf(0), "hi"));
    ASSERT_TRUE(WaitForAttacks(2));
    ASSERT_TRUE(sender.SendTo(PortOf(0), std::string("ab\0cd", 5)));
    ASSERT_TRUE(WaitForAttacks(3));
    // Index 3 is the second datagram's data line, since each datagram gives a sender line and then
    // a data line.
    EXPECT_EQ(Messages()[3], "Data: hi");
    // "ab\0cd" is five bytes, but its data line shows only "ab", stopping at the zero byte.
    EXPECT_EQ(Messages()[5], "Data: ab");
}

// Five datagrams are queued before the watch reads any of them. The first is reported, and the
// other four are summed in one line with the plural "datagrams".
TEST_F(DatagramReadTest, DatagramsQueuedBehindOneNotificationCountOnce) {
    UdpAttacker sender;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(sender.SendTo(PortOf(0), "burst " + std::to_string(i)));
    }
    ASSERT_TRUE(WaitForAttacks(1));
    PumpFor(100ms);
    EXPECT_EQ(watch.attackCount, 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              From(sender), "Data: burst 0",
                              "Discarded 4 further datagrams on local port " + Port() + " udp"}));
}

// A datagram arriving while the look-up waits is announced, then drained by the waiting
// handler; its notification then finds nothing, and must report nothing.
TEST_F(DatagramReadTest, ANotificationWithNothingLeftToReadHasNoEffect) {
    UdpAttacker first("127.0.0.2");
    UdpAttacker second("127.0.0.3");
    // Both wait before the watch reads: the first read takes the first, its drain the second,
    // so the notification the second raised finds nothing left.
    ASSERT_TRUE(first.SendTo(PortOf(0), "first"));
    ASSERT_TRUE(second.SendTo(PortOf(0), "second"));
    ASSERT_TRUE(WaitForAttacks(1));
    PumpFor(200ms);
    EXPECT_EQ(watch.attackCount, 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              From(first, "127.0.0.2"), "Data: first",
                              "Discarded 1 further datagram on local port " + Port() + " udp"}));
    // A single reverse look-up shows that the second sender was never looked up, and peerAddress
    // keeps the first sender.
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 1);
    EXPECT_EQ(Slot(0).peerAddress.Str(), "127.0.0.2");
}

TEST_F(DatagramReadTest, AnIgnoredSenderIsLookedUpAndDroppedWithoutDisablingThePort) {
    Ignore({"127.0.0.9"});
    // disable is set so that, were the ignored datagram counted, the port would switch itself off;
    // disabled must stay false.
    Slot(0).disable = true;
    UdpAttacker ignored("127.0.0.9");
    ASSERT_TRUE(ignored.SendTo(PortOf(0), "quiet"));
    // The started look-up shows the datagram was read. The pump that follows gives any wrongly
    // made reaction time to appear.
    ASSERT_TRUE(PumpUntil([&] { return resolver->ReverseLookupsStarted() == 1; }));
    PumpFor(100ms);
    EXPECT_EQ(watch.attackCount, 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(Slot(0).disabled);
    // An ignored sender is not stored in peerAddress either, so it stays empty.
    EXPECT_EQ(Slot(0).peerAddress.Str(), "");
}

TEST_F(DatagramReadTest, AnAttackOnADisablingPortDisablesItAndLaterDatagramsAreDropped) {
    Slot(0).disable = true;
    Slot(0).disablesecs = 20;
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(PortOf(0), "one"));
    // Disabling comes after the data line, as the third message.
    ASSERT_TRUE(WaitForMessage("Port " + Port() + " disabled for 20 seconds."));
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{From(sender), "Data: one",
                                        "Port " + Port() + " disabled for 20 seconds."}));
    EXPECT_TRUE(Slot(0).disabled);
    // From another sender, whose look-up shows that the datagram was taken.
    UdpAttacker other("127.0.0.2");
    ASSERT_TRUE(other.SendTo(PortOf(0), "two"));
    ASSERT_TRUE(PumpUntil([&] { return resolver->ReverseLookupsStarted() == 2; }));
    PumpFor(100ms);
    EXPECT_EQ(watch.attackCount, 1);
    EXPECT_EQ(Messages().size(), 3u);
    // 3000 bytes is over the buffer, so the drop must hold for a datagram that needs more than one
    // read too.
    ASSERT_TRUE(sender.SendTo(PortOf(0), std::string(3000, 'x')));
    PumpFor(100ms);
    EXPECT_EQ(watch.attackCount, 1) << "nor is a long one";
}

TEST_F(DatagramReadTest, ALongDatagramDisablesThePort) {
    Slot(0).disable = true;
    Slot(0).disablesecs = 5;
    UdpAttacker sender;
    // 1500 bytes exceed the buffer, yet the datagram still counts as one attack and disables the
    // port.
    ASSERT_TRUE(sender.SendTo(PortOf(0), std::string(1500, 'z')));
    ASSERT_TRUE(WaitForMessage("Port " + Port() + " disabled for 5 seconds."));
    EXPECT_EQ(watch.attackCount, 1);
    EXPECT_EQ(Messages()[0], From(sender));
}

TEST_F(DatagramReadTest, ADatagramOnATcpSpelledInCapitalsFindsNoSlot) {
    // Only the exact text "tcp" means TCP; "TCP" listens for datagrams that no slot claims.
    Slot(1).port = std::to_string(FreeLoopbackPort());
    // The protocol is the upper-case text "TCP". The port opens and its Ready line shows "TCP" as
    // written, yet a datagram sent there gives no attack.
    Slot(1).protocol = "TCP";
    watch.Listeners().OpenAllPorts();
    EXPECT_EQ(Messages().back(), "Ready using port " + PortText(1) + " TCP");
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(PortOf(1), "x"));
    PumpFor(200ms);
    EXPECT_EQ(watch.attackCount, 0);
}

}  // namespace
