#include "watch/PortWatch.h"

#include <sys/socket.h>

PortWatch::PortWatch(WatchView& view)
    : eventLog([&view](const std::string& line) { view.AddLogLine(line); }), view(view) {
    ServerReset.setInterval(50000);
    PDisable.setInterval(1000);
    Alarm.setInterval(1000);
    DNSLookup.setInterval(10000);
    SlowLookup.setInterval(slowLookupDelay);
    SlowLookup.setSingleShot(true);
    connect(&ServerReset, &QTimer::timeout, this, &PortWatch::ServerResetTimer);
    connect(&PDisable, &QTimer::timeout, this, &PortWatch::PDisableTimer);
    connect(&Alarm, &QTimer::timeout, this, &PortWatch::AlarmTimer);
    connect(&DNSLookup, &QTimer::timeout, this, &PortWatch::DNSLookupTimer);
    connect(&SlowLookup, &QTimer::timeout, this, &PortWatch::SlowLookupTimer);
    waitingAttacks.OnLookupsChanged = [this] { FollowOldestLookup(); };
    ServerReset.start();
    PDisable.start();
}

PortWatch::~PortWatch() = default;

void PortWatch::ClearStats() {
    attackCount = 0;
    view.ShowAttackCount(0);
    view.ShowLastAttacker("");
}

void PortWatch::ReportWaitingAttacks() {
    waitingAttacks.GiveUpAll();
}

void PortWatch::CreateLookupServer() {
    lookupServer = std::make_unique<TBasicServerSocket>();
}

void PortWatch::CreateSlotServers() {
    for (int i = 0; i < slotCount; ++i) {
        auto server = std::make_unique<TBasicServerSocket>();
        server->SetMaxConnections(maxConnectionsPerPort);
        server->SetAllowOnlyIfReverseDNS(false);
        // A short backlog makes the kernel drop connection attempts in a burst, and a dropped
        // attempt is an attack nobody sees.
        server->SetQueueLength(SOMAXCONN);
        server->SetListenOnIpv6(true);
        PortSlot& slot = tables.slots[i];
        slot.server = server.get();
        slot.active = true;
        slot.disabled = false;
        slot.holding = false;
        slotServers[i] = std::move(server);
    }
}
