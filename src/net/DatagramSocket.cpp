/*
 * Implements the UDP socket object: a handle is made at construction and again by EnsureHandle
 * after Close, and the drop counter restarts with each new handle. Listen binds and registers the
 * handle with the owner's window for read and write notices, while Connect only fixes the peer and
 * marks the socket connected. Sends check the datagram size before sending.
 */
#include "net/DatagramSocket.h"

#include "net/SockCtrl.h"
#include "net/SockError.h"

#include <linux/sock_diag.h>

#include <array>

TDatagramSocket::TDatagramSocket(TSockCtrl& owner) : TSocketBase(owner) {
    // The type is set before the handle is created.
    TSocketBase::SetSocketType(SOCK_DGRAM);
    RequireStarted();
    CreateHandle();
}

const TSocketClass& TDatagramSocket::Class() {
    static const TSocketClass datagramClass{TSocketClass::Datagram,
                                            [](TSockCtrl& owner) -> std::shared_ptr<TSocketBase> {
                                                return std::make_shared<TDatagramSocket>(owner);
                                            }};
    return datagramClass;
}

void TDatagramSocket::EnsureHandle() {
    if (Handle() == INVALID_SOCKET) {
        CreateHandle();
        // The kernel's drop count belongs to the socket behind the handle and starts at zero for a
        // new one, so the recorded count restarts too.
        droppedSoFar = 0;
    }
}

int TDatagramSocket::Send(const char* buffer, int length) {
    if (!GetConnected()) {
        RaiseSockError(0, ctxSocketNotOpen);
    }
    DoInfo(siSending);
    // Without a handle nothing is sent and 0 is returned.
    if (Handle() == INVALID_SOCKET) {
        return 0;
    }
    CheckDatagramSize(length);
    return Check(Api().send(Handle(), buffer, length, 0), WSAEWOULDBLOCK, ctxSending);
}

int TDatagramSocket::Recv(char* buffer, int length) {
    DoInfo(siReceiving);
    if (Handle() == INVALID_SOCKET) {
        RaiseSockError(0, ctxSocketNotOpen);
    }
    return Check(Api().recv(Handle(), buffer, length, 0), WSAEWOULDBLOCK, ctxReceiving);
}

int TDatagramSocket::RecvFrom(char* buffer, int length, int& fromLength, TSockAddr& from) {
    DoInfo(siReceiving);
    return Check(Api().recvfrom(Handle(), buffer, length, 0, &from.generic, &fromLength),
                 WSAEWOULDBLOCK, ctxReceiving);
}

int TDatagramSocket::ReceiveWithLength(char* buffer, int length, TSockAddr& from) {
    DoInfo(siReceiving);
    // Starting from the full TSockAddr size lets a sender of any family fit.
    int fromLength = sizeof from;
    // MSG_TRUNC makes recvfrom return the datagram's real length: a 1500-byte datagram read into a
    // 512-byte buffer copies 512 bytes and returns 1500.
    return Check(Api().recvfrom(Handle(), buffer, length, MSG_TRUNC, &from.generic, &fromLength),
                 WSAEWOULDBLOCK, ctxReceiving);
}

void TDatagramSocket::Listen(const std::string& host, std::uint16_t port,
                             const std::string& service, std::string& address, int) {
    // Resolving runs the message loop, and a handler run meanwhile may drop the last other
    // reference, so this one keeps the object alive until Listen returns.
    std::shared_ptr<TSocketBase> keepAlive = weak_from_this().lock();  // look-ups wait
    RequireStarted();
    EnsureHandle();
    CloseOnFailure([&] {
        ResolveAddress(host, port, service, address);
        PrepareSocket();
        BindAndRecordPort();
    });
    // Registration comes only after binding has succeeded.
    Check(Api().WSAAsyncSelect(Handle(), Owner().Window(), WM_SOCKET_NOTIFICATION,
                               FD_READ | FD_WRITE),
          0, ctxNone);
}

void TDatagramSocket::Connect(const std::string& host, std::uint16_t port,
                              const std::string& service, std::string& address,
                              TAsyncOptions options) {
    std::shared_ptr<TSocketBase> keepAlive = weak_from_this().lock();  // look-ups wait
    RequireStarted();
    if (GetConnected()) {
        RaiseSockError(WSAEISCONN, ctxNone);
    }
    EnsureHandle();
    ConnectHandle(host, port, service, address, options);
    SetState(ssConnected);  // a datagram socket is connected at once
}

void TDatagramSocket::Close() {
    // Before WinSock has started there is nothing to close, and no new handle is attempted.
    if (!IsStarted()) {
        return;
    }
    try {
        TSocketBase::Close();
    } catch (...) {
        // A failing close still leaves a fresh handle behind before the error goes on.
        EnsureHandle();
        throw;
    }
    EnsureHandle();
}

int TDatagramSocket::SendTo(const std::string& host, std::uint16_t port, const char* buffer,
                            int length) {
    DoInfo(siSending);
    CheckDatagramSize(length);
    std::string hostName = IsAddress(host) ? "" : host;
    std::string address = IsAddress(host) ? host : "";
    ResolveAddress(hostName, port, "", address);
    return Check(
        Api().sendto(Handle(), buffer, length, 0, &SockAddr().generic, SockAddrLength(SockAddr())),
        WSAEWOULDBLOCK, ctxSending);
}

int TDatagramSocket::SendToHost(const std::string& host, const char* buffer, int length) {
    return SendTo(host, Owner().PortNumber(), buffer, length);
}

int TDatagramSocket::SetReceiveBufferSize(int bytes) {
    const char* size = reinterpret_cast<const char*>(&bytes);
    // When the forced form is refused, the ordinary option is set instead, which the kernel caps;
    // its result is not checked because the read-back reports what was granted.
    if (Api().setsockopt(Handle(), SOL_SOCKET, SO_RCVBUFFORCE, size, sizeof bytes) != 0) {
        Api().setsockopt(Handle(), SOL_SOCKET, SO_RCVBUF, size, sizeof bytes);
    }
    int granted = 0;
    int length = sizeof granted;
    // When getsockopt fails, granted stays 0.
    Api().getsockopt(Handle(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &length);
    return granted;
}

std::uint32_t TDatagramSocket::TakeDroppedDatagrams() {
    // The socket's memory figures end with its drop count, which also counts the datagrams
    // dropped after the last one that was queued (a count carried by each datagram would only
    // tell those dropped before it).
    std::array<std::uint32_t, SK_MEMINFO_VARS> memory{};
    int length = sizeof memory;
    // The kernel may return fewer fields than the array holds, so the drop count is read only when
    // the returned length reaches past it.
    if (Api().getsockopt(Handle(), SOL_SOCKET, SO_MEMINFO, reinterpret_cast<char*>(memory.data()),
                         &length) != 0 ||
        length <= static_cast<int>(SK_MEMINFO_DROPS * sizeof(std::uint32_t))) {
        return 0;
    }
    // With unsigned arithmetic the difference stays right across a wrap of the kernel counter.
    // Example: a stored 40 and a kernel count of 55 return 15 and store 55.
    const std::uint32_t dropped = memory[SK_MEMINFO_DROPS] - droppedSoFar;
    droppedSoFar = memory[SK_MEMINFO_DROPS];
    return dropped;
}
