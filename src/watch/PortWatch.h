// The port watch: everything the main window owns for watching ports — the slot tables, the
// event log, the attack counter — and the objects it is made of and wires together: the
// listeners (PortListeners), the attack road (AttackRoad), the scan guard (ScanGuard), the
// destinations of events (EventRoute), the senders' names (SenderNames, WaitingAttacks), the
// look-up progress in the status bar (LookupProgress), the flashing tray icon (TrayFlasher) and
// the packet watcher for stealth probes (StealthScanWatch). It reaches the window only through
// WatchView, so it runs (and is tested) without any widget. Its own member functions are the
// socket side of attacks: what accepts, reads, closes and receives, and each probe finding,
// becomes an Attack. Every attack waits for its sender's name and its turn in WaitingAttacks,
// never in a nested message loop, so no attack waits long for another's look-up.
#pragma once

#include "config/Configuration.h"
#include "events/EventLog.h"
#include "events/EventSink.h"
#include "net/BasicServerSocket.h"
#include "sensors/ProbeFinding.h"
#include "watch/Attack.h"
#include "watch/AttackRoad.h"
#include "watch/EventRoute.h"
#include "watch/LookupProgress.h"
#include "watch/PortEvent.h"
#include "watch/PortListeners.h"
#include "watch/ScanGuard.h"
#include "watch/SenderLookup.h"
#include "watch/SenderNames.h"
#include "watch/SlotTable.h"
#include "watch/StealthScanWatch.h"
#include "watch/TrayFlasher.h"
#include "watch/WaitingAttacks.h"
#include "watch/WatchView.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <string_view>

class TDatagramSocket;

class PortWatch : public QObject {
    Q_OBJECT
  public:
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
    // Every destination of events, "zb2.log" first, opens its files again after a log rotation.
    void ReopenEventFiles() { eventRoute.Reopen(); }
    // Every destination of events stops, "zb2.log" last.
    void StopEvents() { eventRoute.Stop(); }

    // As at the start, without a word to the window: no attack counted, no click of the on/off
    // switch, no scan lockdown seen, no look-up seconds, the next flash starting on the blank
    // image.
    void Reset();
    // The one step by which a configuration takes effect in the watch. Marks what must be
    // applied beyond the marks next carries: the general settings when one with a run-time
    // effect differs, a slot when its port or protocol differs. Gives the slots that use the
    // defaults the new default options, has the listeners shut the live listener of every marked
    // slot, installs the configuration, keeping the slots' run-time state, and compiles its
    // ignore rules. The caller then opens the marked slots again (Listeners().OpenChangedPorts)
    // and applies the marked general settings (then NoteSettingsApplied).
    void Apply(const Configuration& next);
    // The configuration the watch runs with.
    Configuration CurrentConfiguration() const;
    // The marked general settings have taken effect.
    void NoteSettingsApplied() { tables.settings.changed = false; }

    // "Clear stats boxes".
    void ClearStats();
    // At the program's end: every attack still waiting for its sender's name is reported (and
    // counted) without it, so that none is lost.
    void ReportWaitingAttacks();

    // The slots' listeners: opening, closing, the on/off switch, the countdowns.
    PortListeners& Listeners() { return listeners; }
    // The status bar's account of the oldest look-up running.
    LookupProgress& Progress() { return lookupProgress; }
    // The tray icon's flashing, which a slot's attack starts and the window stops.
    TrayFlasher& Flasher() { return trayFlasher; }
    // The packet watcher for stealth probes, which hands its findings to ProbeSeen.
    StealthScanWatch& StealthScans() { return stealthScans; }
    const StealthScanWatch& StealthScans() const { return stealthScans; }
    // The scan guard and the attack road; tests reach them here.
    ScanGuard& Guard() { return scanGuard; }
    AttackRoad& Road() { return road; }
    // The attacks waiting for their senders' names and their turn; tests reach them here.
    WaitingAttacks& Waiting() { return waitingAttacks; }

    // Socket events of the slot servers.
    void ServerAccept(TSockCtrl* Sender, TSocketBase* Socket);
    void ServerReject(TSockCtrl* Sender, TSocketBase* Socket);
    void ServerRead(TSockCtrl* Sender, TSocketBase* Socket);
    void ServerDisconnect(TSockCtrl* Sender, TSocketBase* Socket);
    void DatagramRead(TSockCtrl* Sender, TSocketBase* Socket);

    // Stealth probes. A probe is judged, counted and answered like a connection to its port
    // once its sender's name is known (or not coming); nothing is reported for a closed port.
    void ProbeSeen(const ProbeFinding& probe);

    WatchTables tables;
    EventLog eventLog;

    std::int32_t attackCount = 0;

  private:
    // Events: logs the message, then hands the event, with the message as its text, to the other
    // destinations.
    void LogEvent(std::string_view message, WatchEvent event) {
        eventRoute.Deliver(std::string(message), std::move(event));
    }

    // The socket side of attacks: each is taken from its socket at once and handed, with its
    // sender's name when it comes, to the road.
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

    WatchView& view;
    TrayFlasher trayFlasher{view};
    EventRoute eventRoute{eventLog, view, [this] { trayFlasher.Start(); }, attackCount};
    PortListeners listeners;
    LookupProgress lookupProgress{view};
    ScanGuard scanGuard{tables};
    AttackRoad road{
        tables,
        attackCount,
        view,
        eventRoute,
        scanGuard,
        {.closeConnections = [](PortSlot& slot) { PortListeners::CloseConnections(*slot.server); },
         .changed = [this] { stealthScans.NoteOpenTcpPorts(); },
         .lockedDown = [this] { listeners.NoteScanLockdown(); }}};
    // Declared before the attacks waiting for names, which ask it, so it outlives them.
    SenderNames senderNames;
    WaitingAttacks waitingAttacks{senderNames};
    // Last, so that it stops posting findings before anything they reach is gone.
    StealthScanWatch stealthScans{tables, eventLog,
                                  [this](const ProbeFinding& probe) { ProbeSeen(probe); }};
};
