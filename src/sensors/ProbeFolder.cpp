/*
 * Add passes the first probe for a key (kind, flags, sender, port) straight to the sink and opens
 * a window for that key; further probes with the same key only add to its sum. Flush passes the
 * sums of windows whose second is over, and FlushAll passes all of them; each sum goes out as one
 * folded finding.
 */
#include "sensors/ProbeFolder.h"

ProbeFolder::ProbeFolder(ProbeSink sink) : sink(std::move(sink)) {}

void ProbeFolder::Add(const ProbeFinding& probe, Clock::time_point now) {
    Key key{probe.kind, probe.flags, probe.address, probe.port};
    const auto found = windows.find(key);
    if (found != windows.end()) {
        Window& open = found->second;
        // The first further probe sets the port. A matching one keeps it, and a different one sets
        // it to 0, where it stays: 5000, then 5000, then 6000 gives 0.
        open.senderPort = open.further == 0 || open.senderPort == probe.senderPort
                              ? probe.senderPort
                              : std::uint16_t{0};
        open.further += probe.count;
        return;
    }
    // When the table is full, no window opens, so every later probe with this key also passes on
    // its own.
    if (windows.size() < maxWindows) {
        windows.emplace(key, Window{now, 0, 0});
        byStart.push_back(std::move(key));
    }
    sink(probe);
}

void ProbeFolder::Flush(Clock::time_point now) {
    while (!byStart.empty()) {
        const auto found = windows.find(byStart.front());
        // Windows are queued in the order they opened, so once the oldest one's second is not
        // over, no later one's is.
        if (now - found->second.start < window) {
            return;
        }
        PassFurther(found->first, found->second);
        windows.erase(found);
        byStart.pop_front();
    }
}

void ProbeFolder::FlushAll() {
    for (const auto& [key, open] : windows) {
        PassFurther(key, open);
    }
    windows.clear();
    byStart.clear();
}

void ProbeFolder::PassFurther(const Key& key, const Window& open) {
    // A window that received no further probes passes nothing, because its first probe already
    // went out.
    if (open.further > 0) {
        const auto& [kind, flags, address, port] = key;
        sink(ProbeFinding{.kind = kind,
                          .address = address,
                          .port = port,
                          .count = open.further,
                          .senderPort = open.senderPort,
                          .flags = flags,
                          .folded = true});
    }
}
