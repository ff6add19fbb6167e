/*
 * Counts events in Count and renders them, with a state snapshot the caller passes in, as
 * Prometheus text in Exposition. Attacks are keyed by a label tuple in an ordered map, so each
 * distinct combination becomes one sample line. The helpers write the HELP and TYPE lines, and
 * unlabelled single samples.
 */
#include "outputs/metrics/AttackMetrics.h"

#include <sstream>

namespace {

// Label values are made by this program, but an odd one must still not break the file.
std::string LabelValue(const std::string& text) {
    // Backslash and double quote get a backslash in front, and a newline becomes the two
    // characters \n; for example a"b becomes a\"b.
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void Header(std::ostream& out, const char* name, const char* type, const char* help) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

void Single(std::ostream& out, const char* name, const char* type, const char* help,
            std::uint64_t value) {
    Header(out, name, type, help);
    out << name << ' ' << value << '\n';
}

}  // namespace

void AttackMetrics::Count(const WatchEvent& event) {
    if (IsAttack(event.kind)) {
        // An event without a sender proof counts as unproven. foldedCount is added rather than 1,
        // so one event standing for several folded attacks raises its counter by that many.
        attacks[{event.watchedPort, event.protocol, std::string(EventName(event.kind)),
                 event.senderProven.value_or(false)}] += event.foldedCount;
        // Always the latest attack counted, not the largest time seen.
        lastAttack = event.time;
        return;
    }
    // Attack kinds returned above, so only other kinds reach this switch; kinds not listed are not
    // counted.
    switch (event.kind) {
        case EventKind::Scan:
            ++scans;
            break;
        case EventKind::Lockdown:
            ++lockdowns;
            break;
        case EventKind::PortDisabled:
            ++portsDisabled;
            break;
        default:
            break;
    }
}

std::string AttackMetrics::Exposition(const WatchState& state) const {
    std::ostringstream out;
    Header(out, "zembrik_attacks_total", "counter",
           "Attacks on watched ports (connections, datagrams, stealth probes).");
    // The map orders by port, then protocol, kind and proof through the defaulted <=>, so the
    // lines keep the same order from one write to the next.
    for (const auto& [labels, count] : attacks) {
        out << "zembrik_attacks_total{port=\"" << labels.port << "\",protocol=\""
            << LabelValue(labels.protocol) << "\",kind=\"" << LabelValue(labels.kind)
            << "\",sender_proven=\"" << (labels.senderProven ? "true" : "false") << "\"} " << count
            << '\n';
    }
    Single(out, "zembrik_scans_total", "counter", "Port scans recognised.", scans);
    Single(out, "zembrik_lockdowns_total", "counter",
           "Times every port was shut after a port scan.", lockdowns);
    Single(out, "zembrik_port_disables_total", "counter",
           "Times a single port was shut for its seconds after an attack.", portsDisabled);
    Single(out, "zembrik_ports_watched", "gauge", "Ports assigned to a slot.",
           static_cast<std::uint64_t>(state.portsWatched));
    Single(out, "zembrik_ports_open", "gauge", "Watched ports listening and not shut.",
           static_cast<std::uint64_t>(state.portsOpen));
    Single(out, "zembrik_stealth_detection", "gauge",
           "1 while half-open and stealth probes are watched for, else 0.",
           state.stealthDetection ? 1 : 0);
    // Left out until the first attack, so the exporter shows no time rather than 0.
    if (lastAttack) {
        Single(out, "zembrik_last_attack_timestamp_seconds", "gauge",
               "Time of the latest attack, in seconds since the epoch.",
               static_cast<std::uint64_t>(*lastAttack));
    }
    // The header is written even with no failures, so the metric is declared before any sample
    // exists.
    Header(out, "zembrik_sink_failures_total", "counter",
           "Failures of an output (events file, webhook, ...) to take or deliver an event.");
    for (const auto& [sink, failures] : state.sinkFailures) {
        out << "zembrik_sink_failures_total{sink=\"" << LabelValue(sink) << "\"} " << failures
            << '\n';
    }
    return out.str();
}
