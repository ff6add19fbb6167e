// Where an attack is recognised and answered: accepted connections, data and closes on them,
// and datagrams. Each is taken from its socket at once; then, with its sender's name (after his
// earlier attacks, see WaitingAttacks), judged against the ignore rules, counted, logged, shown
// and answered with the slot's options; nothing is ever sent to the attacker.
#include "watch/PortWatch.h"

#include "net/DatagramSocket.h"
#include "net/SockError.h"
#include "watch/AttackLines.h"
#include "watch/IgnoreRules.h"
#include "watch/SenderLookup.h"

#include <cstring>
#include <optional>
#include <utility>

namespace {

constexpr int receiveBufferSize = 1024;
// A connection's data line shows one read of at most 1023 bytes: the buffer less the room its
// terminating NUL always took, so the line shows what users of the program have always seen.
constexpr int connectionReadSize = receiveBufferSize - 1;
// A peer sending without pause must not keep one handler reading for ever and freeze the window:
// after this many reads the handler returns, and the next read notification carries on.
constexpr int maxDrainReads = 1024;

std::string_view UpToFirstNul(const char* bytes, std::size_t count) {
    return {bytes, strnlen(bytes, count)};
}

// Takes one datagram into the buffer: its length (cut to the buffer), or nothing when none was
// waiting. Unlike Recv it tells an empty datagram from none (the sender stays unset), and a
// datagram too long for the buffer is taken all the same.
std::optional<int> TakeDatagram(TDatagramSocket& socket, char* buffer, int size) {
    TSockAddr sender{};
    int senderLength = sizeof sender;
    try {
        const int received = socket.RecvFrom(buffer, size, senderLength, sender);
        return sender.generic.sa_family == 0 ? std::nullopt : std::optional<int>(received);
    } catch (const ESockError&) {
        if (socket.LastError() == WSAEMSGSIZE) {
            return size;
        }
        throw;
    }
}

}  // namespace

bool PortWatch::IsIgnored(const zembrik::IpAddress& sender, const SenderName& name) const {
    return IgnoreRules(tables.ignoreList).Ignores(sender, name.ConfirmedName());
}

int PortWatch::FindAttackedSlot(std::uint16_t localPort, std::string_view protocol) const {
    // A socket without a handle reports port 0, which would find an unassigned slot.
    return localPort == 0 ? -1 : FindSlot(tables.slots, localPort, protocol);
}

void PortWatch::CountAttack() {
    ++attackCount;
    view.ShowAttackCount(attackCount);
}

void PortWatch::ShowAttacker(const PortSlot& slot, const std::string& shown) {
    view.ShowLastAttacker(shown);
    if (slot.copyaddress) {
        view.CopyLastAttackerToClipboard();
    }
}

void PortWatch::PlayAndFlash(const PortSlot& slot) {
    if (slot.playsound) {
        view.PlaySound(slot.soundfile);
    }
    if (slot.flashicon) {
        trayFlasher.Start();
    }
}

void PortWatch::DisablePort(PortSlot& slot) {
    LogEvent(PortDisabledLine(slot.port.View(), slot.disablesecs),
             PortEvent(EventKind::PortDisabled, slot));
    slot.disableSecondsLeft = slot.disablesecs;
    slot.disabled = true;
    slot.server->SetMaxConnections(0);
}

PortWatch::Arrival PortWatch::ArrivalOf(TSocketBase& connection) {
    // The address is the one the connection was accepted from, which a peer that has reset
    // since still has; asking the socket for its peer would fail and lose the attack.
    std::string address;
    std::uint16_t senderPort = 0;
    AddressToText(connection.SockAddr(), address, senderPort);
    return {.sender = PeerOf(connection),
            .senderPort = senderPort,
            .localPort = connection.LocalPort(),
            .connection = connection.shared_from_this()};
}

void PortWatch::ServerAccept(TSockCtrl*, TSocketBase* Socket) {
    ConnectionArrived(*Socket, false);
}

void PortWatch::ServerReject(TSockCtrl*, TSocketBase* Socket) {
    // A disabled port refuses every connection, and does so in silence as the user asked. Any
    // other refusal is the connection limit (or the descriptors running out): such a connection
    // is closed at once, but it is an attack all the same, or sixteen connections that stay
    // open would blind the port. The socket layer closes it after this handler.
    const int index = FindAttackedSlot(Socket->LocalPort(), "tcp");
    if (index >= 0 && !tables.slots[index].disabled) {
        ConnectionArrived(*Socket, true);
    }
}

void PortWatch::ConnectionArrived(TSocketBase& connection, bool refused) {
    Arrival arrival = ArrivalOf(connection);
    arrival.scanRuleOnArrival = ScanSuspectedOnArrival(arrival.sender, arrival.localPort, "tcp",
                                                       SenderScanRule::Clock::now());
    waitingAttacks.WithName(arrival.sender, [this, arrival, refused](const SenderName& name) {
        ReportConnection(arrival, refused, name);
    });
}

void PortWatch::ReportConnection(const Arrival& connection, bool refused,
                                 const SenderName& senderName) {
    const std::uint16_t localPort = connection.localPort;
    const std::string address = connection.sender.Text();
    if (IsIgnored(connection.sender, senderName)) {
        ignoredConnections.Add(*connection.connection);
        return;
    }
    // The port may have been shut while this connection waited for its name: by a lock-down
    // that an earlier connection of the same burst began, or by the port's own disabling. A
    // shut port reports nothing, so the burst gives one lock-down and is counted up to it.
    const int index = FindAttackedSlot(localPort, "tcp");
    if (index >= 0 && tables.slots[index].disabled) {
        return;
    }
    const std::string& host = senderName.shown;
    CountAttack();
    if (LockedDownForScan(connection.scanRuleOnArrival, address, host)) {
        return;
    }
    if (index < 0) {
        return;
    }
    PortSlot& slot = tables.slots[index];
    slot.peerHostName = host;
    slot.peerAddress = address;
    WatchEvent event = ConnectionEvent(EventKind::Connection, connection, host);
    event.reactions = ReactionsOf(slot);
    LogEvent(refused ? RefusedConnectionLine(host, address, localPort)
                     : ConnectionLine(host, address, localPort),
             std::move(event));
    view.ShowLastAttacker(host.empty() ? address : host);
    if (slot.ddelink) {
        view.SendCommand(ConnectionCommand(host, address, localPort));
    }
    if (slot.copyaddress) {
        view.CopyLastAttackerToClipboard();
    }
    PlayAndFlash(slot);
    // A connection that closed while its name was looked up holds its slot only until its
    // close, which waits in turn behind this.
    if (!slot.disabled && !refused) {
        slot.holdSecondsLeft = holdSeconds;
        slot.holding = true;
        traffic.Start(*connection.connection, ConnectionTraffic::Clock::now());
    }
}

void PortWatch::ServerRead(TSockCtrl*, TSocketBase* Socket) {
    if (FindAttackedSlot(Socket->LocalPort(), "tcp") < 0) {
        return;
    }
    const Arrival arrival = ArrivalOf(*Socket);
    char buffer[receiveBufferSize];
    std::string data;
    ConnectionTraffic::Reads firstRead;
    try {
        const int received = Socket->Recv(buffer, connectionReadSize);
        data = UpToFirstNul(buffer, static_cast<std::size_t>(received));
        firstRead = {.bytes = static_cast<std::uint64_t>(received), .count = 1};
    } catch (const ESockError&) {
        data = "no data";
    }
    // While closing, the socket layer calls again for as long as bytes are pending.
    std::optional<ConnectionTraffic::Reads> drained;
    if (Socket->State() != ssClosing) {
        drained = DrainConnection(*Socket);
    }
    waitingAttacks.InTurn(arrival.sender,
                          [this, arrival, data, firstRead, drained](const SenderName& name) {
                              ReportRead(arrival, data, firstRead, drained, name);
                          });
}

void PortWatch::ReportRead(const Arrival& connection, const std::string& data,
                           ConnectionTraffic::Reads firstRead,
                           std::optional<ConnectionTraffic::Reads> drained,
                           const SenderName& senderName) {
    const int index = FindAttackedSlot(connection.localPort, "tcp");
    if (index < 0) {
        return;
    }
    PortSlot& slot = tables.slots[index];
    TSocketBase& socket = *connection.connection;
    const bool ignoredSender = ignoredConnections.Contains(socket);
    if (!ignoredSender) {
        slot.holding = false;
    }
    // The sender is this connection's own peer; the slot's recorded host name belongs to the
    // last reported attack and is used only when that came from the same address.
    const std::string address = connection.sender.Text();
    const std::string host = slot.peerAddress == address ? slot.peerHostName.Str() : "";
    const bool ignored = ignoredSender || IsIgnored(connection.sender, senderName);
    const bool shown = !ignored && !slot.disabled;
    const auto now = ConnectionTraffic::Clock::now();
    // Only a connection's first read gets its lines; what follows is added up, so that one
    // connection gives a bounded number of lines however it sends.
    // An ignored sender's or a disabled port's connection is not followed at all, so that it
    // never gets a line of its own later.
    const bool firstShown = shown && traffic.TakeFirstRead(socket, now);
    if (firstShown) {
        LogEvent(DataLine(data), ConnectionEvent(EventKind::Data, connection, host, data));
    } else if (shown) {
        traffic.Add(socket, firstRead);
    }
    if (drained && shown) {
        traffic.Add(socket, *drained);
    }
    if (firstShown) {
        LogEvent(DisconnectLine(host, address, connection.localPort),
                 ConnectionEvent(EventKind::Disconnect, connection, host));
    } else if (shown) {
        ReportMoreData(connection, host, traffic.TakeDue(socket, now));
    }
    if (slot.disable && !slot.disabled && !ignored) {
        DisablePort(slot);
        PortListeners::CloseConnections(*slot.server);
    }
}

ConnectionTraffic::Reads PortWatch::DrainConnection(TSocketBase& connection) {
    char discarded[receiveBufferSize];
    ConnectionTraffic::Reads drained;
    try {
        while (drained.count < static_cast<std::uint64_t>(maxDrainReads)) {
            const int received = connection.Recv(discarded, connectionReadSize);
            if (received <= 0) {
                break;
            }
            drained.bytes += static_cast<std::uint64_t>(received);
            ++drained.count;
        }
    } catch (const ESockError&) {
        // A peer that resets while sending is an attacker's everyday behaviour, not a fault
        // to show: what it sent is gone either way.
    }
    return drained;
}

void PortWatch::ReportMoreData(const Arrival& connection, const std::string& host,
                               std::optional<ConnectionTraffic::Reads> reads) {
    if (!reads) {
        return;
    }
    LogEvent(MoreDataLine(host, connection.sender.Text(), connection.localPort, reads->bytes,
                          reads->count),
             ConnectionEvent(EventKind::Data, connection, host));
}

void PortWatch::CloseLongHeldConnections(const PortSlot& slot) {
    const auto now = ConnectionTraffic::Clock::now();
    for (int i = 0; i < slot.server->ConnectionCount(); ++i) {
        TSocketBase* connection = slot.server->Connections(i);
        if (connection->State() == ssClosing || !traffic.HeldTooLong(*connection, now)) {
            continue;
        }
        const Arrival held = ArrivalOf(*connection);
        const std::string address = held.sender.Text();
        const std::string host = slot.peerAddress == address ? slot.peerHostName.Str() : "";
        ReportMoreData(held, host, traffic.TakeRest(*connection));
        LogEvent(HeldTooLongLine(host, address, held.localPort, longestHoldSeconds),
                 ConnectionEvent(EventKind::Disconnect, held, host));
        connection->Close();
    }
}

void PortWatch::ServerDisconnect(TSockCtrl*, TSocketBase* Socket) {
    if (FindAttackedSlot(Socket->LocalPort(), "tcp") < 0) {
        return;
    }
    const Arrival arrival = ArrivalOf(*Socket);
    // A fresh name decides the form: kept a few seconds at most, so that a flood does not pay
    // two look-ups for every connection.
    waitingAttacks.WithName(arrival.sender, [this, arrival](const SenderName& name) {
        ReportDisconnect(arrival, name);
    });
}

void PortWatch::ReportDisconnect(const Arrival& connection, const SenderName& senderName) {
    const int index = FindAttackedSlot(connection.localPort, "tcp");
    if (index < 0 || ignoredConnections.Contains(*connection.connection)) {
        return;
    }
    PortSlot& slot = tables.slots[index];
    const std::string address = connection.sender.Text();
    const std::string host = slot.peerAddress == address ? slot.peerHostName.Str() : "";
    slot.holding = false;
    if (IsIgnored(connection.sender, senderName)) {
        return;
    }
    if (!slot.disabled) {
        // The name recorded at the attack is preferred; the fresh one is printed only when none
        // was recorded.
        const std::string& freshHost = senderName.shown;
        const std::string shownHost = freshHost.empty() ? "" : (host.empty() ? freshHost : host);
        ReportMoreData(connection, shownHost, traffic.TakeRest(*connection.connection));
        LogEvent(DisconnectLine(shownHost, address, connection.localPort),
                 ConnectionEvent(EventKind::Disconnect, connection, shownHost));
    }
    if (slot.disable && !slot.disabled) {
        DisablePort(slot);
    }
}

void PortWatch::DatagramRead(TSockCtrl*, TSocketBase* Socket) {
    const std::uint16_t localPort = Socket->LocalPort();
    const int index = FindAttackedSlot(localPort, "udp");
    auto* receiver = dynamic_cast<TDatagramSocket*>(Socket);
    if (index < 0 || receiver == nullptr) {
        return;
    }
    char buffer[receiveBufferSize] = {};
    TSockAddr sender{};  // family 0 until a datagram fills it in
    int senderLength = sizeof sender;
    std::optional<int> received;
    try {
        received = receiver->RecvFrom(buffer, receiveBufferSize, senderLength, sender);
    } catch (const ESockError&) {
        received.reset();
    }
    if (!received) {
        const int retaken = ReportUndeterminedSender(tables.slots[index], localPort, *receiver,
                                                     buffer, sizeof buffer);
        const int discarded = retaken + DrainDatagrams(*receiver);
        ReportUnseenDatagrams(tables.slots[index], localPort, discarded,
                              receiver->TakeDroppedDatagrams(), false);
        if (PortSlot& slot = tables.slots[index]; slot.disable && !slot.disabled) {
            DisablePort(slot);
        }
        return;
    }
    if (sender.generic.sa_family == 0) {
        // The datagram this notification announced was read and discarded by an earlier drain:
        // there is no sender to report.
        return;
    }
    std::string address;
    std::uint16_t senderPort = 0;
    AddressToText(sender, address, senderPort);
    if (!IsIpAddress(address)) {
        LogMessage("Winsock returned an invalid IP.");
    }
    Arrival arrival{.sender = zembrik::IpAddress::FromSockAddr(sender.generic),
                    .senderPort = senderPort,
                    .localPort = localPort,
                    .connection = nullptr};
    arrival.scanRuleOnArrival =
        ScanSuspectedOnArrival(arrival.sender, localPort, "udp", SenderScanRule::Clock::now());
    const std::string data(UpToFirstNul(buffer, static_cast<std::size_t>(*received)));
    // What queued behind it is taken now, with the datagram; it is told after the datagram's
    // lines, which may wait for the sender's name.
    const int discarded = DrainDatagrams(*receiver);
    const std::uint32_t dropped = receiver->TakeDroppedDatagrams();
    waitingAttacks.WithName(arrival.sender,
                            [this, arrival, data, discarded, dropped](const SenderName& name) {
                                ReportDatagram(arrival, data, discarded, dropped, name);
                            });
}

void PortWatch::ReportDatagram(const Arrival& datagram, const std::string& data, int discarded,
                               std::uint32_t dropped, const SenderName& senderName) {
    const int index = FindAttackedSlot(datagram.localPort, "udp");
    if (index < 0) {
        return;
    }
    PortSlot& slot = tables.slots[index];
    const bool ignored = IsIgnored(datagram.sender, senderName);
    if (!ignored && !slot.disabled && !ReportNamedDatagram(slot, datagram, data, senderName)) {
        return;
    }
    ReportUnseenDatagrams(slot, datagram.localPort, discarded, dropped, ignored);
    if (slot.disable && !slot.disabled && !ignored) {
        DisablePort(slot);
    }
}

bool PortWatch::ReportNamedDatagram(PortSlot& slot, const Arrival& datagram,
                                    const std::string& data, const SenderName& senderName) {
    const std::string address = datagram.sender.Text();
    const std::string& host = senderName.shown;
    CountAttack();
    // A datagram is an attack on a watched port like any other: a scan over UDP ports that
    // disable themselves shuts every port as one over TCP ports does.
    if (LockedDownForScan(datagram.scanRuleOnArrival, address, host)) {
        return false;
    }
    ShowAttacker(slot, host.empty() ? address : host);
    slot.peerAddress = address;
    slot.peerHostName = host;
    WatchEvent event =
        SenderEvent(EventKind::Datagram, address, host, datagram.localPort, "udp", data);
    event.senderPort = datagram.senderPort;
    event.reactions = ReactionsOf(slot);
    LogEvent(DatagramLine(host, address, datagram.senderPort, datagram.localPort), event);
    if (slot.ddelink) {
        view.SendCommand(DatagramCommand(host, address, datagram.localPort));
    }
    event.kind = EventKind::Data;
    event.reactions.clear();
    LogEvent(DataLine(data), event);
    PlayAndFlash(slot);
    return true;
}

int PortWatch::ReportUndeterminedSender(PortSlot& slot, std::uint16_t localPort,
                                        TDatagramSocket& socket, char* buffer,
                                        std::size_t bufferSize) {
    if (slot.disabled) {
        return 0;
    }
    // The buffer holds what the failed receive got (the start of a datagram too long for it);
    // a datagram read now replaces it. Only received bytes are ever shown.
    std::size_t shown = bufferSize;
    std::optional<int> again;
    try {
        again = TakeDatagram(socket, buffer, static_cast<int>(bufferSize));
        if (again && *again > 0) {
            shown = static_cast<std::size_t>(*again);
        }
    } catch (const ESockError&) {
        // Nothing could be read: what the buffer holds stays the data shown.
    }
    CountAttack();
    if (LockedDownForScan({}, "", "")) {
        return again ? 1 : 0;
    }
    ShowAttacker(slot, "unknown");
    const std::string_view data = UpToFirstNul(buffer, shown);
    WatchEvent event = SenderEvent(EventKind::Datagram, "", "", localPort, "udp", data);
    event.reactions = ReactionsOf(slot);
    LogEvent(UndeterminedSenderLine(localPort), std::move(event));
    LogEvent(DataLine(data), SenderEvent(EventKind::Data, "", "", localPort, "udp", data));
    PlayAndFlash(slot);
    return again ? 1 : 0;
}

int PortWatch::DrainDatagrams(TDatagramSocket& socket) {
    char discarded[receiveBufferSize];
    int taken = 0;
    try {
        while (taken < maxDrainReads && TakeDatagram(socket, discarded, receiveBufferSize)) {
            ++taken;
        }
    } catch (const ESockError&) {
        // A failed receive ends the drain; what is left announces itself again.
    }
    return taken;
}

void PortWatch::ReportUnseenDatagrams(const PortSlot& slot, std::uint16_t localPort, int discarded,
                                      std::uint32_t dropped, bool ignoredSender) {
    // A disabled port drops what arrives unseen, as the user asked. So does a burst headed by
    // an ignored sender's datagram: what queued behind it most likely came from the same
    // sender, and the datagrams drained are not looked up one by one to tell. The system's
    // drops were taken all the same, so that they are reported once only.
    if (slot.disabled || ignoredSender) {
        return;
    }
    if (discarded > 0) {
        LogEvent(DiscardedDatagramsLine(static_cast<std::uint32_t>(discarded), localPort),
                 SenderEvent(EventKind::DatagramsUnseen, "", "", localPort, "udp"));
    }
    if (dropped > 0) {
        LogEvent(DroppedDatagramsLine(dropped, localPort),
                 SenderEvent(EventKind::DatagramsUnseen, "", "", localPort, "udp"));
    }
}
