// The port watch: everything the main window owns for watching ports — the slot tables, the
// event log, the attack counter, and the objects it is made of: the listeners (PortListeners),
// the look-up progress in the status bar (LookupProgress), the flashing tray icon (TrayFlasher)
// and the packet watcher for stealth probes (StealthScanWatch). It reaches the window only
// through WatchView, so it runs (and is tested) without any widget. The attack side's member
// functions are split by responsibility: AttackHandlers.cpp (connections, data, datagrams),
// ScanGuard.cpp (the port-scan guard) and StealthProbes.cpp (probes the packet watcher saw).
// Every attack waits for its sender's name in WaitingAttacks, never in a nested message loop, so
// no attack waits for another's look-up.
#pragma once

#include "events/EventLog.h"
#include "events/EventSink.h"
#include "net/BasicServerSocket.h"
#include "sensors/ProbeFinding.h"
#include "watch/ConnectionTraffic.h"
#include "watch/IgnoredConnections.h"
#include "watch/LookupProgress.h"
#include "watch/PortEvent.h"
#include "watch/PortListeners.h"
#include "watch/SenderLookup.h"
#include "watch/SenderNames.h"
#include "watch/SenderScanRule.h"
#include "watch/SlotTable.h"
#include "watch/StealthScanWatch.h"
#include "watch/TrayFlasher.h"
#include "watch/WaitingAttacks.h"
#include "watch/WatchView.h"

#include <QObject>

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
    // No attack needs a connection longer than this: one held open, sending or not, is closed,
    // so it cannot keep a place among the port's connections for ever.
    static constexpr int longestHoldSeconds = 60;
    // A silent connection, and a probe, holds its slot this long (the scan guard counts held
    // slots).
    static constexpr std::int32_t holdSeconds = 10;

    explicit PortWatch(WatchView& view);
    ~PortWatch() override;

    void LogMessage(std::string_view message) { eventLog.LogMessage(message); }
    // Where events go besides the log (the journal, the events file, notifications); none until
    // one is given.
    void SetEventSink(EventSink& sink) { eventSink = &sink; }
    // Hands an event that has no log line of its own (start, stop) to the event sink.
    void AnnounceEvent(std::string_view text, WatchEvent event);

    // As at the start, without a word to the window: no attack counted, no click of the on/off
    // switch, no scan lockdown seen, no look-up seconds, the next flash starting on the blank
    // image.
    void Reset();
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

    // Socket events of the slot servers.
    void ServerAccept(TSockCtrl* Sender, TSocketBase* Socket);
    void ServerReject(TSockCtrl* Sender, TSocketBase* Socket);
    void ServerRead(TSockCtrl* Sender, TSocketBase* Socket);
    void ServerDisconnect(TSockCtrl* Sender, TSocketBase* Socket);
    void DatagramRead(TSockCtrl* Sender, TSocketBase* Socket);
    // The judge's ignore test (watch/IgnoreRules.h): the sender's address, and his name only
    // when it led back to that address.
    bool IsIgnored(const zembrik::IpAddress& sender, const SenderName& name) const;

    // Stealth probes. A probe is judged, counted and answered like a connection to its port
    // once its sender's name is known (or not coming); nothing is reported for a closed port.
    void ProbeSeen(const ProbeFinding& probe);

    // Port-scan guard (ScanGuard.cpp). Two rules recognise a scan: heldPortsRule, two ports hold
    // silent connections or two are disabled; senderPortsRule, one sender touched scanports
    // watched ports within scanseconds.
    static constexpr std::string_view heldPortsRule = "held-ports";
    static constexpr std::string_view senderPortsRule = "sender-ports";
    // The ports alone: the held-ports rule as the ports stand now.
    bool HeldPortsSuspected() const;
    // The guard's judgement of an attack as it arrives, on a watched port with a protocol,
    // whatever its kind: every road asks it once per attack. With "Block Port Scanners" on, the
    // rule by which the attack reveals a scan, empty for none; the attack's port is noted for
    // the sender rule either way.
    std::string_view ScanSuspectedOnArrival(const zembrik::IpAddress& sender,
                                            std::uint16_t localPort, std::string_view protocol,
                                            SenderScanRule::Clock::time_point arrived);
    // The sender is that of the attack that revealed the scan, when there is one, and rule the
    // rule that did.
    void ScanLockdown(const std::string& address = {}, const std::string& host = {},
                      std::string_view rule = {});

    // Tick handlers; tests call them directly instead of waiting for the timers.

    WatchTables tables;
    EventLog eventLog;

    std::int32_t attackCount = 0;

  private:
    // What an attack's road needs of its socket, taken at once when it arrives: the road may go
    // on after the socket is gone (while the sender's name is looked up), so nothing after the
    // arrival touches the socket. A connection is kept only as the key of what is followed for
    // it (its reads, whether its sender was ignored).
    struct Arrival {
        zembrik::IpAddress sender;
        std::uint16_t senderPort = 0;
        std::uint16_t localPort = 0;
        std::shared_ptr<TSocketBase> connection;  // none for a datagram
        // The scan guard's judgement of the ports as the attack found them: an attack that
        // waited for its name is judged on that and on the ports as they are once it comes, so
        // that waiting never hides a scan.
        std::string_view scanRuleOnArrival{};
    };
    static Arrival ArrivalOf(TSocketBase& connection);

    // Events: logs the message, then hands the event, with the message as its text, to the event
    // sink.
    void LogEvent(std::string_view message, WatchEvent event);
    // An event about a sender (address and host name, each empty when not known) on a watched
    // port, with what it sent when the event carries that.
    static WatchEvent SenderEvent(EventKind kind, std::string_view address, std::string_view host,
                                  std::uint16_t localPort, std::string_view protocol,
                                  std::optional<std::string_view> data = std::nullopt);
    // An event about the peer of an accepted connection, which carries its address and port.
    static WatchEvent ConnectionEvent(EventKind kind, const Arrival& connection,
                                      std::string_view host,
                                      std::optional<std::string_view> data = std::nullopt);

    // Attacks.
    // The slot watching the local port with the protocol, or -1.
    int FindAttackedSlot(std::uint16_t localPort, std::string_view protocol) const;
    // A connection's attack: taken at arrival, then, with its sender's name, judged, counted,
    // logged and answered. A refused one (beyond the connection limit) is closed by the socket
    // layer, so it is not held.
    void ConnectionArrived(TSocketBase& connection, bool refused);
    void ReportConnection(const Arrival& connection, bool refused, const SenderName& senderName);
    // A read and a close of a connection, reported in turn after its sender's earlier attacks.
    void ReportRead(const Arrival& connection, const std::string& data,
                    ConnectionTraffic::Reads firstRead,
                    std::optional<ConnectionTraffic::Reads> drained, const SenderName& senderName);
    void ReportDisconnect(const Arrival& connection, const SenderName& senderName);
    // The port-disable step: the port refuses connections for its disablesecs.
    void DisablePort(PortSlot& slot);
    void CountAttack();
    // The scan guard for an attack that was counted: when it suspects a scan (on the ports as
    // the attack found them on arrival, or as they are now), shuts every port and says so;
    // returns whether it did. The attack then gets no line of its own.
    bool LockedDownForScan(std::string_view ruleOnArrival, const std::string& address,
                           const std::string& host);
    // The slot's reactions to an attack, for its event: "disable,copy,sound,flash,chat" in that
    // order, those the slot has; empty when it only logs.
    static std::string ReactionsOf(const PortSlot& slot);
    // Shows the attacker in the stats box and copies it when the slot wants that.
    void ShowAttacker(const PortSlot& slot, const std::string& shown);
    void PlayAndFlash(const PortSlot& slot);
    // Reports one datagram with its sender, then what arrived unseen behind it (taken with it),
    // and disables the port when the slot wants that.
    void ReportDatagram(const Arrival& datagram, const std::string& data, int discarded,
                        std::uint32_t dropped, const SenderName& senderName);
    // The datagram's count, scan guard, lines and reactions; false when it was a scan.
    bool ReportNamedDatagram(PortSlot& slot, const Arrival& datagram, const std::string& data,
                             const SenderName& senderName);
    // Reports a datagram whose sender could not be received; buffer holds what was received.
    // Returns how many more datagrams it took (0 or 1).
    int ReportUndeterminedSender(PortSlot& slot, std::uint16_t localPort, TDatagramSocket& socket,
                                 char* buffer, std::size_t bufferSize);
    // Discards what is pending on the connection (a bounded number of reads); returns the reads.
    static ConnectionTraffic::Reads DrainConnection(TSocketBase& connection);
    // The "More data" line of the reads, when there are any.
    void ReportMoreData(const Arrival& connection, const std::string& host,
                        std::optional<ConnectionTraffic::Reads> reads);
    // Closes, and logs, the slot's connections held longer than any attack needs.
    void CloseLongHeldConnections(const PortSlot& slot);
    // Discards what is queued on the socket (a bounded number); returns how many datagrams.
    static int DrainDatagrams(TDatagramSocket& socket);
    // Logs the datagrams that got no line of their own: those discarded after the reported one
    // and those the system dropped.
    void ReportUnseenDatagrams(const PortSlot& slot, std::uint16_t localPort, int discarded,
                               std::uint32_t dropped, bool ignoredSender);
    void ReportProbe(const ProbeFinding& probe, std::string_view scanRuleOnArrival,
                     const SenderName& sender);

    WatchView& view;
    EventSink* eventSink = nullptr;
    PortListeners listeners;
    LookupProgress lookupProgress{view};
    TrayFlasher trayFlasher{view};
    IgnoredConnections ignoredConnections;
    // Declared before the attacks waiting for names, which ask it, so it outlives them.
    SenderNames senderNames;
    WaitingAttacks waitingAttacks{senderNames};
    ConnectionTraffic traffic{std::chrono::seconds(1), std::chrono::seconds(longestHoldSeconds)};
    SenderScanRule senderScanRule;
    // Last, so that it stops posting findings before anything they reach is gone.
    StealthScanWatch stealthScans{tables, eventLog,
                                  [this](const ProbeFinding& probe) { ProbeSeen(probe); }};
};
