#include "watch/PortListeners.h"

#include "net/DatagramSocket.h"
#include "net/Ipv6Probe.h"
#include "net/SockError.h"
#include "net/StreamSocket.h"
#include "platform/ApplicationErrors.h"
#include "watch/PortEvent.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <sys/socket.h>

namespace {

constexpr std::uint16_t firstUnprivilegedPort = 1024;
// Datagrams queue while one of them is looked up, and what does not fit is dropped by the
// system: room for a burst of some thousands of small ones.
constexpr int datagramBurstBuffer = 4 * 1024 * 1024;

bool IsTcp(const PortSlot& slot) {
    return slot.configuration.protocol == "tcp";
}

std::optional<std::uint16_t> PlainPortNumber(std::string_view text) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '0' ||
        number > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(number);
}

// The events only find a slot whose port text is the plain decimal number of its listening
// port, so any other text (a leading zero or blank, a service name, a number out of range,
// nothing) would give a listener whose attacks are never reported. Such a text opens nothing.
void RequirePlainPortNumber(const ShortString& portText) {
    if (!PlainPortNumber(portText.View())) {
        throw std::invalid_argument("\"" + portText.Str() +
                                    "\" is not a port number from 1 to 65535 written plainly");
    }
}

class SwitchDisabled {
  public:
    explicit SwitchDisabled(WatchView& view) : view(view) { view.SetSwitchEnabled(false); }
    ~SwitchDisabled() { view.SetSwitchEnabled(true); }
    SwitchDisabled(const SwitchDisabled&) = delete;
    SwitchDisabled& operator=(const SwitchDisabled&) = delete;

  private:
    WatchView& view;
};

// A socket bound to its port: a listening TCP socket, or a UDP socket (which, once closed, takes
// a fresh handle that is bound to nothing).
bool Bound(TSocketBase* socket) {
    return socket != nullptr && socket->Handle() != INVALID_SOCKET && socket->LocalPort() != 0;
}

// A listener that opened (on either family) and was not closed since. The socket class is set by
// the first Listen, so a server that never listened has no socket to ask.
bool TakesTraffic(TBasicServerSocket& server) {
    return Bound(server.Ipv6Socket()) ||
           (server.SocketClass() != nullptr && Bound(server.GetSocket()));
}

}  // namespace

PortListeners::PortListeners(WatchTables& tables, WatchView& view, EventLog& log,
                             EventLine logEvent, SlotHandlers handlers)
    : tables(tables),
      view(view),
      log(log),
      logEvent(std::move(logEvent)),
      handlers(std::move(handlers)) {
    serverReset.setInterval(50000);
    pDisable.setInterval(1000);
    QObject::connect(&serverReset, &QTimer::timeout, [this] { ServerResetTimer(); });
    QObject::connect(&pDisable, &QTimer::timeout, [this] { PDisableTimer(); });
    serverReset.start();
    pDisable.start();
}

void PortListeners::CreateLookupServer() {
    lookupServer = std::make_unique<TBasicServerSocket>();
}

void PortListeners::CreateSlotServers() {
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

void PortListeners::Reset() {
    switchClicks = 0;
    scanLockdownSeen = false;
}

void PortListeners::StopTicking() {
    serverReset.stop();
    pDisable.stop();
}

void PortListeners::TellOpenPortsChanged() {
    if (OnOpenPortsChanged) {
        OnOpenPortsChanged();
    }
}

void PortListeners::AttachHandlers(TBasicServerSocket& server, bool tcp) {
    server.OnAccept = handlers.accept;
    server.OnReject = handlers.reject;
    server.OnDisconnect = handlers.disconnect;
    server.OnRead = tcp ? handlers.streamRead : handlers.datagramRead;
}

void PortListeners::Listen(PortSlot& slot) {
    std::exception_ptr ipv4Failure;
    try {
        slot.server->Listen(IsTcp(slot) ? TStreamSocket::Class() : TDatagramSocket::Class());
    } catch (...) {
        ipv4Failure = std::current_exception();
    }
    if (!IsTcp(slot)) {
        // The IPv6 receiver may be open when IPv4 failed; one that did not open needs no room.
        SizeReceiveBuffers(
            slot, {ipv4Failure ? nullptr : slot.server->GetSocket(), slot.server->Ipv6Socket()});
    }
    if (ipv4Failure) {
        std::rethrow_exception(ipv4Failure);
    }
}

void PortListeners::SizeReceiveBuffers(PortSlot& slot,
                                       std::initializer_list<TSocketBase*> receivers) {
    int smallestGranted = datagramBurstBuffer;
    for (TSocketBase* socket : receivers) {
        if (auto* receiver = dynamic_cast<TDatagramSocket*>(socket)) {
            smallestGranted =
                std::min(smallestGranted, receiver->SetReceiveBufferSize(datagramBurstBuffer));
        }
    }
    if (smallestGranted < datagramBurstBuffer) {
        log.LogMessage("Receive buffer of port " + slot.configuration.port.Str() + " udp is " +
                       std::to_string(smallestGranted) + " bytes, less than the " +
                       std::to_string(datagramBurstBuffer) +
                       " asked for; net.core.rmem_max limits it");
    }
}

void PortListeners::CheckIpv6Once() {
    if (ipv6Checked) {
        return;
    }
    ipv6Checked = true;
    const std::string unavailability = Ipv6Unavailability();
    if (unavailability.empty()) {
        return;
    }
    log.LogMessage("IPv6 is not available (" + unavailability + "); watching IPv4 only.");
    for (PortSlot& slot : tables.slots) {
        if (slot.server != nullptr) {
            slot.server->SetListenOnIpv6(false);
        }
    }
}

void PortListeners::LogIpv6ListenFailure(const PortSlot& slot) {
    const std::string& failure = slot.server->Ipv6Failure();
    if (!failure.empty()) {
        logEvent("Port " + slot.configuration.port.Str() + " " + slot.configuration.protocol.Str() +
                     " is not watched on IPv6: " + failure,
                 PortEvent(EventKind::PortError, slot));
    }
}

void PortListeners::LogListenFailureCause(const PortSlot& slot, const std::exception& failure) {
    std::string cause = std::string("Cause: ") + failure.what();
    const std::optional<std::uint16_t> port = PlainPortNumber(slot.configuration.port.View());
    // The socket's own last error is gone when it is a datagram socket, which takes a fresh
    // handle as it closes; the layer's message names the error.
    const std::string permissionDenied = "Error " + std::to_string(WSAEACCES) + " ";
    if (port && *port < firstUnprivilegedPort && dynamic_cast<const ESockError*>(&failure) &&
        std::string_view(failure.what()).starts_with(permissionDenied)) {
        cause +=
            "; ports below 1024 need root, the CAP_NET_BIND_SERVICE capability or membership "
            "of the group zembrik; or choose ports from 1024 up in Options";
    }
    logEvent(cause, PortEvent(EventKind::PortError, slot));
    if (slot.server->Ipv6Socket() != nullptr) {
        // The lines before say the port could not be opened, which holds for IPv4 only.
        logEvent("Port " + slot.configuration.port.Str() + " " + slot.configuration.protocol.Str() +
                     " is watched on IPv6 only.",
                 PortEvent(EventKind::PortReady, slot));
    }
}

void PortListeners::OpenAllPorts() {
    SwitchDisabled switchDisabled(view);
    CheckIpv6Once();
    bool anyAssigned = false;
    for (PortSlot& slot : tables.slots) {
        if (!slot.configuration.IsAssigned()) {
            continue;
        }
        anyAssigned = true;
        try {
            RequirePlainPortNumber(slot.configuration.port);
            slot.server->SetPort(slot.configuration.port.Str());
            slot.server->SetProtocol(slot.configuration.protocol.Str());
            AttachHandlers(*slot.server, IsTcp(slot));
            Listen(slot);
            logEvent("Ready using port " + slot.configuration.port.Str() + " " +
                         slot.configuration.protocol.Str(),
                     PortEvent(EventKind::PortReady, slot));
            LogIpv6ListenFailure(slot);
            slot.active = true;
        } catch (const std::exception& failure) {
            logEvent("Port " + slot.configuration.port.Str() + " is already in use.",
                     PortEvent(EventKind::PortError, slot));
            LogListenFailureCause(slot, failure);
        }
        slot.configuration.changed = false;
    }
    if (!anyAssigned) {
        log.LogMessage("No ports have been configured.");
    } else if (WatchedPorts().empty()) {
        log.LogMessage(
            "No port is watched: join the group zembrik (sudo adduser $USER zembrik, then log "
            "in again) or choose ports from 1024 up in Options.");
    }
    TellOpenPortsChanged();
}

std::vector<std::string> PortListeners::WatchedPorts() const {
    std::vector<std::string> watched;
    for (const PortSlot& slot : tables.slots) {
        if (slot.configuration.IsAssigned() && !slot.disabled && TakesTraffic(*slot.server)) {
            watched.push_back(slot.configuration.port.Str() + (IsTcp(slot) ? "" : "/udp"));
        }
    }
    return watched;
}

void PortListeners::CloseAllPorts() {
    SwitchDisabled switchDisabled(view);
    for (PortSlot& slot : tables.slots) {
        if (!slot.configuration.IsAssigned()) {
            continue;
        }
        logEvent("Shutdown port " + slot.configuration.port.Str() + " " +
                     slot.configuration.protocol.Str(),
                 PortEvent(EventKind::PortClosed, slot));
        try {
            slot.server->Close();
        } catch (const std::exception&) {
            // The listener is closed all the same; the other ports must still be closed.
            platform::ShowCurrentException();
        }
        slot.active = false;
    }
    TellOpenPortsChanged();
}

void PortListeners::PortSnifferClick(bool checked) {
    if (checked) {
        OpenAllPorts();
    } else {
        CloseAllPorts();
    }
    ++switchClicks;
    if (switchClicks % 10 == 0) {
        view.Beep();
        view.ShowBreakItWarning("Are you trying to break it?");
    }
}

void PortListeners::ServerResetTimer() {
    switchClicks = 0;
}

void PortListeners::ReopenPort(int index) {
    PortSlot& slot = tables.slots[index];
    try {
        slot.server->Close();
        RequirePlainPortNumber(slot.configuration.port);
        slot.server->SetPort(slot.configuration.port.Str());
        Listen(slot);
        slot.server->SetMaxConnections(maxConnectionsPerPort);
        logEvent("Port " + slot.configuration.port.Str() + " re-enabled.",
                 PortEvent(EventKind::PortReady, slot));
        LogIpv6ListenFailure(slot);
    } catch (const std::exception& failure) {
        logEvent("Could not re-enable port " + slot.configuration.port.Str(),
                 PortEvent(EventKind::PortError, slot));
        LogListenFailureCause(slot, failure);
    }
}

void PortListeners::PDisableTimer() {
    pDisable.stop();
    for (int i = 0; i < slotCount; ++i) {
        // One slot's failure must neither stop the others nor the ticks.
        try {
            CountDownDisabledPort(i);
            CountDownHeldConnection(tables.slots[i]);
            if (tables.slots[i].configuration.IsAssigned() && IsTcp(tables.slots[i]) &&
                handlers.everySecond) {
                handlers.everySecond(tables.slots[i]);
            }
        } catch (const std::exception&) {
            platform::ShowCurrentException();
        }
    }
    pDisable.start();
    // Also tells of ports an attack has disabled since the last tick.
    TellOpenPortsChanged();
}

void PortListeners::CountDownDisabledPort(int index) {
    PortSlot& slot = tables.slots[index];
    if (!(slot.configuration.disable || scanLockdownSeen) || !slot.disabled ||
        !slot.configuration.IsAssigned()) {
        return;
    }
    if (--slot.disableSecondsLeft <= 0) {
        slot.disabled = false;
        ReopenPort(index);
    }
}

void PortListeners::CountDownHeldConnection(PortSlot& slot) {
    if (!slot.holding || !slot.configuration.IsAssigned()) {
        return;
    }
    if (--slot.holdSecondsLeft <= 0) {
        // A probe's hold has no connection behind it: nothing timed out.
        if (slot.server->ConnectionCount() > 0) {
            // The hold belongs to the last connection reported on the slot, whose sender the
            // slot recorded: the event names it, although the line never did.
            WatchEvent event = PortEvent(EventKind::ConnectionTimeout, slot);
            event.senderAddress = slot.peerAddress.Str();
            event.senderName = slot.peerHostName.Str();
            logEvent("Connection on port " + slot.configuration.port.Str() + " timed out.",
                     std::move(event));
        }
        slot.holding = false;
        CloseConnections(*slot.server);
    }
}

void PortListeners::CloseConnections(TBasicServerSocket& server) {
    for (int i = 0; i < server.ConnectionCount(); ++i) {
        TSocketBase* connection = server.Connections(i);
        // A connection in state closing is being closed by a handler further up, which is
        // reading out its pending data; closing it again would pull the handle from under it.
        if (connection->State() != ssClosing) {
            connection->Close();
        }
    }
}

void PortListeners::ShutChangedPort(int index) {
    PortSlot& slot = tables.slots[index];
    // Whether the listener is open is asked of the live slot: it may have been opened or shut
    // since the configuration was read or the dialog was opened.
    if (!slot.active || !slot.configuration.IsAssigned()) {
        return;
    }
    log.LogMessage("Shutdown port " + slot.configuration.port.Str() + " " +
                   slot.configuration.protocol.Str());
    slot.server->Close();
    slot.holding = false;  // the held connection was closed with the server
}

void PortListeners::OpenChangedPorts() {
    for (PortSlot& slot : tables.slots) {
        if (!slot.configuration.changed) {
            continue;
        }
        if (slot.configuration.IsAssigned()) {
            try {
                RequirePlainPortNumber(slot.configuration.port);
                AttachHandlers(*slot.server, IsTcp(slot));
                slot.server->SetPort(slot.configuration.port.Str());
                slot.server->SetProtocol(IsTcp(slot) ? "tcp" : "udp");
                Listen(slot);
                slot.server->SetMaxConnections(maxConnectionsPerPort);
                logEvent("Ready using port " + slot.configuration.port.Str() + " " +
                             slot.configuration.protocol.Str(),
                         PortEvent(EventKind::PortReady, slot));
                LogIpv6ListenFailure(slot);
            } catch (const std::exception& failure) {
                logEvent("Port " + slot.configuration.port.Str() + " is already in use.",
                         PortEvent(EventKind::PortError, slot));
                LogListenFailureCause(slot, failure);
            }
        } else {
            slot.disabled = false;
            slot.holding = false;
            slot.server->SetMaxConnections(maxConnectionsPerPort);
        }
        slot.configuration.changed = false;
    }
    TellOpenPortsChanged();
}

void PortListeners::ApplyDefaultDisable() {
    const AppSettings& settings = tables.settings;
    for (int i = 0; i < slotCount; ++i) {
        PortSlot& slot = tables.slots[i];
        if (!slot.disabled) {
            continue;
        }
        if (!settings.defdisable) {
            slot.disabled = false;
            ReopenPort(i);
        } else {
            slot.disableSecondsLeft = settings.defdisablesecs;
            logEvent("Port " + slot.configuration.port.Str() + " is now disabled for " +
                         std::to_string(settings.defdisablesecs) + " seconds.",
                     PortEvent(EventKind::PortDisabled, slot));
        }
    }
    TellOpenPortsChanged();
}
