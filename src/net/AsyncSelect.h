// The readiness engine behind WSAAsyncSelect. Registered sockets are watched through one
// edge-triggered epoll set whose descriptor the GUI thread's event loop watches; WinSock's
// re-enabling rules are kept as each socket's state, not by switching notifiers off and on.
// Readiness becomes the registered window message, posted to the registered window, with
// those rules: after FD_READ no further FD_READ until the program receives on the socket,
// FD_WRITE once when the socket can send and again only after a send would have blocked,
// FD_CLOSE once, after the pending data was announced. So one notification per event is in
// flight at any time.
//
// A listener's connections are taken from the system's queue at every turn into its backlog
// (see AcceptBacklog), and the program's accept takes them from there first. FD_ACCEPT announces
// connections newly taken; after the program accepts, those it left are announced once at the
// next turn, however many it took in this one (or, when its accept found no descriptor free,
// the listener is looked at again after a short pause).
#pragma once

#include "net/AcceptBacklog.h"
#include "net/WinsockApi.h"

#include <optional>

namespace asyncsock {

// Registers the socket for the events (0 cancels); returns 0 or a WinSock error.
int SelectEvents(SOCKET s, platform::WindowHandle window, unsigned message, long events);
// Drops the registration of a socket about to be closed, and closes the connections its backlog
// still holds.
void ForgetSocket(SOCKET s);
using TakenConnection = AcceptBacklog::Connection;
// The oldest connection a listener has taken from the system's queue, now the caller's; nothing
// when none waits (the system's queue may still hold some).
std::optional<TakenConnection> TakeWaitingConnection(SOCKET listener);
// A connection was just accepted on s: its selection, which comes next, need not ask the
// system what kind of socket it is.
void NoteAccepted(SOCKET s);
// The program received (or accepted) on the socket: read readiness is watched again. On a
// connection, a receive that met the end of the stream (endOfStream) or a reset brings the
// FD_CLOSE at once instead: nothing is left to announce by FD_READ before it; so does a
// receive that took everything there was (drained: it got less than it asked for) after the
// peer shut its side down.
void ReceiveCalled(SOCKET s, int error, bool endOfStream = false, bool drained = false);
// An accept failed for want of descriptors: read readiness is watched again after a pause,
// unless the program receives or accepts on the socket before.
void ResumeReadsAfterPause(SOCKET s);
// A send would have blocked: FD_WRITE comes when the socket can send again.
void SendBlocked(SOCKET s);
// A connect is under way: FD_CONNECT comes when it has finished.
void ConnectStarted(SOCKET s);
// True when the peer of a connected stream socket has closed or reset it and no data is left
// to read: its FD_CLOSE is due, whether or not it has been posted yet.
bool PeerHasLeft(SOCKET s);
// True when the socket's FD_CLOSE has been posted: its peer has left and nothing is left to
// read. Asks nothing of the socket.
bool CloseAnnounced(SOCKET s);
// True when a clean end of stream is all a connection has left: its FD_CLOSE has been posted
// for it, so a receive would only return 0.
bool KnownAtEndOfStream(SOCKET s);
// True when the notification was posted by the socket's current registration.
bool IsCurrentSelection(SOCKET s, platform::LParam lParam);

}  // namespace asyncsock
