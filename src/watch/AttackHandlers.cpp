// Where an attack is recognised and answered: accepted connections, data and closes on them,
// and datagrams. Each attack is looked up, judged against the ignore fragments, counted, logged,
// shown and answered with the slot's options; nothing is ever sent to the attacker.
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

constexpr std::int32_t holdSeconds = 10;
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
        StartFlashing();
    }
}

void PortWatch::DisablePort(PortSlot& slot) {
    LogEvent(PortDisabledLine(slot.port.View(), slot.disablesecs),
             PortEvent(EventKind::PortDisabled, slot));
    slot.disableSecondsLeft = slot.disablesecs;
    slot.disabled = true;
    slot.server->SetMaxConnections(0);
}

void PortWatch::ServerAccept(TSockCtrl*, TSocketBase* Socket) {
    ReportConnection(Socket, false);
}

void PortWatch::ServerReject(TSockCtrl*, TSocketBase* Socket) {
    // A disabled port refuses every connection, and does so in silence as the user asked. Any
    // other refusal is the connection limit (or the descriptors running out): such a connection
    // is closed at once, but it is an attack all the same, or sixteen connections that stay
    // open would blind the port. The socket layer closes it after this handler.
    const int index = FindAttackedSlot(Socket->LocalPort(), "tcp");
    if (index >= 0 && !tables.slots[index].disabled) {
        ReportConnection(Socket, true);
    }
}

void PortWatch::ReportConnection(TSocketBase* Socket, bool refused) {
    // Taken before the look-up: the connection may be closed while the look-up waits. The
    // address is the one the connection was accepted from, which a peer that has reset since
    // still has; asking the socket for its peer would fail and lose the attack.
    const std::uint16_t localPort = Socket->LocalPort();
    const zembrik::IpAddress sender = PeerOf(*Socket);
    const std::string address = sender.Text();
    const SenderName senderName = LookUpSender(Socket->Owner(), sender);
    if (IsIgnored(sender, senderName)) {
        ignoredConnections.Add(*Socket);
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
    if (const auto rule = ScanSuspected(sender, localPort, "tcp", SenderScanRule::Clock::now());
        !rule.empty()) {
        scanLockout = true;
        ScanLockdown(address, host, rule);
        return;
    }
    if (index < 0) {
        return;
    }
    PortSlot& slot = tables.slots[index];
    slot.peerHostName = host;
    slot.peerAddress = address;
    WatchEvent event = ConnectionEvent(EventKind::Connection, *Socket, host);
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
    if (!slot.disabled && !refused) {
        slot.holdSecondsLeft = holdSeconds;
        slot.holding = true;
        traffic.Start(*Socket, ConnectionTraffic::Clock::now());
    }
}

void PortWatch::ServerRead(TSockCtrl*, TSocketBase* Socket) {
    const std::uint16_t localPort = Socket->LocalPort();
    const int index = FindAttackedSlot(localPort, "tcp");
    if (index < 0) {
        return;
    }
    PortSlot& slot = tables.slots[index];
    const bool ignoredSender = ignoredConnections.Contains(*Socket);
    if (!ignoredSender) {
        slot.holding = false;
    }
    // The sender is this connection's own peer; the slot's recorded host name belongs to the
    // last reported attack and is used only when that came from the same address.
    const zembrik::IpAddress sender = PeerOf(*Socket);
    const std::string address = sender.Text();
    const std::string host = slot.peerAddress == address ? slot.peerHostName.Str() : "";

    char buffer[receiveBufferSize];
    std::string_view data;
    ConnectionTraffic::Reads firstRead;
    try {
        const int received = Socket->Recv(buffer, connectionReadSize);
        data = UpToFirstNul(buffer, static_cast<std::size_t>(received));
        firstRead = {.bytes = static_cast<std::uint64_t>(received), .count = 1};
    } catch (const ESockError&) {
        data = "no data";
    }
    const bool ignored =
        ignoredSender || IsIgnored(sender, senderNames.Find(sender).value_or(SenderName{}));
    const bool shown = !ignored && !slot.disabled;
    const auto now = ConnectionTraffic::Clock::now();
    // Only a connection's first read gets its lines; what follows is added up, so that one
    // connection gives a bounded number of lines however it sends.
    // An ignored sender's or a disabled port's connection is not followed at all, so that it
    // never gets a line of its own later.
    const bool firstShown = shown && traffic.TakeFirstRead(*Socket, now);
    if (firstShown) {
        LogEvent(DataLine(data), ConnectionEvent(EventKind::Data, *Socket, host, data));
    } else if (shown) {
        traffic.Add(*Socket, firstRead);
    }
    // While closing, the socket layer calls again for as long as bytes are pending.
    if (Socket->State() != ssClosing) {
        const ConnectionTraffic::Reads drained = DrainConnection(*Socket);
        if (shown) {
            traffic.Add(*Socket, drained);
        }
    }
    if (firstShown) {
        LogEvent(DisconnectLine(host, address, localPort),
                 ConnectionEvent(EventKind::Disconnect, *Socket, host));
    } else if (shown) {
        ReportMoreData(*Socket, host, traffic.TakeDue(*Socket, now));
    }
    if (slot.disable && !slot.disabled && !ignored) {
        DisablePort(slot);
        CloseConnections(*slot.server);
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

void PortWatch::ReportMoreData(TSocketBase& connection, const std::string& host,
                               std::optional<ConnectionTraffic::Reads> reads) {
    if (!reads) {
        return;
    }
    std::string address;
    std::uint16_t senderPort = 0;
    AddressToText(connection.SockAddr(), address, senderPort);
    LogEvent(MoreDataLine(host, address, connection.LocalPort(), reads->bytes, reads->count),
             ConnectionEvent(EventKind::Data, connection, host));
}

void PortWatch::CloseLongHeldConnections(const PortSlot& slot) {
    const auto now = ConnectionTraffic::Clock::now();
    for (int i = 0; i < slot.server->ConnectionCount(); ++i) {
        TSocketBase* connection = slot.server->Connections(i);
        if (connection->State() == ssClosing || !traffic.HeldTooLong(*connection, now)) {
            continue;
        }
        const std::string address = PeerOf(*connection).Text();
        const std::string host = slot.peerAddress == address ? slot.peerHostName.Str() : "";
        ReportMoreData(*connection, host, traffic.TakeRest(*connection));
        LogEvent(HeldTooLongLine(host, address, connection->LocalPort(), longestHoldSeconds),
                 ConnectionEvent(EventKind::Disconnect, *connection, host));
        connection->Close();
    }
}

void PortWatch::ServerDisconnect(TSockCtrl*, TSocketBase* Socket) {
    const std::uint16_t localPort = Socket->LocalPort();
    const int index = FindAttackedSlot(localPort, "tcp");
    if (index < 0 || ignoredConnections.Contains(*Socket)) {
        return;
    }
    PortSlot& slot = tables.slots[index];
    const zembrik::IpAddress sender = PeerOf(*Socket);
    const std::string address = sender.Text();
    const std::string host = slot.peerAddress == address ? slot.peerHostName.Str() : "";
    slot.holding = false;
    if (IsIgnored(sender, senderNames.Find(sender).value_or(SenderName{}))) {
        return;
    }
    if (!slot.disabled) {
        // A fresh look-up decides the form; the name recorded at the attack is preferred, and
        // the fresh one is printed only when none was recorded. Fresh means a few seconds old
        // at most: a flood would otherwise pay two look-ups for every connection.
        const std::string freshHost = KeptOrLookedUpSender(Socket->Owner(), sender).shown;
        const std::string shownHost = freshHost.empty() ? "" : (host.empty() ? freshHost : host);
        ReportMoreData(*Socket, shownHost, traffic.TakeRest(*Socket));
        LogEvent(DisconnectLine(shownHost, address, localPort),
                 ConnectionEvent(EventKind::Disconnect, *Socket, shownHost));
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
    PortSlot& slot = tables.slots[index];
    char buffer[receiveBufferSize] = {};
    TSockAddr sender{};  // family 0 until a datagram fills it in
    int senderLength = sizeof sender;
    std::optional<int> received;
    try {
        received = receiver->RecvFrom(buffer, receiveBufferSize, senderLength, sender);
    } catch (const ESockError&) {
        received.reset();
    }
    bool ignored = false;
    int unreported = 0;  // datagrams taken beside the one reported
    if (!received) {
        unreported = ReportUndeterminedSender(slot, localPort, *receiver, buffer, sizeof buffer);
    } else if (sender.generic.sa_family == 0) {
        // The datagram this notification announced was read and discarded by an earlier drain:
        // there is no sender to report.
        return;
    } else {
        const std::string_view data = UpToFirstNul(buffer, static_cast<std::size_t>(*received));
        ignored = ReportDatagram(slot, localPort, data, sender);
    }
    unreported += DrainDatagrams(*receiver);
    ReportUnseenDatagrams(slot, localPort, *receiver, unreported, ignored);
    if (slot.disable && !slot.disabled && !ignored) {
        DisablePort(slot);
    }
}

bool PortWatch::ReportDatagram(PortSlot& slot, std::uint16_t localPort, std::string_view data,
                               const TSockAddr& sender) {
    std::string address;
    std::uint16_t senderPort = 0;
    AddressToText(sender, address, senderPort);
    if (!IsIpAddress(address)) {
        LogMessage("Winsock returned an invalid IP.");
    }
    const zembrik::IpAddress senderAddress = zembrik::IpAddress::FromSockAddr(sender.generic);
    const SenderName senderName = LookUpSender(*lookupServer, senderAddress);
    const bool ignored = IsIgnored(senderAddress, senderName);
    if (ignored || slot.disabled) {
        return ignored;
    }
    const std::string& host = senderName.shown;
    CountAttack();
    if (const auto rule =
            ScanSuspected(senderAddress, localPort, "udp", SenderScanRule::Clock::now());
        !rule.empty()) {
        scanLockout = true;
        ScanLockdown(address, host, rule);
        return false;
    }
    ShowAttacker(slot, host.empty() ? address : host);
    slot.peerAddress = address;
    slot.peerHostName = host;
    WatchEvent event = SenderEvent(EventKind::Datagram, address, host, localPort, "udp", data);
    event.senderPort = senderPort;
    event.reactions = ReactionsOf(slot);
    LogEvent(DatagramLine(host, address, senderPort, localPort), event);
    if (slot.ddelink) {
        view.SendCommand(DatagramCommand(host, address, localPort));
    }
    event.kind = EventKind::Data;
    LogEvent(DataLine(data), event);
    PlayAndFlash(slot);
    return false;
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
    ShowAttacker(slot, "unknown");
    const std::string_view data = UpToFirstNul(buffer, shown);
    LogEvent(UndeterminedSenderLine(localPort),
             SenderEvent(EventKind::Datagram, "", "", localPort, "udp", data));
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

void PortWatch::ReportUnseenDatagrams(const PortSlot& slot, std::uint16_t localPort,
                                      TDatagramSocket& socket, int discarded, bool ignoredSender) {
    // Taken in every case, so that drops are reported once only.
    const std::uint32_t dropped = socket.TakeDroppedDatagrams();
    // A disabled port drops what arrives unseen, as the user asked. So does a burst headed by
    // an ignored sender's datagram: what queued behind it most likely came from the same
    // sender, and the datagrams drained are not looked up one by one to tell.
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
