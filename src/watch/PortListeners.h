// The slots' listeners: one server per slot, opened, closed and re-opened here and nowhere else;
// the on/off switch with its click counter; the one-second countdowns of disabled ports and held
// connections; and the listener half of applying a configuration (shutting the listeners of
// changed slots, opening them again, the default-disable step). What arrives on a listener goes
// to the handlers the watch gives it; every line goes to the log given at construction.
#pragma once

#include "events/EventLog.h"
#include "events/WatchEvent.h"
#include "net/BasicServerSocket.h"
#include "watch/SlotTable.h"
#include "watch/WatchView.h"

#include <QTimer>

#include <array>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>

class PortListeners {
  public:
    // Connections one slot takes at once; one beyond is an attack all the same, closed at once.
    static constexpr int maxConnectionsPerPort = 16;

    // What the listeners hand on: the socket events of every slot server, and the watch's part
    // of the one-second tick for each assigned TCP slot (its connections held too long).
    struct SlotHandlers {
        TSocketEvent accept;
        TSocketEvent reject;
        TSocketEvent streamRead;
        TSocketEvent datagramRead;
        TSocketEvent disconnect;
        std::function<void(PortSlot& slot)> everySecond;
    };
    // A line that is an event too: logged, then handed to the event sinks.
    using EventLine = std::function<void(std::string_view line, WatchEvent event)>;

    // The timers start ticking at once.
    PortListeners(WatchTables& tables, WatchView& view, EventLog& log, EventLine logEvent,
                  SlotHandlers handlers);
    PortListeners(const PortListeners&) = delete;
    PortListeners& operator=(const PortListeners&) = delete;

    // The spare server used only for host-name look-ups of datagram senders; the first socket
    // component created starts the socket layer.
    void CreateLookupServer();
    // One server per slot, never listening yet; every slot active, neither disabled nor
    // holding.
    void CreateSlotServers();

    void OpenAllPorts();
    // Every assigned slot gets its "Shutdown port" line, open or not: a port that failed to
    // open is still one the user watches, and is shut.
    void CloseAllPorts();
    // The on/off switch was clicked; checked is its new state.
    void PortSnifferClick(bool checked);
    // Closes and re-opens one slot's listener, accepting connections again.
    void ReopenPort(int slot);

    // Applying a configuration, in this order: before the slots take their new configuration,
    // ShutChangedPort for each changed slot; then OpenChangedPorts; then, when a general setting
    // changed, ApplyDefaultDisable re-enables (defdisable off) or restarts the countdown of
    // (defdisable on) every disabled port.
    // Shuts the slot's listener when it is open, saying "Shutdown port P proto"; its held
    // connection goes with it.
    void ShutChangedPort(int slot);
    void OpenChangedPorts();
    void ApplyDefaultDisable();

    // A scan lockdown disabled every port: from now on every disabled port counts down, not
    // only those whose slot disables ports itself.
    void NoteScanLockdown() { scanLockdownSeen = true; }
    bool ScanLockdownSeen() const { return scanLockdownSeen; }

    // Called after anything that may have changed which ports take connections.
    std::function<void()> OnOpenPortsChanged;

    // The ports that take connections or datagrams now, in slot order: "139" for TCP,
    // "19/udp" for UDP.
    std::vector<std::string> WatchedPorts() const;

    // Closes every connection of the server, except those an outer handler is closing already.
    static void CloseConnections(TBasicServerSocket& server);

    // Tick handlers; tests call them directly instead of waiting for the timers.
    void ServerResetTimer();
    void PDisableTimer();
    // Stops both timers, for tests that run the ticks themselves (a tick starts its timer
    // again).
    void StopTicking();

    // The watch starts afresh: no clicks counted, no lockdown seen.
    void Reset();

    int SwitchClicks() const { return switchClicks; }
    const QTimer& ServerReset() const { return serverReset; }
    const QTimer& PDisable() const { return pDisable; }
    const TBasicServerSocket* LookupServer() const { return lookupServer.get(); }

  private:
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
    void TellOpenPortsChanged();

    WatchTables& tables;
    WatchView& view;
    EventLog& log;
    EventLine logEvent;
    SlotHandlers handlers;
    std::int32_t switchClicks = 0;
    bool ipv6Checked = false;
    bool scanLockdownSeen = false;
    QTimer serverReset;  // 50000 ms, clears the on/off click counter
    QTimer pDisable;     // 1000 ms, counts down disabled ports and held connections
    std::unique_ptr<TBasicServerSocket> lookupServer;
    std::array<std::unique_ptr<TBasicServerSocket>, slotCount> slotServers;
};
