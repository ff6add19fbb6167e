// The watch's wiring, and the socket side of attacks: accepted connections, data and closes on
// them, datagrams, and the probes the packet watcher saw. Each is taken from its socket (or
// finding) at once as an Attack; then, with its sender's name (after his earlier attacks, see
// WaitingAttacks), the attack road judges, counts, logs and answers it. Nothing is ever sent to
// the attacker.
#include "watch/PortWatch.h"

#include "net/DatagramSocket.h"
#include "net/SockError.h"
#include "watch/SenderLookup.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace {

// The general settings whose change the running program must act on beyond storing them, the
// same ones whose change in the options dialog marks the settings changed.
bool RunTimeSettingsDiffer(const AppSettings& live, const AppSettings& next) {
    return live.stayontop != next.stayontop || live.runminimized != next.runminimized ||
           live.usesystray != next.usesystray || live.savewindowpos != next.savewindowpos ||
           live.stealthscans != next.stealthscans || live.defdisable != next.defdisable ||
           live.defdisablesecs != next.defdisablesecs ||
           live.defddeservicename != next.defddeservicename;
}

// A member function of the watch as a socket event handler.
TSocketEvent Handler(PortWatch* watch, void (PortWatch::*handler)(TSockCtrl*, TSocketBase*)) {
    using namespace std::placeholders;
    return std::bind(handler, watch, _1, _2);
}

constexpr int receiveBufferSize = 1024;
static_assert(receiveBufferSize == keptDatagramBytes);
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
    const int length = socket.ReceiveWithLength(buffer, size, sender);
    return sender.generic.sa_family == 0 ? std::nullopt
                                         : std::optional<int>(std::min(length, size));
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
    listeners.OnOpenPortsChanged = [this] {
        stealthScans.NoteOpenTcpPorts();
        this->view.ShowWatchedPorts(listeners.WatchedPorts());
    };
}

PortWatch::~PortWatch() = default;

void PortWatch::Reset() {
    attackCount = 0;
    listeners.Reset();
    lookupProgress.Reset();
    trayFlasher.Reset();
}

void PortWatch::Apply(const Configuration& configuration) {
    Configuration next = configuration;
    next.settings.changed =
        next.settings.changed || RunTimeSettingsDiffer(tables.settings, next.settings);
    for (int i = 0; i < slotCount; ++i) {
        PortSlot& live = tables.slots[i];
        PortConfiguration& slot = next.slots[i];
        slot.changed = slot.changed || slot.port != live.port || slot.protocol != live.protocol;
        if (slot.usedefaults) {
            ApplyDefaults(slot, next.settings);
        }
        // Before the slot takes its new port: the listener shut is the one open now.
        if (slot.changed) {
            listeners.ShutChangedPort(i);
        }
        static_cast<PortConfiguration&>(live) = slot;
    }
    tables.settings = next.settings;
    tables.ignoreList = next.ignoreList;
    road.SetIgnoreRules(IgnoreRules(next.ignoreList));
}

Configuration PortWatch::CurrentConfiguration() const {
    Configuration configuration;
    configuration.settings = tables.settings;
    configuration.ignoreList = tables.ignoreList;
    for (int i = 0; i < slotCount; ++i) {
        configuration.slots[i] = tables.slots[i];
    }
    return configuration;
}

void PortWatch::ClearStats() {
    attackCount = 0;
    view.ShowAttackCount(0);
    view.ShowLastAttacker("");
}

void PortWatch::ReportWaitingAttacks() {
    waitingAttacks.GiveUpAll();
}

void PortWatch::ServerAccept(TSockCtrl*, TSocketBase* Socket) {
    ConnectionArrived(*Socket, false);
}

void PortWatch::ServerReject(TSockCtrl*, TSocketBase* Socket) {
    // A disabled port refuses every connection, and does so in silence as the user asked. Any
    // other refusal is the connection limit (or the descriptors running out): such a connection
    // is closed at once, but it is an attack all the same, or sixteen connections that stay
    // open would blind the port. The socket layer closes it after this handler.
    const int index = FindAttackedSlot(tables.slots, Socket->LocalPort(), "tcp");
    if (index >= 0 && !tables.slots[index].disabled) {
        ConnectionArrived(*Socket, true);
    }
}

void PortWatch::ConnectionArrived(TSocketBase& connection, bool refused) {
    Attack attack = ConnectionAttack(refused ? Attack::Kind::LimitClosed : Attack::Kind::Connection,
                                     connection);
    attack.arrived = ScanGuard::Clock::now();
    attack.scanOnArrival = scanGuard.OnArrival(attack);
    waitingAttacks.WithName(attack.sender,
                            [this, attack](const SenderName& name) { road.Take(attack, name); });
}

void PortWatch::ServerRead(TSockCtrl*, TSocketBase* Socket) {
    if (FindAttackedSlot(tables.slots, Socket->LocalPort(), "tcp") < 0) {
        return;
    }
    Attack attack = ConnectionAttack(Attack::Kind::Data, *Socket);
    char buffer[receiveBufferSize];
    try {
        const int received = Socket->Recv(buffer, connectionReadSize);
        attack.data = UpToFirstNul(buffer, static_cast<std::size_t>(received));
        attack.firstRead = {.bytes = static_cast<std::uint64_t>(received), .count = 1};
    } catch (const ESockError&) {
        attack.data = "no data";
    }
    // While closing, the socket layer calls again for as long as bytes are pending.
    if (Socket->State() != ssClosing) {
        attack.drained = DrainConnection(*Socket);
    }
    waitingAttacks.InTurn(attack.sender,
                          [this, attack](const SenderName& name) { road.Take(attack, name); });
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

void PortWatch::ServerDisconnect(TSockCtrl*, TSocketBase* Socket) {
    if (FindAttackedSlot(tables.slots, Socket->LocalPort(), "tcp") < 0) {
        return;
    }
    const Attack attack = ConnectionAttack(Attack::Kind::Disconnect, *Socket);
    // A fresh name decides the form: kept a few seconds at most, so that a flood does not pay
    // two look-ups for every connection.
    waitingAttacks.WithName(attack.sender,
                            [this, attack](const SenderName& name) { road.Take(attack, name); });
}

void PortWatch::DatagramRead(TSockCtrl*, TSocketBase* Socket) {
    const std::uint16_t localPort = Socket->LocalPort();
    const int index = FindAttackedSlot(tables.slots, localPort, "udp");
    auto* receiver = dynamic_cast<TDatagramSocket*>(Socket);
    if (index < 0 || receiver == nullptr) {
        return;
    }
    char buffer[receiveBufferSize] = {};
    TSockAddr sender{};  // family 0 until a datagram fills it in
    // The datagram's full length: one longer than the buffer is received cut, with its sender.
    std::optional<int> received;
    try {
        received = receiver->ReceiveWithLength(buffer, receiveBufferSize, sender);
    } catch (const ESockError&) {
        received.reset();
    }
    Attack attack{.kind = Attack::Kind::Datagram,
                  .localPort = localPort,
                  .protocol = "udp",
                  .arrived = ScanGuard::Clock::now()};
    int retaken = 0;
    if (!received) {
        // Nobody to look up, and nobody the sender rule could note: judged at once.
        attack.kind = Attack::Kind::UndeterminedSender;
        // A disabled port reads nothing more than it must.
        if (!tables.slots[index].disabled) {
            retaken = TakeUndeterminedData(*receiver, buffer, sizeof buffer, attack.data);
        }
    } else if (sender.generic.sa_family == 0) {
        // The datagram this notification announced was read and discarded by an earlier drain:
        // there is no sender to report.
        return;
    } else {
        std::string address;
        AddressToText(sender, address, attack.senderPort);
        if (!IsIpAddress(address)) {
            LogMessage("Winsock returned an invalid IP.");
        }
        attack.sender = zembrik::IpAddress::FromSockAddr(sender.generic);
        attack.scanOnArrival = scanGuard.OnArrival(attack);
        const int kept = std::min(*received, receiveBufferSize);
        attack.data = UpToFirstNul(buffer, static_cast<std::size_t>(kept));
        attack.datagramLength = static_cast<std::uint32_t>(*received);
    }
    // What queued behind it is taken now, with the datagram; it is told after the datagram's
    // lines, which may wait for the sender's name.
    attack.discardedBehind = static_cast<std::uint32_t>(retaken + DrainDatagrams(*receiver));
    attack.droppedBehind = receiver->TakeDroppedDatagrams();
    // Without a sender there is no name to wait for, only the attacks that came before.
    waitingAttacks.WithName(attack.sender,
                            [this, attack](const SenderName& name) { road.Take(attack, name); });
}

int PortWatch::TakeUndeterminedData(TDatagramSocket& socket, char* buffer, std::size_t bufferSize,
                                    std::string& data) {
    // Only received bytes are ever shown.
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
    data = UpToFirstNul(buffer, shown);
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

// A probe (half-open, FIN, NULL, Xmas, ACK, Maimon, odd-flags, fragmented) of an open TCP port is
// an attack on that port's slot and takes the attack road like a connection. It holds its slot
// like a silent connection until the hold countdown ends, so the port-scan guard judges probes
// and connections by one rule; the hold ends without a line, as no connection was there to time
// out. A full connection never comes this way: its listener reports it.
void PortWatch::ProbeSeen(const ProbeFinding& probe) {
    Attack attack{.kind = Attack::Kind::Probe,
                  .sender = probe.address,
                  .senderPort = probe.senderPort,
                  .localPort = probe.port,
                  .protocol = "tcp",
                  .probeKind = probe.kind,
                  .probeFlags = probe.flags,
                  .folded = probe.folded,
                  .count = static_cast<std::uint32_t>(probe.count),
                  .arrived = ScanGuard::Clock::now()};
    attack.scanOnArrival = scanGuard.OnArrival(attack);
    waitingAttacks.WithName(
        attack.sender, [this, attack](const SenderName& sender) { road.Take(attack, sender); });
}
