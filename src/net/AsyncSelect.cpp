#include "net/AsyncSelect.h"

#include "net/AcceptBacklog.h"
#include "net/PosixErrors.h"
#include "net/SockError.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <unordered_map>

namespace asyncsock {
namespace {

// The generation travels in the bits of the second parameter above WinSock's 32, where the
// event and error splits never look.
constexpr int generationShift = 32;
static_assert(sizeof(platform::LParam) * 8 >= generationShift + 32);

// Long enough that a listener out of descriptors costs nothing, short enough that the
// connections waiting in its backlog are taken soon after descriptors come free.
constexpr std::chrono::milliseconds readPause(200);

struct Registration {
    SOCKET socket = INVALID_SOCKET;
    platform::WindowHandle window = 0;
    unsigned message = 0;
    long events = 0;
    bool datagram = false;
    std::uint32_t generation = 0;
    bool connecting = false;
    bool closeReported = false;
    bool readsPaused = false;
    int resetError = 0;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    // A listener's announcement of the connections still waiting in its backlog after the
    // program's last accept, made once at the next turn.
    std::unique_ptr<QTimer> announceWaiting;
};

std::unordered_map<SOCKET, std::unique_ptr<Registration>>& Registrations() {
    static std::unordered_map<SOCKET, std::unique_ptr<Registration>> registrations;
    return registrations;
}

// The listeners' backlogs. They last until the listener is closed, whatever its registration:
// the connections in them are the program's, as those in the system's queue are.
std::unordered_map<SOCKET, std::unique_ptr<AcceptBacklog>>& Backlogs() {
    static std::unordered_map<SOCKET, std::unique_ptr<AcceptBacklog>> backlogs;
    return backlogs;
}

AcceptBacklog* BacklogOf(SOCKET s) {
    auto found = Backlogs().find(s);
    return found == Backlogs().end() ? nullptr : found->second.get();
}

std::uint32_t lastGeneration = 0;

// The connection accepted last, until it is selected or closed: a stream socket.
SOCKET justAccepted = INVALID_SOCKET;

Registration* Find(SOCKET s) {
    auto found = Registrations().find(s);
    return found == Registrations().end() ? nullptr : found->second.get();
}

void Post(const Registration& r, long event, int error) {
    if ((r.events & event) == 0) {
        return;
    }
    platform::LParam lParam = WSAMAKESELECTREPLY(static_cast<int>(event), error) |
                              (static_cast<platform::LParam>(r.generation) << generationShift);
    platform::PostMessageA(r.window, r.message, static_cast<platform::WParam>(r.socket), lParam);
}

void ReportClose(Registration& r, int error) {
    r.closeReported = true;
    Post(r, FD_CLOSE, error);
}

// A stream socket is readable: data, the peer's close or its reset. Peeking tells them apart
// without taking anything from the program.
void StreamReadable(Registration& r) {
    char probe;
    ssize_t peeked = ::recv(r.socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) {
        Post(r, FD_READ, 0);
        return;
    }
    if (peeked < 0 && (errno == EAGAIN || errno == EINTR)) {
        r.readable->setEnabled(true);  // nothing after all; keep watching
        return;
    }
    ReportClose(r, peeked == 0 ? r.resetError : WinsockErrorFromErrno(errno));
}

// A listener is readable: its connections move to the backlog, so that the system's queue never
// fills while the program is busy. Watching goes on unless no descriptor may be spent; then the
// program's next accept decides. New connections are announced, and so is a system queue the
// backlog could not take from, so that the program's accept meets whatever error it holds.
void ListenerReadable(Registration& r) {
    std::unique_ptr<AcceptBacklog>& backlog = Backlogs()[r.socket];
    if (!backlog) {
        backlog = std::make_unique<AcceptBacklog>(r.socket);
    }
    const std::size_t before = backlog->Count();
    const AcceptBacklog::DrainEnd end = backlog->Drain();
    const bool noRoom = end == AcceptBacklog::DrainEnd::NoRoom;
    r.readable->setEnabled(!noRoom);
    if (backlog->Count() > before || (noRoom && backlog->Empty())) {
        Post(r, FD_ACCEPT, 0);
    }
}

bool HasWaitingConnections(SOCKET listener) {
    const AcceptBacklog* backlog = BacklogOf(listener);
    return backlog != nullptr && !backlog->Empty();
}

// The program accepted and left connections in the backlog: they are announced at the next
// turn, once for the whole batch it takes in this one.
void AnnounceWaitingSoon(Registration& r) {
    if (!HasWaitingConnections(r.socket)) {
        return;
    }
    if (!r.announceWaiting) {
        r.announceWaiting = std::make_unique<QTimer>();
        r.announceWaiting->setSingleShot(true);
        r.announceWaiting->setInterval(0);
        QObject::connect(r.announceWaiting.get(), &QTimer::timeout, [registration = &r] {
            if (HasWaitingConnections(registration->socket)) {
                Post(*registration, FD_ACCEPT, 0);
            }
        });
    }
    if (!r.announceWaiting->isActive()) {
        r.announceWaiting->start();
    }
}

void Readable(Registration& r) {
    if (r.events & FD_ACCEPT) {
        ListenerReadable(r);
        return;
    }
    r.readable->setEnabled(false);  // until the program receives
    if (r.datagram) {
        Post(r, FD_READ, 0);
    } else {
        StreamReadable(r);
    }
}

void WatchReads(Registration& r) {
    if ((r.events & (FD_READ | FD_CLOSE | FD_ACCEPT)) == 0 || r.closeReported) {
        return;
    }
    if (!r.readable) {
        r.readable = std::make_unique<QSocketNotifier>(r.socket, QSocketNotifier::Read);
        QObject::connect(r.readable.get(), &QSocketNotifier::activated,
                         [registration = &r] { Readable(*registration); });
    }
    r.readable->setEnabled(true);
}

void Writable(Registration& r) {
    r.writable->setEnabled(false);  // until a send would block
    if (!r.connecting) {
        Post(r, FD_WRITE, 0);
        return;
    }
    r.connecting = false;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(r.socket, SOL_SOCKET, SO_ERROR, &error, &length);
    Post(r, FD_CONNECT, error == 0 ? 0 : WinsockErrorFromErrno(error));
    if (error == 0) {
        Post(r, FD_WRITE, 0);
        WatchReads(r);
    }
}

void WatchWrites(Registration& r) {
    if (!r.writable) {
        r.writable = std::make_unique<QSocketNotifier>(r.socket, QSocketNotifier::Write);
        QObject::connect(r.writable.get(), &QSocketNotifier::activated,
                         [registration = &r] { Writable(*registration); });
    }
    r.writable->setEnabled(true);
}

bool IsConnected(SOCKET s) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

void Unregister(SOCKET s) {
    Registrations().erase(s);
    if (s == justAccepted) {
        justAccepted = INVALID_SOCKET;
    }
}

// The socket's type (SOCK_STREAM, SOCK_DGRAM), or -1 with errno set.
int SocketType(SOCKET s) {
    if (s == justAccepted) {
        justAccepted = INVALID_SOCKET;
        return SOCK_STREAM;  // one system call less for every connection of a flood
    }
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) == 0 ? type : -1;
}

}  // namespace

int SelectEvents(SOCKET s, platform::WindowHandle window, unsigned message, long events) {
    const int type = SocketType(s);
    if (type < 0) {
        return WinsockErrorFromErrno(errno);
    }
    Unregister(s);
    if (events == 0) {
        return 0;
    }
    auto r = std::make_unique<Registration>();
    r->socket = s;
    r->window = window;
    r->message = message;
    r->events = events;
    r->datagram = type == SOCK_DGRAM;
    r->generation = ++lastGeneration;
    // A client socket whose connect has not finished has nothing to report until it does;
    // watching it now would only see the hang-up of an unused socket. An accepted connection is
    // watched even when its peer has reset it before the accept, so its close is reported.
    const bool connecting = (events & FD_CONNECT) != 0 && !IsConnected(s);
    if ((events & FD_ACCEPT) || r->datagram || !connecting) {
        WatchReads(*r);
        if (events & FD_WRITE) {
            WatchWrites(*r);
        }
    }
    if ((events & FD_ACCEPT) && HasWaitingConnections(s)) {
        Post(*r, FD_ACCEPT, 0);  // what the earlier registration announced is no longer current
    }
    Registrations()[s] = std::move(r);
    return 0;
}

void ForgetSocket(SOCKET s) {
    Unregister(s);
    Backlogs().erase(s);
}

std::optional<TakenConnection> TakeWaitingConnection(SOCKET listener) {
    AcceptBacklog* backlog = BacklogOf(listener);
    return backlog != nullptr ? backlog->Take() : std::nullopt;
}

void NoteAccepted(SOCKET s) {
    justAccepted = s;
}

void ReceiveCalled(SOCKET s, int error, bool endOfStream) {
    Registration* r = Find(s);
    if (r == nullptr) {
        return;
    }
    if (error == WSAECONNRESET) {
        r->resetError = error;
    }
    r->readsPaused = false;
    // A connection whose end or reset the program has just met has no data left to announce:
    // its FD_CLOSE is due now, and waiting for the socket to be readable again and peeking at
    // it would only cost a turn of the event loop and two system calls per connection.
    const bool stream = !r->datagram && (r->events & FD_ACCEPT) == 0;
    if (stream && (endOfStream || error == WSAECONNRESET) && !r->closeReported) {
        if (r->readable) {
            r->readable->setEnabled(false);
        }
        ReportClose(*r, r->resetError);
        return;
    }
    WatchReads(*r);
    if (r->events & FD_ACCEPT) {
        AnnounceWaitingSoon(*r);
    }
}

void ResumeReadsAfterPause(SOCKET s) {
    Registration* r = Find(s);
    if (r == nullptr) {
        return;
    }
    r->readsPaused = true;
    if (r->readable) {
        r->readable->setEnabled(false);
    }
    QTimer::singleShot(readPause, [s, generation = r->generation] {
        // The socket may have been closed, or its number reused, during the pause.
        Registration* paused = Find(s);
        if (paused != nullptr && paused->generation == generation && paused->readsPaused) {
            paused->readsPaused = false;
            WatchReads(*paused);
        }
    });
}

void SendBlocked(SOCKET s) {
    if (Registration* r = Find(s); r != nullptr && (r->events & FD_WRITE)) {
        WatchWrites(*r);
    }
}

void ConnectStarted(SOCKET s) {
    if (Registration* r = Find(s); r != nullptr) {
        r->connecting = true;
        WatchWrites(*r);
    }
}

bool CloseAnnounced(SOCKET s) {
    const Registration* r = Find(s);
    return r != nullptr && r->closeReported;
}

bool PeerHasLeft(SOCKET s) {
    // A close already announced needs no look at the socket.
    if (CloseAnnounced(s)) {
        return true;
    }
    char probe;
    ssize_t peeked = ::recv(s, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EINTR);
}

bool IsCurrentSelection(SOCKET s, platform::LParam lParam) {
    const Registration* r = Find(s);
    return r != nullptr && r->generation == static_cast<std::uint32_t>(lParam >> generationShift);
}

}  // namespace asyncsock
