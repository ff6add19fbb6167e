/*
 * Decides, per wall-clock second, which datagrams and probes get their own line. TakesLine admits
 * the attacks of the first sendersPerSecond senders and counts the rest by kind. SummaryBefore
 * turns those counts into one line once asked with a later second. Both share the current second,
 * so SummaryBefore must be asked first, or the old counts merge into the new second.
 */
#include "watch/FloodFold.h"

#include "watch/AttackLines.h"

bool IsFoldedInFloods(EventKind kind) {
    return kind == EventKind::Datagram || kind == EventKind::Probe;
}

bool FloodFold::TakesLine(const WatchEvent& attack, std::time_t now) {
    if (now != second) {
        second = now;
        senders.clear();
    }
    if (senders.contains(attack.senderAddress)) {
        return true;
    }
    if (senders.size() < sendersPerSecond) {
        senders.insert(attack.senderAddress);
        return true;
    }
    (attack.kind == EventKind::Datagram ? datagrams : probes) += attack.foldedCount;
    return false;
}

std::optional<std::string> FloodFold::SummaryBefore(std::time_t now) {
    if (!Pending() || now == second) {
        return std::nullopt;
    }
    std::string parts;
    const auto add = [&parts](std::int64_t count, const char* one, const char* many) {
        if (count > 0) {
            parts += (parts.empty() ? "" : ", ") + WithThousands(count) + " " +
                     (count == 1 ? one : many);
        }
    };
    add(datagrams, "datagram", "datagrams");
    add(probes, "probe", "probes");
    const std::int64_t total = datagrams + probes;
    datagrams = probes = 0;
    return "Flood: " + WithThousands(total) + (total == 1 ? " more attack" : " more attacks") +
           " in 1 s: " + parts + ".";
}
