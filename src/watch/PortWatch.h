// The port watch: everything the main window owns for watching ports — the slot tables, the
// listening servers, the event log, the attack counter and the watch timers with their tick
// handlers. It reaches the window only through WatchView, so it runs (and is tested) without any
// widget. Its member functions are split by responsibility: Listeners.cpp (opening, closing and
// re-opening listeners, the countdowns), AttackHandlers.cpp (connections, data, datagrams),
// ScanGuard.cpp (the port-scan guard), LookupAndAlarmTimers.cpp (look-up progress, flashing) and
// StealthProbes.cpp (probes the packet watcher saw).
#pragma once

#include "net/BasicServerSocket.h"
#include "sensors/ProbeFinding.h"
#include "watch/EventLog.h"
#include "watch/IgnoredConnections.h"
#include "watch/SlotTable.h"
#include "watch/WatchView.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ProbeSenders;
class TDatagramSocket;

class PortWatch : public QObject {
    Q_OBJECT
  public:
    explicit PortWatch(WatchView& view);
    ~PortWatch() override;

    void LogMessage(std::string_view message) { eventLog.LogMessage(message); }

    // "Clear stats boxes".
    void ClearStats();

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
    // True when text contains one of the ignore fragments; an empty text never does.
    bool IsIgnored(std::string_view text) const;

    // Stealth probes. A probe is judged, counted and answered like a connection to its port
    // once its sender's name is known; nothing is reported for a closed port.
    void ProbeSeen(const ProbeFinding& probe);
    // The TCP ports open for connections now: what the packet watcher must look at.
    std::vector<std::uint16_t> OpenTcpPorts() const;
    // Called whenever OpenTcpPorts changes.
    std::function<void(const std::vector<std::uint16_t>&)> OnOpenTcpPortsChanged;
    // Tells OnOpenTcpPortsChanged when the open TCP ports differ from what it was last told.
    void NoteOpenTcpPorts();

    // Port-scan guard.
    bool ScanSuspected() const;
    void ScanLockdown();

    // Tick handlers; tests call them directly instead of waiting for the timers.
    void ServerResetTimer();
    void PDisableTimer();
    void DNSLookupTimer();
    void AlarmTimer();

    WatchTables tables;
    EventLog eventLog;

    std::int32_t attackCount = 0;
    std::int32_t switchClicks = 0;
    std::int32_t lookupSeconds = 0;
    bool scanLockout = false;
    bool blankShown = false;

    QTimer ServerReset;  // 50000 ms, clears the on/off click counter
    QTimer PDisable;     // 1000 ms, counts down disabled ports and held connections
    QTimer Alarm;        // 1000 ms while flashing the tray icon
    QTimer DNSLookup;    // 10000 ms while a host-name look-up waits

    std::unique_ptr<TBasicServerSocket> lookupServer;

  private:
    // Listening.
    void AttachHandlers(TBasicServerSocket& server, bool tcp);
    // Listens on the slot's port as the server's Port and Protocol stand; raises when the
    // port text names no port or the socket layer refuses.
    void Listen(PortSlot& slot);
    // Logs the line that says why a listener could not open.
    void LogListenFailureCause(const PortSlot& slot, const std::exception& failure);
    void CountDownDisabledPort(int slot);
    void CountDownHeldConnection(PortSlot& slot);
    // Closes every connection of the server, except those an outer handler is closing already.
    static void CloseConnections(TBasicServerSocket& server);

    // Attacks.
    // The slot watching the local port with the protocol, or -1.
    int FindAttackedSlot(std::uint16_t localPort, std::string_view protocol) const;
    // The port-disable step: the port refuses connections for its disablesecs.
    void DisablePort(PortSlot& slot);
    void CountAttack();
    // Shows the attacker in the stats box and copies it when the slot wants that.
    void ShowAttacker(const PortSlot& slot, const std::string& shown);
    void PlayAndFlash(const PortSlot& slot);
    // Reports one datagram with its sender; returns whether the sender is ignored.
    bool ReportDatagram(PortSlot& slot, std::uint16_t localPort, std::string_view data,
                        const TSockAddrIn& sender);
    // Reports a datagram whose sender could not be received; buffer holds what was received.
    void ReportUndeterminedSender(PortSlot& slot, std::uint16_t localPort, TSocketBase& socket,
                                  char* buffer, std::size_t bufferSize);
    static void DrainConnection(TSocketBase& connection);
    static void DrainDatagrams(TSocketBase& socket);
    void ReportProbe(const ProbeFinding& probe, const std::string& host);

    // The look-up bracket: a reverse look-up of the sender with the status text and the
    // DNSLookup timer around it.
    std::string LookUpSender(TSockCtrl& component, const std::string& address);
    void StartFlashing();

    WatchView& view;
    std::array<std::unique_ptr<TBasicServerSocket>, slotCount> slotServers;
    IgnoredConnections ignoredConnections;
    std::unique_ptr<ProbeSenders> probeSenders;
    std::vector<std::uint16_t> toldTcpPorts;
};
