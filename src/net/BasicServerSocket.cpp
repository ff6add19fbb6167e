#include "net/BasicServerSocket.h"

#include "net/AsyncSelect.h"
#include "net/DescriptorReserve.h"
#include "net/HostPattern.h"
#include "net/SockError.h"

#include <algorithm>
#include <exception>
#include <utility>

TCustomBasicServerSocket::TCustomBasicServerSocket() = default;

TCustomBasicServerSocket::~TCustomBasicServerSocket() = default;

void TCustomBasicServerSocket::Listen(const TSocketClass& socketClass) {
    SetSocketClass(&socketClass);
    // A port taken on one family only is still watched on the other.
    std::exception_ptr ipv4Failure;
    try {
        std::shared_ptr<TSocketBase> socket = CreateSocket();
        ReplaceOwnSocket(socket);
        std::string address = AddressText();
        // A numeric Port is listened on as given: resolving its service name back to a number
        // could only move the listener to another port.
        std::string service = IsNumber(Port()) ? "" : ServiceName();
        socket->Listen(HostName(), PortNumber(), service, address, queueLength);
        SetResolvedAddress(address);
    } catch (...) {
        ipv4Failure = std::current_exception();
    }
    ListenOnIpv6Socket();
    if (ipv4Failure) {
        std::rethrow_exception(ipv4Failure);
    }
}

void TCustomBasicServerSocket::ListenOnIpv6Socket() {
    ipv6Failure.clear();
    Retire(std::exchange(ipv6Socket, nullptr));
    if (!listenOnIpv6) {
        return;
    }
    try {
        std::shared_ptr<TSocketBase> socket = CreateSocket();
        socket->SetAddressFamily(AF_INET6);
        ipv6Socket = socket;
        std::string address = "::";
        socket->Listen("", PortNumber(), "", address, queueLength);
    } catch (const std::exception& failure) {
        ipv6Failure = failure.what();
        Retire(std::exchange(ipv6Socket, nullptr));
    }
}

TSocketBase* TCustomBasicServerSocket::ListeningSocket(SOCKET handle) const {
    if (ipv6Socket && ipv6Socket->Handle() == handle) {
        return ipv6Socket.get();
    }
    if (OwnSocket() && OwnSocket()->Handle() == handle) {
        return OwnSocket().get();
    }
    return nullptr;
}

void TCustomBasicServerSocket::Close() {
    // Every connection is closed even when a read handler fails on one of them; the first
    // failure is raised once all are closed.
    std::exception_ptr firstFailure;
    for (std::shared_ptr<TSocketBase>& connection : connections.TakeAll()) {
        try {
            connection->Close();
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
        Retire(std::move(connection));
    }
    CloseSocket();
    if (std::shared_ptr<TSocketBase> socket = ipv6Socket) {
        socket->Close();
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

void TCustomBasicServerSocket::SocketEvent(const TSockMessage& message) {
    int event = WSAGETSELECTEVENT(message.lParam);
    if (event == FD_ACCEPT) {
        if (TSocketBase* listener = ListeningSocket(static_cast<SOCKET>(message.wParam))) {
            Accept(*listener);
        }
        return;
    }
    if (SocketClass() == nullptr) {
        return;
    }
    std::shared_ptr<TSocketBase> socket;  // held for the whole event
    if (SocketClass()->family == TSocketClass::Stream) {
        socket = connections.FindByHandle(static_cast<SOCKET>(message.wParam));
        if (!socket) {
            Info(nullptr, siUnknownSocket);
            return;
        }
    } else if (ipv6Socket && ipv6Socket->Handle() == static_cast<SOCKET>(message.wParam)) {
        socket = ipv6Socket;
    } else {
        GetSocket();
        socket = OwnSocket();
    }
    socket->SetLastError(WSAGETSELECTERROR(message.lParam));
    switch (event) {
        case FD_READ:
            Read(socket.get());
            break;
        case FD_WRITE:
            Write(socket.get());
            break;
        case FD_CLOSE:
            Disconnect(socket.get());
            break;
        default:
            break;
    }
}

void TCustomBasicServerSocket::Disconnect(TSocketBase* socket) {
    if (socket->GetConnected()) {
        socket->DoDisconnect();
    }
}

void TCustomBasicServerSocket::Accept(TSocketBase& listener) {
    // Held for the whole batch: a handler that closes or replaces the listener may otherwise
    // release it.
    const std::shared_ptr<TSocketBase> held = listener.shared_from_this();
    // Every waiting connection is taken while the limit leaves room: a flood that is taken
    // piecemeal, one turn of the event loop for a few connections, fills the listen queue,
    // and the kernel then drops connection attempts (the attackers' clients send them again a
    // second later). The bound, a full queue's worth, ends a batch that connections arriving
    // as fast as they are taken would otherwise never end; what is left keeps the listener
    // readable, and the last accept call has re-enabled FD_ACCEPT, so the rest comes next turn.
    const int batchBound = std::max(queueLength, 1);
    for (int taken = 0; taken < batchBound && StillListens(*held); ++taken) {
        if (!AcceptOne(*held) || !RoomForMore()) {
            break;
        }
    }
}

bool TCustomBasicServerSocket::RoomForMore() const {
    // Near the limit, connections are taken one per notification, so that what the others
    // send is read, and their closes handled, before the next one is judged: taken together,
    // connections that each send a little would be refused, and their data never shown.
    return UnclosedConnectionCount() < maxConnections;
}

bool TCustomBasicServerSocket::StillListens(const TSocketBase& listener) const {
    return listener.State() == ssListening && ListeningSocket(listener.Handle()) == &listener;
}

bool TCustomBasicServerSocket::AcceptOne(TSocketBase& listener) {
    HoldSpareDescriptor();
    std::shared_ptr<TSocketBase> socket = CreateSocket();
    SOCKET handle = AcceptInto(listener, *socket);
    // With every descriptor in use, the spare one lets the connection be taken, to be refused:
    // it is seen, and it leaves the backlog instead of being offered again and again.
    const bool onSpareDescriptor = handle == INVALID_SOCKET &&
                                   WinsockApi().WSAGetLastError() == WSAEMFILE &&
                                   ReleaseSpareDescriptor();
    if (onSpareDescriptor) {
        handle = AcceptInto(listener, *socket);
    }
    if (handle == INVALID_SOCKET) {
        // None left (would block), a connection that vanished before we took it, or no
        // descriptor at all, after which the listener is offered again after a pause.
        return false;
    }
    socket->SetHandle(handle);
    socket->SetAcceptedOn(listener);
    connections.Add(socket);
    WinsockApi().WSAAsyncSelect(handle, Window(), WM_SOCKET_NOTIFICATION, clientOptions | FD_CLOSE);
    socket->SetState(ssConnected);

    std::string address;
    std::uint16_t port = 0;
    AddressToText(socket->SockAddr(), address, port);
    // Descriptors running short end the batch: connections that have ended meanwhile give
    // theirs back when their closes are handled, before the next connection is taken.
    const bool descriptorsShort = onSpareDescriptor || WinsockApi().AcceptedOnReservedDescriptor();
    if (descriptorsShort || MustReject(address)) {
        Info(socket.get(), siRejected);
        Reject(socket.get());
    } else {
        Info(socket.get(), siAccepted);
        socket->DoAccept();
    }
    return !descriptorsShort;
}

SOCKET TCustomBasicServerSocket::AcceptInto(TSocketBase& listener, TSocketBase& socket) {
    int length = sizeof(TSockAddr);
    return WinsockApi().accept(listener.Handle(), &socket.SockAddr().generic, &length);
}

bool TCustomBasicServerSocket::MustReject(const std::string& address) {
    // Only a full list is looked at closely: peeking at every connection for every newcomer
    // would cost a flood more than the rest of the admission.
    // A limit of 0 is a closed port: it refuses every connection, including one whose peer has
    // already gone, which the count of open connections would otherwise let through.
    const bool full = maxConnections == 0 || (UnclosedConnectionCount() > maxConnections &&
                                              OpenConnectionCount() > maxConnections);
    if (full) {
        return true;
    }
    if (allowOnlyIfReverseDNS) {
        try {
            if (LookupHostName(address).empty()) {
                return true;
            }
        } catch (const std::exception&) {
            return true;
        }
    }
    // hrDeny rejects the hosts that match, hrAccept those that do not.
    return HostRestricted(address) == (restriction == hrDeny);
}

int TCustomBasicServerSocket::UnclosedConnectionCount() const {
    int unclosed = 0;
    for (int i = 0; i < connections.Count(); ++i) {
        unclosed += connections.Items(i)->Handle() != INVALID_SOCKET ? 1 : 0;
    }
    return unclosed;
}

int TCustomBasicServerSocket::OpenConnectionCount() const {
    int open = 0;
    for (int i = 0; i < connections.Count(); ++i) {
        const SOCKET handle = connections.Items(i)->Handle();
        open += handle != INVALID_SOCKET && !asyncsock::PeerHasLeft(handle) ? 1 : 0;
    }
    return open;
}

void TCustomBasicServerSocket::Reject(TSocketBase* socket) {
    socket->DoReject();
    socket->Close();
}

bool TCustomBasicServerSocket::HostRestricted(const std::string& address) {
    return MatchesHostPattern(restrictedHosts, address,
                              [this](const std::string& text) { return LookupHostName(text); });
}

void TCustomBasicServerSocket::SocketClosed(TSocketBase* socket) {
    TSockCtrl::SocketClosed(socket);
    if (socket != OwnSocket().get() && socket != ipv6Socket.get()) {
        Retire(connections.Remove(socket));
    }
}

bool TCustomBasicServerSocket::HoldsSocket(const TSocketBase* socket) const {
    return TSockCtrl::HoldsSocket(socket) || socket == ipv6Socket.get() ||
           connections.Contains(socket);
}
