#include "watch/PortWatch.h"

PortWatch::PortWatch(WatchView& view)
    : eventLog([&view](const std::string& line) { view.AddLogLine(line); }), view(view) {
    ServerReset.setInterval(50000);
    PDisable.setInterval(1000);
    Alarm.setInterval(1000);
    DNSLookup.setInterval(10000);
    connect(&ServerReset, &QTimer::timeout, this, &PortWatch::ServerResetTimer);
    ServerReset.start();
    PDisable.start();
}

PortWatch::~PortWatch() = default;

void PortWatch::ClearStats() {
    attackCount = 0;
    view.ShowAttackCount(0);
    view.ShowLastAttacker("");
}

void PortWatch::ServerResetTimer() {
    switchClicks = 0;
}

// Listeners arrive with the socket layer; until then nothing is opened or closed.
void PortWatch::CreateLookupServer() {}
void PortWatch::CreateSlotServers() {}
void PortWatch::OpenAllPorts() {}
void PortWatch::CloseAllPorts() {}
void PortWatch::PortSnifferClick(bool) {}
