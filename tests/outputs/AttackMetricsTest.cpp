// The metrics of a known sequence of events, as the node exporter's textfile collector reads
// them: attacks by port, protocol and kind (a folded probe line counts every probe), scans,
// lock-downs and single-port shuts, the last attack's time, the watch's state and the outputs'
// failures; events that are no attack leave the attack counts alone.
#include "outputs/metrics/AttackMetrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds an event with a fixed sender, and it is marked proven only for a Connection, so
// connection samples carry sender_proven="true" and datagram and probe samples carry "false";
// folded defaults to 1, so one event counts as one attack.
WatchEvent Event(EventKind kind, std::uint16_t port, const char* protocol, std::time_t time,
                 std::uint32_t folded = 1) {
    return {.kind = kind,
            .time = time,
            .senderAddress = "192.0.2.7",
            .watchedPort = port,
            .protocol = protocol,
            .foldedCount = folded,
            .senderProven = kind == EventKind::Connection};
}

TEST(AttackMetricsTest, AKnownSequenceOfEventsGivesItsCounts) {
    AttackMetrics metrics;
    // Two connections on 139 (at 100 and 103), a Data and a Disconnect that are no attacks, one
    // datagram on 19, a probe on 139 standing for 2417 folded probes, one probe on 53, then a port
    // shut, a scan and a lockdown at 108 and a PortReady at 300.
    for (const WatchEvent& event : {
             Event(EventKind::Connection, 139, "tcp", 100),
             Event(EventKind::Data, 139, "tcp", 101),
             Event(EventKind::Disconnect, 139, "tcp", 102),
             Event(EventKind::Connection, 139, "tcp", 103),
             Event(EventKind::Datagram, 19, "udp", 104),
             Event(EventKind::Probe, 139, "tcp", 105, 2417),
             Event(EventKind::Probe, 53, "tcp", 106),
             Event(EventKind::PortDisabled, 139, "tcp", 107),
             Event(EventKind::Scan, 0, "", 108),
             Event(EventKind::Lockdown, 0, "", 108),
             Event(EventKind::PortReady, 139, "tcp", 300),
         }) {
        metrics.Count(event);
    }
    // Exposition takes the gauges and the sink failure counts from these facts; only the counters
    // and the last attack time come from Count.
    const std::string text =
        metrics.Exposition({.portsWatched = 6,
                            .portsOpen = 4,
                            .stealthDetection = true,
                            .sinkFailures = {{"webhook", 3}, {"events_file", 0}}});

    // Worked numbers: 139 connection is 2 because Data and Disconnect add nothing; 139 probe is
    // 2417 from foldedCount; the last attack time is 106, the probe on 53, because the scan,
    // lockdown and PortReady that come later are not attacks. Samples come in port order 19, 53,
    // 139, and sinks in name order, events_file before webhook, though the facts list webhook
    // first.
    EXPECT_EQ(text,
              "# HELP zembrik_attacks_total Attacks on watched ports (connections, datagrams, "
              "stealth probes).\n"
              "# TYPE zembrik_attacks_total counter\n"
              "zembrik_attacks_total{port=\"19\",protocol=\"udp\",kind=\"datagram\","
              "sender_proven=\"false\"} 1\n"
              "zembrik_attacks_total{port=\"53\",protocol=\"tcp\",kind=\"probe\","
              "sender_proven=\"false\"} 1\n"
              "zembrik_attacks_total{port=\"139\",protocol=\"tcp\",kind=\"connection\","
              "sender_proven=\"true\"} 2\n"
              "zembrik_attacks_total{port=\"139\",protocol=\"tcp\",kind=\"probe\","
              "sender_proven=\"false\"} 2417\n"
              "# HELP zembrik_scans_total Port scans recognised.\n"
              "# TYPE zembrik_scans_total counter\n"
              "zembrik_scans_total 1\n"
              "# HELP zembrik_lockdowns_total Times every port was shut after a port scan.\n"
              "# TYPE zembrik_lockdowns_total counter\n"
              "zembrik_lockdowns_total 1\n"
              "# HELP zembrik_port_disables_total Times a single port was shut for its seconds "
              "after an attack.\n"
              "# TYPE zembrik_port_disables_total counter\n"
              "zembrik_port_disables_total 1\n"
              "# HELP zembrik_ports_watched Ports assigned to a slot.\n"
              "# TYPE zembrik_ports_watched gauge\n"
              "zembrik_ports_watched 6\n"
              "# HELP zembrik_ports_open Watched ports listening and not shut.\n"
              "# TYPE zembrik_ports_open gauge\n"
              "zembrik_ports_open 4\n"
              "# HELP zembrik_stealth_detection 1 while half-open and stealth probes are watched "
              "for, else 0.\n"
              "# TYPE zembrik_stealth_detection gauge\n"
              "zembrik_stealth_detection 1\n"
              "# HELP zembrik_last_attack_timestamp_seconds Time of the latest attack, in seconds "
              "since the epoch.\n"
              "# TYPE zembrik_last_attack_timestamp_seconds gauge\n"
              "zembrik_last_attack_timestamp_seconds 106\n"
              "# HELP zembrik_sink_failures_total Failures of an output (events file, webhook, "
              "...) to take or deliver an event.\n"
              "# TYPE zembrik_sink_failures_total counter\n"
              "zembrik_sink_failures_total{sink=\"events_file\"} 0\n"
              "zembrik_sink_failures_total{sink=\"webhook\"} 3\n");
}

// Start and PortReady are not attacks, so nothing below should show an attack.
TEST(AttackMetricsTest, BeforeAnyAttackThereAreNoAttackSamplesAndNoLastAttackTime) {
    AttackMetrics metrics;
    metrics.Count(Event(EventKind::Start, 0, "", 50));
    metrics.Count(Event(EventKind::PortReady, 139, "tcp", 51));
    // Empty facts leave stealthDetection false, which is why the gauge reads 0 further down.
    const std::string text = metrics.Exposition({});
    // The attacks HELP and TYPE lines stay, but the scans HELP follows at once, so there is no
    // attack sample between them.
    EXPECT_THAT(text,
                HasSubstr("# TYPE zembrik_attacks_total counter\n# HELP zembrik_scans_total"));
    // With no attack yet, the timestamp metric is left out entirely rather than given as 0.
    EXPECT_THAT(text, Not(HasSubstr("zembrik_last_attack_timestamp_seconds")));
    EXPECT_THAT(text, HasSubstr("\nzembrik_stealth_detection 0\n"));
}

}  // namespace
