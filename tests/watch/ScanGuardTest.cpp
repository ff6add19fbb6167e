// The port-scan guard with real connections, datagrams and probes: two held or two disabled ports
// make the next attack a scan, and so does a sender that touches three watched ports within a
// minute; a scan is counted, logged in two lines and shuts every assigned port for 120 ticks,
// after which each reopens whatever its own disable option.
#include "watch/RecordingSink.h"
#include "watch/WatchFixture.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>

namespace {

using namespace std::chrono_literals;

class ScanGuardTest : public WatchFixture {
  protected:
    ScanGuardTest() {
        watch.tables.settings.killportscan = true;
        Assign(0, "tcp");
        Assign(1, "tcp");
        Assign(2, "tcp");
        Assign(3, "udp");
        OpenPorts();
    }
    bool WaitForAttacks(int count) {
        return PumpUntil([&] { return watch.attackCount >= count; });
    }
};

TEST_F(ScanGuardTest, TwoHeldPortsMakeTheNextConnectionAScanThatShutsEveryPort) {
    Slot(2).configuration.disable = false;
    TcpAttacker first(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    TcpAttacker second(PortOf(1));
    ASSERT_TRUE(WaitForAttacks(2));
    const std::string lastAttacker = view.lastAttacker;
    view.logLines.clear();
    TcpAttacker scanner(PortOf(2));
    ASSERT_TRUE(WaitForAttacks(3));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Possible PortScan Detected.",
                                                    "Closing all open ports for 120 seconds."}));
    EXPECT_EQ(view.shownCount, 3);
    EXPECT_EQ(view.lastAttacker, lastAttacker);
    EXPECT_TRUE(watch.Listeners().ScanLockdownSeen());
    EXPECT_TRUE(ServerCloses(first));
    EXPECT_TRUE(ServerCloses(second));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Slot(i).disabled) << i;
        EXPECT_FALSE(Slot(i).holding) << i;
        EXPECT_EQ(Slot(i).disableSecondsLeft, 120) << i;
        EXPECT_EQ(Slot(i).server->MaxConnections(), 0) << i;
    }

    TcpAttacker refused(PortOf(0));
    EXPECT_TRUE(ServerCloses(refused));
    UdpAttacker dropped;
    ASSERT_TRUE(dropped.SendTo(PortOf(3), "x"));
    PumpFor(100ms);
    EXPECT_EQ(watch.attackCount, 3);
    EXPECT_EQ(Messages().size(), 2u);

    TickPDisable(119);
    EXPECT_EQ(Messages().size(), 2u);
    TickPDisable();
    EXPECT_EQ(MessagesFrom(2),
              (std::vector<std::string>{
                  "Port " + PortText(0) + " re-enabled.", "Port " + PortText(1) + " re-enabled.",
                  "Port " + PortText(2) + " re-enabled.", "Port " + PortText(3) + " re-enabled."}));
    TcpAttacker afterwards(PortOf(0));
    EXPECT_TRUE(WaitForAttacks(4));
}

TEST_F(ScanGuardTest, TwoDisabledPortsMakeAnyConnectionAScan) {
    Slot(1).disabled = true;
    Slot(3).disabled = true;
    TcpAttacker attacker(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Possible PortScan Detected.",
                                                    "Closing all open ports for 120 seconds."}));
}

TEST_F(ScanGuardTest, RepeatedConnectionsToOnePortAreNoScan) {
    TcpAttacker first(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    TcpAttacker second(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(2));
    TcpAttacker third(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(3));
    EXPECT_FALSE(watch.Listeners().ScanLockdownSeen());
    EXPECT_EQ(CountOf("Connection: 127.0.0.1 on port " + PortText(0) + " tcp"), 3);
}

TEST_F(ScanGuardTest, WithoutBlockPortScannersNoNumberOfConnectionsIsAScan) {
    watch.tables.settings.killportscan = false;
    std::vector<std::unique_ptr<TcpAttacker>> attackers;
    for (int round = 0; round < 3; ++round) {
        for (int slot = 0; slot < 3; ++slot) {
            attackers.push_back(std::make_unique<TcpAttacker>(PortOf(slot)));
        }
    }
    ASSERT_TRUE(WaitForAttacks(9));
    EXPECT_FALSE(watch.Listeners().ScanLockdownSeen());
    EXPECT_EQ(CountOf("Possible PortScan Detected."), 0);
}

TEST_F(ScanGuardTest, TheHeldPortsRuleCountsOnlyAssignedSlots) {
    watch.tables.settings.scanports = 0;  // the sender rule stays silent
    struct Case {
        std::vector<int> holding;
        std::vector<int> disabled;
        bool suspected;
    };
    const std::vector<Case> cases = {
        {{}, {}, false},   {{0}, {}, false},     {{0, 1}, {}, true},   {{}, {0, 1}, true},
        {{0}, {1}, false}, {{0, 10}, {}, false}, {{}, {2, 11}, false}, {{0, 1, 2}, {3}, true},
    };
    for (const Case& c : cases) {
        for (PortSlot& slot : watch.tables.slots) {
            slot.holding = false;
            slot.disabled = false;
        }
        for (int i : c.holding) {
            Slot(i).holding = true;
        }
        for (int i : c.disabled) {
            Slot(i).disabled = true;
        }
        const ScanJudgement scan =
            watch.Guard().OnArrival({.sender = *zembrik::IpAddress::Parse("192.0.2.7"),
                                     .localPort = PortOf(0),
                                     .arrived = SenderScanRule::Clock::now()});
        EXPECT_EQ(scan.rule, c.suspected ? ScanGuard::heldPortsRule : "")
            << testing::PrintToString(c.holding) << " " << testing::PrintToString(c.disabled);
    }
}

TEST_F(ScanGuardTest, ALockdownRestartsTheCountdownOfAnAlreadyDisabledPort) {
    Slot(0).disabled = true;
    Slot(0).disableSecondsLeft = 3;
    watch.Road().LockDown();
    EXPECT_EQ(Slot(0).disableSecondsLeft, 120);
    EXPECT_FALSE(Slot(10).disabled) << "unassigned slots are left alone";
    EXPECT_TRUE(view.commands.empty());
    EXPECT_TRUE(view.sounds.empty());
}

TEST_F(ScanGuardTest, ALockdownClosesHeldConnectionsThatHaveUnreadData) {
    // Closing a connection reads out what it still holds; that read disables its own port and
    // closes the port's connections, and the lock-down must carry on past them.
    Slot(0).configuration.disable = true;
    TcpAttacker first(PortOf(0));
    TcpAttacker second(PortOf(1));
    ASSERT_TRUE(WaitForAttacks(2));
    view.logLines.clear();
    testing::internal::CaptureStderr();
    resolver->Hold();
    // A sender of its own, whose name was not looked up lately, so its attack waits for one.
    const int lookupsBefore = resolver->ReverseLookupsStarted();
    TcpAttacker scanner(PortOf(2), "127.0.0.2");
    WhenReady whileWaiting(
        [&] { return resolver->ReverseLookupsStarted() > lookupsBefore; },
        [&] {
            // The scanner's look-up hangs: it holds up only him.
            watch.Waiting().Tick(WaitingAttacks::Clock::now() + WaitingAttacks::quickLookup);
            first.Send("pending");  // read at once, the scanner still waits
            resolver->Release();
        });
    ASSERT_TRUE(WaitForAttacks(3));
    PumpFor(100ms);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  "Data: pending", "Disconnect: 127.0.0.1 on port " + PortText(0) + " tcp",
                  "Port " + PortText(0) + " disabled for 60 seconds.",
                  "Possible PortScan Detected.", "Closing all open ports for 120 seconds."}));
    EXPECT_TRUE(ServerCloses(first));
    EXPECT_TRUE(ServerCloses(second));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Slot(i).disableSecondsLeft, 120) << i;
    }
}

// The sender rule: attacks that never hold a port, as a wide scan's connections closed at once,
// datagrams and probes, still reveal a scan when one sender touches three ports.
class SenderRuleTest : public ScanGuardTest {
  protected:
    SenderRuleTest() {
        Assign(4, "udp");
        Assign(5, "udp");
        OpenPorts();
        watch.SetEventSink(sink);
    }
    // A connection that the sender closes at once, reported and ended before this returns.
    void ConnectAndClose(int slot, const std::string& from = "127.0.0.1") {
        const int before = watch.attackCount;
        TcpAttacker attacker(PortOf(slot), from);
        ASSERT_TRUE(attacker.Connected());
        ASSERT_TRUE(WaitForAttacks(before + 1));
        attacker.Close();
        ASSERT_TRUE(PumpUntil([&] { return !Slot(slot).holding || Slot(slot).disabled; }));
    }
    void SendDatagram(int slot) {
        const int before = watch.attackCount;
        UdpAttacker sender;
        ASSERT_TRUE(sender.SendTo(PortOf(slot), "x"));
        ASSERT_TRUE(WaitForAttacks(before + 1));
    }
    void Probe(int slot, ProbeKind kind, const std::string& from = "127.0.0.1") {
        const int before = watch.attackCount;
        watch.ProbeSeen(
            {.kind = kind, .address = *zembrik::IpAddress::Parse(from), .port = PortOf(slot)});
        ASSERT_TRUE(WaitForAttacks(before + 1));
    }
    std::vector<const WatchEvent*> ScanEvents() const {
        std::vector<const WatchEvent*> scans;
        for (const WatchEvent& event : sink.events) {
            if (event.kind == EventKind::Scan) {
                scans.push_back(&event);
            }
        }
        return scans;
    }
    // One lock-down by the rule, whose scan and lock-down events say whether the evidence proved
    // the sender and name the ports of the slots that made the scan.
    void ExpectOneLockdownBy(std::string_view rule, bool senderProven,
                             std::initializer_list<int> scannedSlots) {
        EXPECT_EQ(CountOf("Possible PortScan Detected."), 1);
        EXPECT_EQ(CountOf("Closing all open ports for 120 seconds."), 1);
        ASSERT_GE(Messages().size(), 2u);
        EXPECT_EQ(Messages().back(), "Closing all open ports for 120 seconds.");
        EXPECT_TRUE(watch.Listeners().ScanLockdownSeen());
        for (int i : {0, 1, 2, 3, 4, 5}) {
            EXPECT_TRUE(Slot(i).disabled) << i;
        }
        const std::vector<const WatchEvent*> scans = ScanEvents();
        ASSERT_EQ(scans.size(), 1u);
        EXPECT_EQ(scans[0]->senderAddress, "127.0.0.1");
        EXPECT_EQ(scans[0]->scanRule, rule);
        EXPECT_EQ(scans[0]->senderProven, senderProven);
        std::map<int, std::string> ports;  // in the order of their numbers
        for (int slot : scannedSlots) {
            ports[PortOf(slot)] =
                PortText(slot) + "/" + std::string(Slot(slot).configuration.protocol.View());
        }
        std::string portsText;
        for (const auto& [number, text] : ports) {
            portsText += (portsText.empty() ? "" : ", ") + text;
        }
        EXPECT_EQ(scans[0]->scanPorts, portsText);
        const auto lockdown =
            std::ranges::find(sink.events, EventKind::Lockdown, &WatchEvent::kind);
        ASSERT_NE(lockdown, sink.events.end());
        EXPECT_EQ(lockdown->senderProven, senderProven);
        EXPECT_EQ(lockdown->scanPorts, portsText);
    }

    RecordingSink sink;
};

TEST_F(SenderRuleTest, ConnectionsClosedAtOnceOnThreePortsAreAScan) {
    ConnectAndClose(0);
    ConnectAndClose(1);
    EXPECT_FALSE(watch.Listeners().ScanLockdownSeen());
    ConnectAndClose(2);
    ExpectOneLockdownBy(ScanGuard::senderPortsRule, true, {0, 1, 2});
    EXPECT_EQ(CountOf("Connection: 127.0.0.1 on port " + PortText(2) + " tcp"), 0);
    EXPECT_EQ(watch.attackCount, 3);
}

TEST_F(SenderRuleTest, WithTheSenderRuleOffOnlyHeldPortsMakeAScan) {
    watch.tables.settings.scanports = 0;
    for (int slot : {0, 1, 2, 0, 1, 2}) {
        ConnectAndClose(slot);
    }
    EXPECT_FALSE(watch.Listeners().ScanLockdownSeen());
    EXPECT_TRUE(ScanEvents().empty());
}

// Datagrams and probes carry whatever sender address they were given: by default they are
// counted, logged and told as claimed, but they never hold a port or feed the sender rule, so
// forged packets on every watched port, again and again, never shut the ports.
TEST_F(SenderRuleTest, ForgedDatagramsAndProbesOnEveryPortNeverLockDown) {
    for (int round = 0; round < 3; ++round) {
        for (int slot : {3, 4, 5}) {
            SendDatagram(slot);
        }
        // Three probes from three made-up senders, and six from one.
        for (int slot : {0, 1, 2}) {
            Probe(slot, ProbeKind::Fin, "127.0.0." + std::to_string(10 + slot));
            EXPECT_FALSE(Slot(slot).holding) << slot;
        }
        for (int slot : {0, 1, 2}) {
            Probe(slot, ProbeKind::HalfOpen);
            Probe(slot, ProbeKind::Null);
        }
    }
    EXPECT_FALSE(watch.Listeners().ScanLockdownSeen());
    EXPECT_TRUE(ScanEvents().empty());
    EXPECT_EQ(watch.attackCount, 36);
    int attacks = 0;
    for (const WatchEvent& event : sink.events) {
        if (IsAttack(event.kind)) {
            EXPECT_EQ(event.senderProven, false) << event.text;
            ++attacks;
        }
    }
    EXPECT_EQ(attacks, 36);
}

TEST_F(SenderRuleTest, WithScanUnprovenDatagramsToThreePortsAreAnUnverifiedScan) {
    watch.tables.settings.scanunproven = true;
    SendDatagram(3);
    SendDatagram(4);
    SendDatagram(5);
    ExpectOneLockdownBy(ScanGuard::senderPortsRule, false, {3, 4, 5});
    EXPECT_EQ(CountOf("Data: x"), 2);
    EXPECT_EQ(watch.attackCount, 3);
    // The locked-down ports drop what follows unseen.
    UdpAttacker late;
    ASSERT_TRUE(late.SendTo(PortOf(3), "late"));
    PumpFor(100ms);
    EXPECT_EQ(watch.attackCount, 3);
    EXPECT_EQ(CountOf("Possible PortScan Detected."), 1);
}

TEST_F(SenderRuleTest, ADatagramWhileTwoPortsAreDisabledIsAScanByTheHeldPortsRule) {
    Slot(1).disabled = true;
    Slot(2).disabled = true;
    SendDatagram(3);
    ExpectOneLockdownBy(ScanGuard::heldPortsRule, false, {1, 2, 3});
}

TEST_F(SenderRuleTest, ConnectionsHeldOnTwoPortsMakeAConnectionAProvenScan) {
    Slot(2).configuration.disable = false;
    TcpAttacker first(PortOf(0));
    ASSERT_TRUE(WaitForAttacks(1));
    TcpAttacker second(PortOf(1));
    ASSERT_TRUE(WaitForAttacks(2));
    TcpAttacker third(PortOf(2));
    ASSERT_TRUE(WaitForAttacks(3));
    ExpectOneLockdownBy(ScanGuard::heldPortsRule, true, {0, 1, 2});
}

// One sender's connection, datagram and probe: claimed evidence counts only when asked to, and
// then the scan it made is unverified.
TEST_F(SenderRuleTest, AConnectionADatagramAndAProbeOfOneSenderAreAScanOnlyWithScanUnproven) {
    for (const bool scanUnproven : {false, true}) {
        SCOPED_TRACE(scanUnproven);
        watch.tables.settings.scanunproven = scanUnproven;
        ConnectAndClose(0);
        SendDatagram(3);
        Probe(1, ProbeKind::Ack);
        if (scanUnproven) {
            ExpectOneLockdownBy(ScanGuard::senderPortsRule, false, {0, 1, 3});
        } else {
            EXPECT_TRUE(ScanEvents().empty());
            EXPECT_FALSE(watch.Listeners().ScanLockdownSeen());
        }
    }
}

// Claimed senders can neither push a scanner's connections out of the sender rule nor, with
// scanunproven on, a scanner already seen on two ports.
TEST_F(SenderRuleTest, AFloodOfForgedSendersBetweenAScannersAttacksHidesNoScan) {
    watch.tables.settings.scanunproven = true;
    ScanGuard& guard = watch.Guard();
    const auto now = SenderScanRule::Clock::now();
    const auto attack = [&](Attack::Kind kind, const std::string& from, int slot,
                            std::string_view protocol = "tcp") {
        return guard
            .OnArrival({.kind = kind,
                        .sender = *zembrik::IpAddress::Parse(from),
                        .localPort = PortOf(slot),
                        .protocol = protocol,
                        .arrived = now})
            .rule;
    };
    const auto flood = [&] {
        for (std::uint32_t i = 0; i < SenderScanRule::defaultMaxSenders + 1000; ++i) {
            const std::string forged = "10." + std::to_string(i >> 16) + "." +
                                       std::to_string(i >> 8 & 255) + "." + std::to_string(i & 255);
            ASSERT_EQ(attack(Attack::Kind::Datagram, forged, 3, "udp"), "");
        }
    };
    EXPECT_EQ(attack(Attack::Kind::Connection, "192.0.2.1", 0), "");
    flood();
    EXPECT_EQ(attack(Attack::Kind::Connection, "192.0.2.1", 1), "");
    EXPECT_EQ(attack(Attack::Kind::Probe, "192.0.2.2", 0), "");
    EXPECT_EQ(attack(Attack::Kind::Probe, "192.0.2.2", 1), "");
    flood();
    EXPECT_EQ(attack(Attack::Kind::Connection, "192.0.2.1", 2), ScanGuard::senderPortsRule);
    EXPECT_EQ(attack(Attack::Kind::Probe, "192.0.2.2", 2), ScanGuard::senderPortsRule);
}

TEST_F(SenderRuleTest, OrdinaryTrafficIsNoScan) {
    // One sender on one port, again and again; two senders on two ports each.
    for (int round = 0; round < 4; ++round) {
        ConnectAndClose(0);
        SendDatagram(3);
    }
    ConnectAndClose(1, "127.0.0.2");
    ConnectAndClose(2, "127.0.0.2");
    EXPECT_FALSE(watch.Listeners().ScanLockdownSeen());
    EXPECT_TRUE(ScanEvents().empty());
    EXPECT_EQ(watch.attackCount, 10);
}

// A datagram is an attack on a watched port like any other: UDP ports that disable themselves
// are counted by the scan guard, and a datagram to a third port while two are disabled is a
// scan.
TEST_F(ScanGuardTest, AScanOverUdpPortsThatDisableThemselvesShutsEveryPort) {
    Assign(4, "udp");
    Assign(5, "udp");
    OpenPorts();
    for (int i : {3, 4, 5}) {
        Slot(i).configuration.disable = true;
    }
    UdpAttacker scanner("127.0.0.2");
    for (int i : {3, 4}) {
        ASSERT_TRUE(scanner.SendTo(PortOf(i), "probe"));
        ASSERT_TRUE(PumpUntil([&] { return Slot(i).disabled; }));
    }
    view.logLines.clear();
    ASSERT_TRUE(scanner.SendTo(PortOf(5), "probe"));
    ASSERT_TRUE(WaitForAttacks(3));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Possible PortScan Detected.",
                                                    "Closing all open ports for 120 seconds."}));
    EXPECT_TRUE(watch.Listeners().ScanLockdownSeen());
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(Slot(i).disabled) << i;
        EXPECT_EQ(Slot(i).disableSecondsLeft, 120) << i;
    }
}

}  // namespace
