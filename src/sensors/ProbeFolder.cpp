#include "sensors/ProbeFolder.h"

ProbeFolder::ProbeFolder(ProbeSink sink) : sink(std::move(sink)) {}

void ProbeFolder::Add(const ProbeFinding& probe, Clock::time_point now) {
    Key key{probe.kind, probe.address, probe.port};
    const auto found = windows.find(key);
    if (found != windows.end()) {
        found->second.further += probe.count;
        return;
    }
    if (windows.size() < maxWindows) {
        windows.emplace(key, Window{now, 0});
        byStart.push_back(std::move(key));
    }
    sink(probe);
}

void ProbeFolder::Flush(Clock::time_point now) {
    while (!byStart.empty()) {
        const auto found = windows.find(byStart.front());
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
    if (open.further > 0) {
        const auto& [kind, address, port] = key;
        sink(ProbeFinding{kind, address, port, open.further});
    }
}
