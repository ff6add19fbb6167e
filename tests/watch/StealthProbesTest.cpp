// Probes handed to the watch as the packet watcher posts them: named through the scripted
// resolver, judged, counted, logged and answered like connections, fed to the port-scan guard,
// and never reported for a closed port or an ignored sender.
#include "watch/AttackLines.h"
#include "watch/RecordingProbeSource.h"
#include "watch/RecordingSink.h"
#include "watch/WatchFixture.h"

#include <QTimer>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Test addresses are literals known to parse, so the result is taken without a check.
zembrik::IpAddress Address(const std::string& text) {
    return zembrik::IpAddress::Parse(text).value();
}

// Line shape: kind name and "scan:", then "host (address)" when a host is known or the bare
// address, then the port and protocol. OddFlags adds its set flags in brackets, in the order the
// expected lines list them. A folded finding then adds its count with thousands commas, the probe
// noun, and "in 1 s". A count of 1 takes the singular noun.
TEST(ProbeLineTest, EachKindHasItsLineInBothSenderFormsAndFoldedCountsAreSpelledOut) {
    struct Case {
        ProbeKind kind;
        const char* host;
        std::int64_t count;
        bool folded;
        std::uint8_t flags;
        const char* line;
    };
    const Case cases[] = {
        {ProbeKind::HalfOpen, "evil.example", 1, false, 0,
         "Half-open scan: evil.example (192.0.2.7) on port 42001 tcp"},
        {ProbeKind::Fin, "", 1, false, 0, "FIN scan: 192.0.2.7 on port 42001 tcp"},
        {ProbeKind::Null, "", 1, false, 0, "NULL scan: 192.0.2.7 on port 42001 tcp"},
        {ProbeKind::Xmas, "evil.example", 1, false, 0,
         "Xmas scan: evil.example (192.0.2.7) on port 42001 tcp"},
        {ProbeKind::Ack, "", 1, false, 0, "ACK scan: 192.0.2.7 on port 42001 tcp"},
        {ProbeKind::Maimon, "evil.example", 1, false, 0,
         "Maimon scan: evil.example (192.0.2.7) on port 42001 tcp"},
        {ProbeKind::Fragmented, "", 1, false, 0, "Fragmented scan: 192.0.2.7 on port 42001 tcp"},
        {ProbeKind::OddFlags, "", 1, false, 0x28,
         "Odd-flags scan: 192.0.2.7 on port 42001 tcp [URG,PSH]"},
        {ProbeKind::OddFlags, "evil.example", 1, false, 0xff,
         "Odd-flags scan: evil.example (192.0.2.7) on port 42001 tcp "
         "[CWR,ECE,URG,ACK,PSH,RST,SYN,FIN]"},
        {ProbeKind::HalfOpen, "", 2417, true, 0,
         "Half-open scan: 192.0.2.7 on port 42001 tcp, 2,417 half-open probes in 1 s"},
        {ProbeKind::Fin, "", 2, true, 0,
         "FIN scan: 192.0.2.7 on port 42001 tcp, 2 FIN probes in 1 s"},
        {ProbeKind::Xmas, "", 1234567, true, 0,
         "Xmas scan: 192.0.2.7 on port 42001 tcp, 1,234,567 Xmas probes in 1 s"},
        {ProbeKind::Null, "", 100, true, 0,
         "NULL scan: 192.0.2.7 on port 42001 tcp, 100 NULL probes in 1 s"},
        // A remainder of one still says it is a count, so it does not read as a new probe.
        {ProbeKind::HalfOpen, "", 1, true, 0,
         "Half-open scan: 192.0.2.7 on port 42001 tcp, 1 half-open probe in 1 s"},
        {ProbeKind::Ack, "", 3, true, 0,
         "ACK scan: 192.0.2.7 on port 42001 tcp, 3 ACK probes in 1 s"},
        {ProbeKind::Maimon, "", 1, true, 0,
         "Maimon scan: 192.0.2.7 on port 42001 tcp, 1 Maimon probe in 1 s"},
        {ProbeKind::Fragmented, "", 12, true, 0,
         "Fragmented scan: 192.0.2.7 on port 42001 tcp, 12 fragmented probes in 1 s"},
        {ProbeKind::OddFlags, "", 2, true, 0x29,
         "Odd-flags scan: 192.0.2.7 on port 42001 tcp [URG,PSH,FIN], 2 odd-flags probes in 1 s"},
    };
    for (const Case& c : cases) {
        // Only kind, host, count, flags and folded change between cases; the address and port stay
        // fixed.
        const ProbeFinding probe{.kind = c.kind,
                                 .address = Address("192.0.2.7"),
                                 .port = 42001,
                                 .count = c.count,
                                 .flags = c.flags,
                                 .folded = c.folded};
        EXPECT_EQ(ProbeLine(probe, c.host), c.line);
    }
}

class StealthProbesTest : public WatchFixture {
  protected:
    // Slots 0 to 2 are tcp and slot 3 is udp, and all are opened before the recording source is
    // attached.
    StealthProbesTest() {
        Assign(0, "tcp");
        Assign(1, "tcp");
        Assign(2, "tcp");
        Assign(3, "udp");
        OpenPorts();
        // Only to see what the packet watcher is told of the open ports.
        watch.StealthScans().UseSourceMaker(RecordingSources(packetWatcher));
        watch.StealthScans().Apply(true);
    }
    // The source records into this fixture, which goes before the watch that holds it.
    ~StealthProbesTest() override { watch.StealthScans().Apply(false); }
    // Folded is set only when count exceeds one, so a single probe's line carries no count suffix.
    void Probe(int slot, ProbeKind kind = ProbeKind::HalfOpen,
               const std::string& sender = "127.0.0.1", std::int64_t count = 1) {
        watch.ProbeSeen(ProbeFinding{.kind = kind,
                                     .address = Address(sender),
                                     .port = PortOf(slot),
                                     .count = count,
                                     .folded = count > 1});
    }
    // attackCount grows by each probe a finding stands for, so one folded finding can satisfy a
    // large count.
    bool WaitForCount(int count) {
        return PumpUntil([&] { return watch.attackCount >= count; });
    }

    SourceRecord packetWatcher;
    // Each entry is one list of ports handed to the packet watcher, and the last entry is the most
    // recent.
    std::vector<std::vector<std::uint16_t>>& toldPorts = packetWatcher.ports;
};

TEST_F(StealthProbesTest, AProbeIsAnAttackOnItsPortWithItsSendersName) {
    resolver->AddHost("127.0.0.1", "evil.example");
    Slot(0).ddelink = true;
    Slot(0).copyaddress = true;
    Slot(0).playsound = true;
    Slot(0).soundfile = "alarm.wav";
    Probe(0);
    ASSERT_TRUE(WaitForCount(1));
    // A probe takes the same steps as a connection, in the same order. The nuke command carries
    // the name, address, port text and protocol.
    EXPECT_EQ(view.events,
              (std::vector<std::string>{
                  "count 1",
                  "log Half-open scan: evil.example (127.0.0.1) on port " + PortText(0) + " tcp",
                  "last evil.example",
                  "command /nuke evil.example 127.0.0.1 " + PortText(0) + " tcp",
                  "clipboard evil.example",
                  "sound alarm.wav",
              }));
    EXPECT_FALSE(Slot(0).holding) << "a probe's sender may be forged: it holds no port";
    EXPECT_EQ(Slot(0).peerAddress.Str(), "127.0.0.1");
    // Ten ticks of the disable timer still find nothing held.
    TickPDisable(10);
    EXPECT_FALSE(Slot(0).holding);
}

TEST_F(StealthProbesTest, AProbesEventCarriesItsSenderPortAndItsHoldEndsWithoutALine) {
    RecordingSink sink;
    watch.SetEventSink(sink);
    // Only senderPort is set beyond kind, address and port, and it must reach the event unchanged.
    watch.ProbeSeen(ProbeFinding{.kind = ProbeKind::Ack,
                                 .address = Address("127.0.0.1"),
                                 .port = PortOf(0),
                                 .senderPort = 40123});
    ASSERT_TRUE(WaitForCount(1));
    ASSERT_EQ(sink.Kinds(), std::vector{EventKind::Probe});
    EXPECT_EQ(sink.events[0].senderPort, 40123);
    EXPECT_EQ(sink.events[0].watchedPort, PortOf(0));
    // No connection was held, so none timed out.
    TickPDisable(10);
    EXPECT_FALSE(Slot(0).holding);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"ACK scan: 127.0.0.1 on port " + PortText(0) + " tcp"}));
    // Ticking produced no event of its own, so the sink still holds just the probe.
    EXPECT_EQ(sink.Kinds(), std::vector{EventKind::Probe});
}

TEST_F(StealthProbesTest, AProbesEventNamesItsKindItsFoldedCountAndTheReactionsTaken) {
    RecordingSink sink;
    watch.SetEventSink(sink);
    Slot(0).copyaddress = true;
    Slot(0).playsound = true;
    Slot(0).soundfile = "alarm.wav";
    const std::vector<std::pair<ProbeKind, std::string>> kinds{
        {ProbeKind::HalfOpen, "half-open"},
        {ProbeKind::Fin, "fin"},
        {ProbeKind::Null, "null"},
        {ProbeKind::Xmas, "xmas"},
        {ProbeKind::Ack, "ack"},
        {ProbeKind::Maimon, "maimon"},
        {ProbeKind::OddFlags, "odd-flags"},
        {ProbeKind::Fragmented, "fragmented"},
    };
    // Each kind is sent as a folded finding of 3, so the running total waited for is 3, 6 and so
    // on up to 24.
    int sent = 0;
    for (const auto& [kind, name] : kinds) {
        Probe(0, kind, "127.0.0.1", 3);
        sent += 3;
        ASSERT_TRUE(WaitForCount(sent)) << name;
    }
    ASSERT_EQ(sink.events.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const WatchEvent& event = sink.events[i];
        // Each kind is named in lower case and hyphenated where the name has two words. The
        // reactions list names only the options set on slot 0, in the order copy then sound.
        EXPECT_EQ(event.probeKind, kinds[i].second);
        EXPECT_EQ(event.foldedCount, 3u);
        EXPECT_EQ(event.reactions, "copy,sound");
        EXPECT_EQ(event.timeMicroseconds / 1'000'000, event.time) << "one moment, two precisions";
    }
}

TEST_F(StealthProbesTest, AFoldedFindingCountsEveryProbeItStandsFor) {
    // Counts 1 and 2417 total 2418. One look-up serves both findings because the first answer is
    // kept.
    Probe(0, ProbeKind::HalfOpen, "127.0.0.1", 1);
    Probe(0, ProbeKind::HalfOpen, "127.0.0.1", 2417);
    ASSERT_TRUE(WaitForCount(2418));
    EXPECT_EQ(view.shownCount, 2418);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Half-open scan: 127.0.0.1 on port " + PortText(0) + " tcp",
                              "Half-open scan: 127.0.0.1 on port " + PortText(0) +
                                  " tcp, 2,417 half-open probes in 1 s",
                          }));
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 1) << "the name is kept for the flood";
}

// With both settings on, three probes from one sender on three ports trip the rule. The third
// probe is counted but its own line is not in the log; the two port-scan lines appear instead.
TEST_F(StealthProbesTest, WithScanUnprovenProbesOfThreePortsAreAPortScanThatShutsEveryPort) {
    watch.tables.settings.killportscan = true;
    watch.tables.settings.scanunproven = true;
    Probe(0, ProbeKind::HalfOpen);
    Probe(1, ProbeKind::Fin);
    Probe(2, ProbeKind::Xmas);
    ASSERT_TRUE(WaitForCount(3));
    PumpFor(100ms);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Half-open scan: 127.0.0.1 on port " + PortText(0) + " tcp",
                              "FIN scan: 127.0.0.1 on port " + PortText(1) + " tcp",
                              "Possible PortScan Detected.",
                              "Closing all open ports for 120 seconds.",
                          }));
    EXPECT_TRUE(watch.Listeners().ScanLockdownSeen());
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Slot(i).disabled) << i;
    }
    // After the lockdown the last list handed to the packet watcher is empty, so every port, the
    // udp slot included, is shut.
    ASSERT_FALSE(toldPorts.empty());
    EXPECT_TRUE(toldPorts.back().empty()) << "the packet watcher is told no port is open";

    Probe(0, ProbeKind::Null);  // a locked-down port reports nothing
    PumpFor(200ms);
    // The count stays at 3 and no line is added, so the probe on a locked-down port was dropped.
    EXPECT_EQ(watch.attackCount, 3);
    EXPECT_EQ(Messages().size(), 4u);
}

TEST_F(StealthProbesTest, NothingIsReportedForAClosedPortOrAnIgnoredSender) {
    resolver->AddHost("127.0.0.3", "scanner.ignored.example");
    Ignore({"127.0.0.2", "ignored.example"});
    Slot(1).disabled = true;
    Probe(0, ProbeKind::Fin, "127.0.0.2");
    Probe(0, ProbeKind::Fin, "127.0.0.3");
    Probe(1, ProbeKind::Fin);
    // A probe is tcp, so the port number of the udp slot 3 matches no watched slot.
    Probe(3, ProbeKind::Fin);  // a UDP slot's port number
    PumpFor(300ms);
    watch.Listeners().CloseAllPorts();
    // Whatever closing the ports logged is cleared, so the check below sees only lines caused by
    // probes.
    view.logLines.clear();
    Probe(2, ProbeKind::Fin);
    PumpFor(300ms);
    EXPECT_EQ(watch.attackCount, 0);
    EXPECT_TRUE(Messages().empty());
    // A shownCount of -1 means the counter was never shown at all.
    EXPECT_EQ(view.shownCount, -1);
}

TEST_F(StealthProbesTest, ThePortShutsAtOnceWhenItsOptionsSaySo) {
    // The port is shut at once with its own 30 seconds, and the line about it follows the probe's
    // line.
    Slot(0).disable = true;
    Slot(0).disablesecs = 30;
    Probe(0, ProbeKind::Null, "::1");
    ASSERT_TRUE(WaitForCount(1));
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "NULL scan: ::1 on port " + PortText(0) + " tcp",
                              "Port " + PortText(0) + " disabled for 30 seconds.",
                          }));
    EXPECT_TRUE(Slot(0).disabled);
    EXPECT_FALSE(Slot(0).holding);
    // Only the ports of slots 1 and 2 are passed on: slot 0 is shut and the udp slot 3 is not
    // among them.
    EXPECT_EQ(toldPorts.back(), (std::vector<std::uint16_t>{PortOf(1), PortOf(2)}));
}

TEST_F(StealthProbesTest, AProbeIsReportedWhileAnotherSendersLookUpHangs) {
    resolver->HoldAddress("127.0.0.1");
    TcpAttacker attacker(PortOf(0));
    std::vector<std::string> messagesDuringWait;
    WhenReady whileWaiting([&] { return resolver->ReverseLookupsStarted() == 1; },
                           [&] {
                               Probe(1, ProbeKind::Fin, "::1");
                               // Past the moment a look-up counts as quick.
                               QTimer::singleShot(WaitingAttacks::quickLookup + 200ms, [&] {
                                   messagesDuringWait = Messages();
                                   resolver->Release();
                               });
                           });
    ASSERT_TRUE(WaitForCount(2));
    ASSERT_TRUE(WaitForLines(2));
    // While the look-up hung, only the probe's line was written. The connection's line came after
    // release, so the log order is probe first.
    EXPECT_EQ(messagesDuringWait,
              std::vector<std::string>{"FIN scan: ::1 on port " + PortText(1) + " tcp"});
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "FIN scan: ::1 on port " + PortText(1) + " tcp",
                              "Connection: 127.0.0.1 on port " + PortText(0) + " tcp",
                          }));
}

}  // namespace
