/*
 * Carries out the socket object's work: firing the owning component's handlers, closing with a
 * read-out of pending data, checking WinSock results, resolving addresses, binding and connecting.
 * Close tells the component twice: at once through OnInfo 7, and later through a posted notice
 * carrying this object's address, whose pending count keeps the object alive until it is handled.
 * Opening steps run inside CloseOnFailure, so a failed open leaves no open handle.
 */
#include "net/SocketBase.h"

#include "net/AsyncSelect.h"
#include "net/BasicServerSocket.h"
#include "net/ClientSocket.h"
#include "net/SockCtrl.h"
#include "net/SockError.h"

#include <exception>
#include <optional>

namespace {

// Starts at -1 because GetName increments before use, so the first name is socket0. It is shared
// by every socket object and never reset.
int lastSocketNumber = -1;  // names are numbered process-wide from socket0

}  // namespace

TSocketBase::TSocketBase(TSockCtrl& owner) : owner(owner) {
    // Until a resolve fills it, the address is an IPv4 one.
    sockAddr.v4.sin_family = AF_INET;
}

void TSocketBase::SetAddressFamily(int family) {
    if (family != addressFamily && handle != INVALID_SOCKET) {
        Api().closesocket(handle);
        SetHandle(INVALID_SOCKET);
    }
    addressFamily = family;
}

TSocketBase::~TSocketBase() {
    if (handle != INVALID_SOCKET) {
        Api().closesocket(handle);
    }
}

void TSocketBase::DoRead() {
    if (owner.OnRead) {
        owner.OnRead(&owner, this);
    }
}

void TSocketBase::DoWrite() {
    if (owner.OnWrite) {
        owner.OnWrite(&owner, this);
    }
}

void TSocketBase::DoAccept() {
    // A component that is not a server socket has no OnAccept, so for it the event is dropped;
    // DoReject and DoConnect work the same way.
    auto* server = dynamic_cast<TCustomBasicServerSocket*>(&owner);
    if (server != nullptr && server->OnAccept) {
        server->OnAccept(&owner, this);
    }
}

void TSocketBase::DoConnect() {
    auto* client = dynamic_cast<TCustomClientSocket*>(&owner);
    if (client != nullptr && client->OnConnect) {
        client->OnConnect(&owner, this);
    }
}

void TSocketBase::DoDisconnect() {
    // The handle is still open while OnInfo 12 and OnDisconnect run, so a handler can still read;
    // Close comes last.
    DoInfo(siPeerClosed);
    if (owner.OnDisconnect) {
        owner.OnDisconnect(&owner, this);
    }
    Close();
}

void TSocketBase::DoInfo(TSockInfo code) {
    // The state changes before the handler runs, so OnInfo already sees listening or idle.
    if (code == siListening) {
        state = ssListening;
    } else if (code == siClosed) {
        state = ssIdle;
    }
    if (owner.OnInfo) {
        owner.OnInfo(&owner, code, this);
    }
}

void TSocketBase::DoTimeout() {
    if (owner.OnTimeout) {
        owner.OnTimeout(&owner, this);
    }
}

void TSocketBase::DoReject() {
    auto* server = dynamic_cast<TCustomBasicServerSocket*>(&owner);
    if (server != nullptr && server->OnReject) {
        server->OnReject(&owner, this);
    }
}

std::string TSocketBase::GetName() {
    if (name.empty()) {
        name = "socket" + std::to_string(++lastSocketNumber);
    }
    return name;
}

void TSocketBase::Close() {
    // Without a handle there is nothing to close, so a second Close, or a Close after a failed
    // create, does nothing.
    if (!IsStarted() || handle == INVALID_SOCKET) {
        return;
    }
    TSocketState previous = state;
    // Handlers run during the read-out see ssClosing, and a Close nested in them does not read out
    // again, because its previous state is not connected.
    state = ssClosing;
    // The socket is closed even when a read handler fails; the failure is raised afterwards.
    std::exception_ptr readFailure;
    // A connection whose close has been announced has nothing left to read: asking how much
    // is waiting would cost every connection of a flood a system call.
    if (previous == ssConnected && owner.OnRead && !asyncsock::CloseAnnounced(handle)) {
        try {
            ReadOutPendingData();
        } catch (...) {
            readFailure = std::current_exception();
        }
    }
    Api().closesocket(handle);
    // The handle is cleared before the notice and OnInfo 7, so handlers see a socket without a
    // handle.
    SetHandle(INVALID_SOCKET);
    PostClosedNotice();
    DoInfo(siClosed);
    if (readFailure) {
        std::rethrow_exception(readFailure);
    }
}

void TSocketBase::ReadOutPendingData() {
    std::uint32_t pending = BytesAvailable();
    while (pending > 0) {
        owner.Read(this);
        std::uint32_t left = BytesAvailable();
        // Example: 100 bytes are pending and the handler takes 40; 60 are left, so it is called
        // again. If it then takes nothing, 60 is not below 60 and the loop stops.
        if (left >= pending) {
            break;  // the handler took nothing: stop rather than call it for ever
        }
        pending = left;
    }
}

void TSocketBase::PostClosedNotice() {
    // Counted only when the post succeeded, because a notice that was never queued must not keep
    // the object alive.
    if (platform::PostMessageA(owner.Window(), WM_SOCKET_CLOSED, 0,
                               reinterpret_cast<platform::LParam>(this))) {
        ++closedNoticesPending;
    }
}

void TSocketBase::SetHandle(SOCKET newHandle) {
    handle = newHandle;
    localPort = 0;
}

std::uint16_t TSocketBase::LocalPort() {
    // A known port is returned without a system call; without a handle the result is 0.
    if (handle == INVALID_SOCKET || localPort != 0) {
        return localPort;
    }
    TSockAddr local{};
    int length = sizeof local;
    Check(Api().getsockname(handle, &local.generic, &length), 0, ctxGetSockName);
    std::string address;
    AddressToText(local, address, localPort);  // 0 until bound or connected: asked again
    return localPort;
}

std::string TSocketBase::RemoteAddress() {
    if (handle == INVALID_SOCKET || !GetConnected()) {
        return "?";
    }
    TSockAddr peer{};
    int length = sizeof peer;
    Check(Api().getpeername(handle, &peer.generic, &length), 0, ctxGetPeerName);
    std::string address;
    std::uint16_t port = 0;
    AddressToText(peer, address, port);
    return address;
}

std::string TSocketBase::RemoteHost() {
    if (!GetConnected()) {
        return {};
    }
    // The look-up runs the message loop, in which this socket may be closed and released by
    // its component; holding it here keeps it valid until the wait has returned.
    std::shared_ptr<TSocketBase> keepAlive = weak_from_this().lock();
    int length = sizeof sockAddr;
    // The peer address is stored into the object's own socket address, replacing the one it was
    // opened with.
    Check(Api().getpeername(handle, &sockAddr.generic, &length), 0, ctxGetPeerName);
    std::string hostName;
    // Any wait error, including WSAEINTR when the wait ended without an answer, gives an empty
    // name rather than an exception.
    if (owner.ResolveHostName(zembrik::IpAddress::FromSockAddr(sockAddr.generic), hostName) != 0) {
        return {};
    }
    return hostName;
}

std::uint32_t TSocketBase::BytesAvailable() {
    std::uint32_t pending = 0;
    Check(Api().ioctlsocket(handle, FIONREAD, &pending), 0, ctxBytesAvailable);
    return pending;
}

int TSocketBase::Check(int result, int tolerated, int context) {
    if (result != SOCKET_ERROR) {
        lastError = 0;
        return result;
    }
    lastError = Api().WSAGetLastError();
    // Example: connect fails with WSAEWOULDBLOCK and 10035 is tolerated, so 0 is returned while
    // LastError keeps 10035. A tolerated value of 0 tolerates nothing.
    if (tolerated != 0 && lastError == tolerated) {
        return 0;
    }
    RaiseSockError(lastError, context);
}

void TSocketBase::RequireStarted() const {
    if (!IsStarted()) {
        RaiseSockError(WSANOTINITIALISED, ctxNone);
    }
}

void TSocketBase::CreateHandle() {
    SetHandle(Check(Api().socket(addressFamily, socketType, 0), 0, ctxCreatingSocket));
    if (addressFamily == AF_INET6) {
        int on = 1;
        Api().setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on),
                         sizeof on);
    }
}

void TSocketBase::ResolveAddress(const std::string& host, std::uint16_t& port,
                                 const std::string& service, std::string& address) {
    if (addressFamily == AF_INET6) {
        ResolveIpv6Address(port, service, address);
        return;
    }
    std::uint32_t binary = INADDR_ANY;
    if (!host.empty()) {
        binary = owner.LookupAddress(host);
        address = CutToShortText(Api().inet_ntoa(in_addr{binary}));
    } else if (address.empty()) {
        RaiseSockError(0, ctxNoAddress);
    } else if (address != "0.0.0.0") {
        // No address gives INADDR_NONE, which bind or connect then refuse.
        binary = Api().inet_addr(address.c_str());
    }
    if (!service.empty()) {
        port = owner.LookupPort(service);
    }
    sockAddr = TSockAddr{};
    sockAddr.v4.sin_family = AF_INET;
    sockAddr.v4.sin_addr.s_addr = binary;
    sockAddr.v4.sin_port = Api().htons(port);
}

void TSocketBase::ResolveIpv6Address(std::uint16_t& port, const std::string& service,
                                     const std::string& address) {
    const std::optional<zembrik::IpAddress> parsed = zembrik::IpAddress::Parse(address);
    // IPv4 text is refused here with "No address specified", and the host argument is never looked
    // up.
    if (!parsed || parsed->Family() != AF_INET6) {
        RaiseSockError(0, ctxNoAddress);
    }
    if (!service.empty()) {
        port = owner.LookupPort(service);
    }
    sockAddr = TSockAddr{};
    sockAddr.v6.sin6_family = AF_INET6;
    sockAddr.v6.sin6_addr = parsed->Ipv6();
    sockAddr.v6.sin6_port = Api().htons(port);
}

void TSocketBase::BindAndRecordPort() {
    Check(Api().bind(handle, &sockAddr.generic, SockAddrLength(sockAddr)), 0, ctxBinding);
    // Asks the bound socket for its port, so binding port 0 reports the port the system chose.
    owner.SetBoundPort(LocalPort());
}

void TSocketBase::CloseOnFailure(const std::function<void()>& steps) {
    try {
        steps();
    } catch (...) {
        try {
            Close();
        } catch (...) {
            // The failure of the open is the one to report, not that of a handler on closing.
        }
        throw;
    }
}

void TSocketBase::ConnectHandle(const std::string& host, std::uint16_t port,
                                const std::string& service, std::string& address,
                                TAsyncOptions options) {
    CloseOnFailure([&] {
        DoInfo(siResolving);
        ResolveAddress(host, port, service, address);
        PrepareSocket();
        // WSAAsyncSelect also makes the socket non-blocking. That is why it comes before connect,
        // and why the connect's WSAEWOULDBLOCK, meaning the connection is still under way, is
        // tolerated. FD_CONNECT and FD_CLOSE are always requested.
        Check(Api().WSAAsyncSelect(handle, owner.Window(), WM_SOCKET_NOTIFICATION,
                                   options | FD_CONNECT | FD_CLOSE),
              0, ctxNone);
        DoInfo(siConnecting);
        Check(Api().connect(handle, &sockAddr.generic, SockAddrLength(sockAddr)), WSAEWOULDBLOCK,
              ctxConnecting);
    });
}

void TSocketBase::CheckDatagramSize(int length) const {
    std::uint16_t limit = Api().maxUdpDg;
    // A limit of 0 applies no check. Example: with a limit of 8192, a length of 9000 raises.
    if (limit != 0 && limit < length) {
        RaiseSockError(0, ctxDatagramTooLong);
    }
}
