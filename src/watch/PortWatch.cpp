#include "watch/PortWatch.h"

#include <functional>

namespace {

// A member function of the watch as a socket event handler.
TSocketEvent Handler(PortWatch* watch, void (PortWatch::*handler)(TSockCtrl*, TSocketBase*)) {
    using namespace std::placeholders;
    return std::bind(handler, watch, _1, _2);
}

}  // namespace

PortWatch::PortWatch(WatchView& view)
    : eventLog([&view](const std::string& line) { view.AddLogLine(line); }),
      view(view),
      listeners(
          tables, view, eventLog,
          [this](std::string_view line, WatchEvent event) { LogEvent(line, std::move(event)); },
          {.accept = Handler(this, &PortWatch::ServerAccept),
           .reject = Handler(this, &PortWatch::ServerReject),
           .streamRead = Handler(this, &PortWatch::ServerRead),
           .datagramRead = Handler(this, &PortWatch::DatagramRead),
           .disconnect = Handler(this, &PortWatch::ServerDisconnect),
           .everySecond = [this](PortSlot& slot) { road.CloseLongHeldConnections(slot); }}) {
    waitingAttacks.OnLookupsChanged = [this] {
        lookupProgress.Follow(waitingAttacks.OldestLookup());
    };
    listeners.OnOpenPortsChanged = [this] { stealthScans.NoteOpenTcpPorts(); };
}

PortWatch::~PortWatch() = default;

void PortWatch::Reset() {
    attackCount = 0;
    listeners.Reset();
    lookupProgress.Reset();
    trayFlasher.Reset();
}

void PortWatch::ClearStats() {
    attackCount = 0;
    view.ShowAttackCount(0);
    view.ShowLastAttacker("");
}

void PortWatch::ReportWaitingAttacks() {
    waitingAttacks.GiveUpAll();
}
