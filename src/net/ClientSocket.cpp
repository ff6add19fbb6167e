/*
 * Turns the select notifications of the own socket into the client component's connect, read,
 * write and disconnect handling, and drops every notification addressed to another handle.
 */
#include "net/ClientSocket.h"

void TCustomClientSocket::Connected(TSocketBase* socket) {
    if (socket->LastError() == 0) {
        socket->SetState(ssConnected);
        Info(socket, siConnected);
    }
    socket->DoConnect();
}

void TCustomClientSocket::Disconnect(TSocketBase* socket) {
    socket->DoDisconnect();
}

void TCustomClientSocket::SocketEvent(const TSockMessage& message) {
    std::shared_ptr<TSocketBase> socket = OwnSocket();  // held for the whole event
    // A notification still on its way for a handle since closed or replaced no longer matches and
    // is dropped.
    if (!socket || socket->Handle() != static_cast<SOCKET>(message.wParam)) {
        return;
    }
    socket->SetLastError(WSAGETSELECTERROR(message.lParam));
    switch (WSAGETSELECTEVENT(message.lParam)) {
        case FD_READ:
            // A read can arrive before the connect notice is handled; the connection is completed
            // first, so the read is handled on a connected socket.
            if (!socket->GetConnected()) {
                Connected(socket.get());
            }
            Read(socket.get());
            break;
        case FD_WRITE:
            Write(socket.get());
            break;
        case FD_CONNECT:
            if (!socket->GetConnected()) {
                Connected(socket.get());
            }
            break;
        case FD_CLOSE:
            Disconnect(socket.get());
            break;
        default:
            break;
    }
}
