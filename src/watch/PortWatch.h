// The port watch: everything the main window owns for watching ports — the slot tables, the
// listening servers, the event log, the attack counter and the watch timers with their tick
// handlers — and the wiring of the objects that do the work: the attack road (AttackRoad), the
// scan guard (ScanGuard), the destinations of events (EventRoute), the senders' names
// (SenderNames, WaitingAttacks). It reaches the window only through WatchView, so it runs (and
// is tested) without any widget. Its member functions are split by responsibility:
// Listeners.cpp (opening, closing and re-opening listeners, the countdowns), AttackHandlers.cpp
// (the socket side: what accepts, reads, closes and receives becomes an Attack),
// LookupAndAlarmTimers.cpp (look-up progress, flashing) and StealthProbes.cpp (probes the packet
// watcher saw, the ports it must look at). Every attack waits for its sender's name in
// WaitingAttacks, never in a nested message loop, so no attack waits for another's look-up.
#pragma once

#include "events/EventLog.h"
#include "events/EventSink.h"
#include "net/BasicServerSocket.h"
#include "sensors/ProbeFinding.h"
#include "watch/Attack.h"
#include "watch/AttackRoad.h"
#include "watch/EventRoute.h"
#include "watch/PortEvent.h"
#include "watch/ScanGuard.h"
#include "watch/SenderLookup.h"
#include "watch/SenderNames.h"
#include "watch/SlotTable.h"
#include "watch/WaitingAttacks.h"
#include "watch/WatchView.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TDatagramSocket;

class PortWatch : public QObject {
    Q_OBJECT
  public:
    // Connections one slot takes at once; one beyond is an attack all the same, closed at once.
    static constexpr int maxConnectionsPerPort = 16;
    // A look-up that takes longer than this says so in the status bar; a quicker one changes
    // nothing there.
    static constexpr std::chrono::milliseconds slowLookupDelay{250};

    explicit PortWatch(WatchView& view);
    ~PortWatch() override;

    void LogMessage(std::string_view message) { eventLog.LogMessage(message); }
    // Where events go besides the log (the journal, the events file, notifications); none until
    // one is given.
    void SetEventSink(EventSink& sink) { eventRoute.SetOutputs(sink); }
    // Hands an event that has no log line of its own (start, stop) to the event sink.
    void AnnounceEvent(std::string_view text, WatchEvent event) {
        eventRoute.Announce(text, std::move(event));
    }

    // "Clear stats boxes".
    void ClearStats();
    // At the program's end: every attack still waiting for its sender's name is reported (and
    // counted) without it, so that none is lost.
    void ReportWaitingAttacks();

    // The spare server used only for host-name look-ups of datagram senders; the first socket
    // component created starts the socket layer.
    void CreateLookupServer();
    // One server per slot, never listening yet; every slot active, neither disabled nor
    // holding.
    void CreateSlotServers();

    // Listener management.
    void OpenAllPorts();
    void CloseAllPorts();
    // The on/off switch was clicked; checked is its new state.
    void PortSnifferClick(bool checked);
    // Closes and re-opens one slot's listener, accepting connections again.
    void ReopenPort(int slot);
    // The listener half of applying a confirmed options dialog, in this order: open the
    // listeners of changed slots; then, when a general setting changed, re-enable (defdisable
    // off) or restart the countdown of (defdisable on) every disabled port.
    void OpenChangedPorts();
    void ApplyDefaultDisable();

    // Socket events of the slot servers.
    void ServerAccept(TSockCtrl* Sender, TSocketBase* Socket);
    void ServerReject(TSockCtrl* Sender, TSocketBase* Socket);
    void ServerRead(TSockCtrl* Sender, TSocketBase* Socket);
    void ServerDisconnect(TSockCtrl* Sender, TSocketBase* Socket);
    void DatagramRead(TSockCtrl* Sender, TSocketBase* Socket);

    // Stealth probes. A probe is judged, counted and answered like a connection to its port
    // once its sender's name is known (or not coming); nothing is reported for a closed port.
    void ProbeSeen(const ProbeFinding& probe);
    // The TCP ports open for connections now: what the packet watcher must look at.
    std::vector<std::uint16_t> OpenTcpPorts() const;
    // Called whenever OpenTcpPorts changes.
    std::function<void(const std::vector<std::uint16_t>&)> OnOpenTcpPortsChanged;
    // Tells OnOpenTcpPortsChanged when the open TCP ports differ from what it was last told.
    void NoteOpenTcpPorts();

    // The objects the watch wires; tests reach them here.
    ScanGuard& Guard() { return scanGuard; }
    AttackRoad& Road() { return road; }

    // Tick handlers; tests call them directly instead of waiting for the timers.
    void ServerResetTimer();
    void PDisableTimer();
    void DNSLookupTimer();
    void SlowLookupTimer();
    void AlarmTimer();

    WatchTables tables;
    EventLog eventLog;

    std::int32_t attackCount = 0;
    std::int32_t switchClicks = 0;
    std::int32_t lookupSeconds = 0;
    // The status bar tells of the look-up under way, so it says "Ready." when it is over.
    bool lookupStatusShown = false;
    bool blankShown = false;
    bool ipv6Checked = false;

    QTimer ServerReset;  // 50000 ms, clears the on/off click counter
    QTimer PDisable;     // 1000 ms, counts down disabled ports and held connections
    QTimer Alarm;        // 1000 ms while flashing the tray icon
    QTimer DNSLookup;    // 10000 ms while a host-name look-up waits
    QTimer SlowLookup;   // once, slowLookupDelay after a host-name look-up began

    std::unique_ptr<TBasicServerSocket> lookupServer;

  private:
    // Events: logs the message, then hands the event, with the message as its text, to the other
    // destinations.
    void LogEvent(std::string_view message, WatchEvent event) {
        eventRoute.Deliver(std::string(message), std::move(event));
    }

    // Listening.
    void AttachHandlers(TBasicServerSocket& server, bool tcp);
    // Listens on the slot's port as the server's Port and Protocol stand; raises when the
    // port text names no port or the socket layer refuses.
    void Listen(PortSlot& slot);
    // Gives a UDP slot's receivers (datagram sockets; none are skipped) room for a burst; says
    // once when the system grants less.
    void SizeReceiveBuffers(PortSlot& slot, std::initializer_list<TSocketBase*> receivers);
    // Logs the line that says why a listener could not open, and that the port is watched on
    // IPv6 only when its IPv6 listener did open.
    void LogListenFailureCause(const PortSlot& slot, const std::exception& failure);
    // On a machine without IPv6 says so once and listens on IPv4 only from then on.
    void CheckIpv6Once();
    // After IPv4 opened: the line for a slot whose IPv6 listener could not open, if it could
    // not. When IPv4 failed too, the lines of that failure say it all.
    void LogIpv6ListenFailure(const PortSlot& slot);
    void CountDownDisabledPort(int slot);
    void CountDownHeldConnection(PortSlot& slot);
    // Closes every connection of the server, except those an outer handler is closing already.
    static void CloseConnections(TBasicServerSocket& server);

    // The socket side of attacks (AttackHandlers.cpp): each is taken from its socket at once and
    // handed, with its sender's name when it comes, to the road.
    void ConnectionArrived(TSocketBase& connection, bool refused);
    // Discards what is pending on the connection (a bounded number of reads); returns the reads.
    static ConnectionTraffic::Reads DrainConnection(TSocketBase& connection);
    // The data of a datagram whose sender could not be received: the buffer holds what the
    // failed receive got, which a datagram read now replaces. Returns how many more datagrams
    // it took (0 or 1).
    static int TakeUndeterminedData(TDatagramSocket& socket, char* buffer, std::size_t bufferSize,
                                    std::string& data);
    // Discards what is queued on the socket (a bounded number); returns how many datagrams.
    static int DrainDatagrams(TDatagramSocket& socket);

    // The progress timers follow the oldest look-up running: started with the first, set to
    // the time the next one has waited when the oldest ends, stopped with "Ready." when none is
    // left.
    void FollowOldestLookup();
    void StartFlashing();

    WatchView& view;
    EventRoute eventRoute{eventLog, view, [this] { StartFlashing(); }, attackCount};
    std::array<std::unique_ptr<TBasicServerSocket>, slotCount> slotServers;
    ScanGuard scanGuard{tables};
    AttackRoad road{tables,
                    attackCount,
                    view,
                    eventRoute,
                    scanGuard,
                    {.closeConnections = [](PortSlot& slot) { CloseConnections(*slot.server); },
                     .changed = [this] { NoteOpenTcpPorts(); }}};
    // Declared before the attacks waiting for names, which ask it, so it outlives them.
    SenderNames senderNames;
    WaitingAttacks waitingAttacks{senderNames};
    std::optional<WaitingAttacks::Clock::time_point> followedLookup;
    std::vector<std::uint16_t> toldTcpPorts;
};
