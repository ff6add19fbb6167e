/*
 * Implements the TCP socket object on top of TSocketBase and the WinSock binding it reaches
 * through Api(). Listen and Connect each begin with OpenNewHandle, which closes any earlier handle
 * before creating a new one. Listen then resolves, binds and registers its window-message
 * notifications, and Connect hands over to ConnectHandle. Send and Recv go straight to the binding
 * and pass WSAEWOULDBLOCK to Check as the error to tolerate, so a call that would block gives 0
 * instead of an error.
 */
#include "net/StreamSocket.h"

#include "net/SockCtrl.h"
#include "net/SockError.h"

TStreamSocket::TStreamSocket(TSockCtrl& owner) : TSocketBase(owner) {}

const TSocketClass& TStreamSocket::Class() {
    // Built once, on the first call; its factory is how the class record makes a new stream socket
    // for an owner.
    static const TSocketClass streamClass{TSocketClass::Stream,
                                          [](TSockCtrl& owner) -> std::shared_ptr<TSocketBase> {
                                              return std::make_shared<TStreamSocket>(owner);
                                          }};
    return streamClass;
}

void TStreamSocket::SetSocketType(int type) {
    if (type != SOCK_STREAM) {
        RaiseSockError(0, ctxInvalidStreamType);
    }
    TSocketBase::SetSocketType(type);
}

int TStreamSocket::Send(const char* buffer, int length) {
    // An empty send returns before DoInfo, so it gives no siSending notice.
    if (length == 0) {
        return 0;
    }
    DoInfo(siSending);
    if (Handle() == INVALID_SOCKET || !GetConnected()) {
        return 0;
    }
    return Check(Api().send(Handle(), buffer, length, 0), WSAEWOULDBLOCK, ctxSending);
}

int TStreamSocket::Recv(char* buffer, int length) {
    DoInfo(siReceiving);
    // Reading is allowed in the closing state as well as the connected state; any other state, or
    // a missing handle, raises before the binding is reached.
    if (Handle() == INVALID_SOCKET || (State() != ssConnected && State() != ssClosing)) {
        RaiseSockError(0, ctxSocketNotOpen);
    }
    return Check(Api().recv(Handle(), buffer, length, 0), WSAEWOULDBLOCK, ctxReceiving);
}

void TStreamSocket::OpenNewHandle() {
    RequireStarted();
    Close();
    CreateHandle();
}

void TStreamSocket::Listen(const std::string& host, std::uint16_t port, const std::string& service,
                           std::string& address, int queueLength) {
    // Keeps the object alive for the whole call even if it is taken out of its list meanwhile;
    // lock yields null when no shared_ptr owns the object.
    std::shared_ptr<TSocketBase> keepAlive = weak_from_this().lock();  // look-ups wait
    OpenNewHandle();
    CloseOnFailure([&] {
        ResolveAddress(host, port, service, address);
        PrepareSocket();
        BindAndRecordPort();
        // Events are selected before listen, so FD_ACCEPT is registered before any connection can
        // queue.
        Check(Api().WSAAsyncSelect(Handle(), Owner().Window(), WM_SOCKET_NOTIFICATION,
                                   FD_ACCEPT | FD_CLOSE),
              0, ctxNone);
        Check(Api().listen(Handle(), queueLength), 0, ctxListening);
        DoInfo(siListening);
    });
}

void TStreamSocket::Connect(const std::string& host, std::uint16_t port, const std::string& service,
                            std::string& address, TAsyncOptions options) {
    std::shared_ptr<TSocketBase> keepAlive = weak_from_this().lock();  // look-ups wait
    RequireStarted();
    // A Connect on an object that is already connected raises WSAEISCONN instead of dropping the
    // live connection.
    if (GetConnected()) {
        RaiseSockError(WSAEISCONN, ctxNone);
    }
    OpenNewHandle();
    ConnectHandle(host, port, service, address, options);
}
