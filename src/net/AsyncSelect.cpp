#include "net/AsyncSelect.h"

#include "net/AcceptBacklog.h"
#include "net/PosixErrors.h"
#include "net/SockError.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace asyncsock {
namespace {

// The generation travels in the bits of the second parameter above WinSock's 32, where the
// event and error splits never look.
constexpr int generationShift = 32;
static_assert(sizeof(platform::LParam) * 8 >= generationShift + 32);

// Long enough that a listener out of descriptors costs nothing, short enough that the
// connections waiting in its backlog are taken soon after descriptors come free.
constexpr std::chrono::milliseconds readPause(200);

// The most readiness reports one turn takes from the kernel; the rest wait for the next turn.
constexpr int reportsPerTurn = 256;

// The notifier a socket would have had: watching (on) and what the kernel last said of it (it
// may be ready until a call found it drained). An edge-triggered report only says that
// something changed, so "may be ready" is kept until a call meets EAGAIN; a notifier that is on
// while its socket may be ready fires at the next turn, as a level-triggered one would.
struct Watch {
    bool on = false;
    bool mayBeReady = false;
};

struct Registration {
    SOCKET socket = INVALID_SOCKET;
    platform::WindowHandle window = 0;
    unsigned message = 0;
    long events = 0;
    bool datagram = false;
    std::uint32_t generation = 0;
    bool watched = false;  // in the readiness set
    bool connecting = false;
    bool closeReported = false;
    bool readsPaused = false;
    bool peerShutDown = false;   // the peer's end of stream has arrived
    bool peerFailed = false;     // an error or a reset has arrived: only a receive tells which
    bool atEndOfStream = false;  // nothing is left but the peer's end: a receive gets 0
    int resetError = 0;
    Watch reads;
    Watch writes;
    // A listener's announcement of the connections still waiting in its backlog after the
    // program's last accept, made once at the next turn.
    bool announceWaitingDue = false;
    bool checkDue = false;  // a look at the next turn is on its way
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

Registration* Find(SOCKET s, std::uint32_t generation) {
    Registration* r = Find(s);
    return r != nullptr && r->generation == generation ? r : nullptr;
}

// One epoll set, edge-triggered, holds every watched socket; the event loop watches only its
// descriptor, through one notifier that stays on. Sockets are never taken out of the set: the
// system drops a socket from it when the socket is closed, and a report for a registration that
// has gone carries an old generation and is ignored. The set lasts while sockets are
// registered, so a program (or test) without sockets holds no descriptor for it.
class ReadinessSet {
  public:
    ~ReadinessSet() { Release(); }

    // Adds the socket, for every event at once; false when the system refuses.
    bool Watch(Registration& r);
    // Handles the reports waiting, at most one turn's worth.
    void Turn();
    // The registration's notifiers fire at the next turn where they would have.
    void CheckNextTurn(Registration& r);
    // Closes the set when no socket is registered.
    void ReleaseIfUnused();
    // Within a turn, holds the listener's FD_ACCEPT back until the turn's other reports have
    // been handled; false outside a turn.
    bool DeferAccept(const Registration& r);

  private:
    // One report of the kernel's, when it concerns a listener or not, as asked.
    void Report(const epoll_event& report, bool listeners);
    void RunChecks();
    void Release();

    int descriptor = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> nextTurn;
    std::vector<std::pair<SOCKET, std::uint32_t>> checks;
    bool inTurn = false;
    std::vector<std::pair<SOCKET, std::uint32_t>> deferredAccepts;
};

ReadinessSet& Readiness() {
    static ReadinessSet readiness;
    return readiness;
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
    r.reads.on = false;
    Post(r, FD_CLOSE, error);
}

// A stream socket is readable: data, the peer's close or its reset. Peeking tells them apart
// without taking anything from the program; a report of data alone needs no peek.
void StreamReadable(Registration& r, bool dataCertain) {
    r.reads.on = false;  // until the program receives
    if (dataCertain) {
        Post(r, FD_READ, 0);
        return;
    }
    char probe;
    ssize_t peeked = ::recv(r.socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) {
        Post(r, FD_READ, 0);
        return;
    }
    if (peeked < 0 && (errno == EAGAIN || errno == EINTR)) {
        r.reads = {true, false};  // nothing after all; keep watching
        return;
    }
    r.atEndOfStream = peeked == 0 && r.resetError == 0;
    ReportClose(r, peeked == 0 ? r.resetError : WinsockErrorFromErrno(errno));
}

// A datagram socket is readable: a datagram or an error waits. Only a look at a socket whose
// report is old (the program has received since) needs a peek.
void DatagramReadable(Registration& r, bool reported) {
    if (!reported) {
        char probe;
        if (::recv(r.socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT) < 0 &&
            (errno == EAGAIN || errno == EINTR)) {
            r.reads.mayBeReady = false;
            return;
        }
    }
    r.reads.on = false;  // until the program receives
    Post(r, FD_READ, 0);
}

// A listener is readable: its connections move to the backlog, so that the system's queue never
// fills while the program is busy. Watching goes on unless no descriptor may be spent; then the
// program's next accept decides. New connections are announced, and so is a system queue the
// backlog could not take from, so that the program's accept meets whatever error it holds.
// Returns whether FD_ACCEPT was posted.
bool ListenerReadable(Registration& r) {
    std::unique_ptr<AcceptBacklog>& backlog = Backlogs()[r.socket];
    if (!backlog) {
        backlog = std::make_unique<AcceptBacklog>(r.socket);
    }
    const std::size_t before = backlog->Count();
    const AcceptBacklog::DrainEnd end = backlog->Drain();
    const bool noRoom = end == AcceptBacklog::DrainEnd::NoRoom;
    r.reads.on = !noRoom;
    r.reads.mayBeReady = end != AcceptBacklog::DrainEnd::SystemQueueEmpty;
    if (end == AcceptBacklog::DrainEnd::TurnBound) {
        Readiness().CheckNextTurn(r);  // the rest of the system's queue, next turn
    }
    if (backlog->Count() > before || (noRoom && backlog->Empty())) {
        // Short of descriptors, the listener is announced after the closes that came in the same
        // turn: once they are handled, its connection finds a descriptor instead of being
        // refused.
        if (noRoom && Readiness().DeferAccept(r)) {
            return true;
        }
        Post(r, FD_ACCEPT, 0);
        return true;
    }
    return false;
}

bool HasWaitingConnections(SOCKET listener) {
    const AcceptBacklog* backlog = BacklogOf(listener);
    return backlog != nullptr && !backlog->Empty();
}

// What a level-triggered read notifier would do now. reported: the kernel has just said so.
void Readable(Registration& r, bool reported, bool dataCertain) {
    if (!r.reads.on || !r.reads.mayBeReady || r.closeReported) {
        return;
    }
    if (r.events & FD_ACCEPT) {
        ListenerReadable(r);
    } else if (r.datagram) {
        DatagramReadable(r, reported);
    } else {
        StreamReadable(r, dataCertain);
    }
}

void WatchReads(Registration& r) {
    if ((r.events & (FD_READ | FD_CLOSE | FD_ACCEPT)) == 0 || r.closeReported) {
        return;
    }
    r.reads.on = true;
    if (!r.watched) {
        Readiness().Watch(r);
    } else if (r.reads.mayBeReady) {
        Readiness().CheckNextTurn(r);
    }
}

void Writable(Registration& r) {
    if (!r.writes.on || !r.writes.mayBeReady) {
        return;
    }
    r.writes.on = false;  // until a send would block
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
    } else {
        r.reads.on = false;  // a connection that never was reports nothing more
    }
}

void WatchWrites(Registration& r) {
    r.writes.on = true;
    if (!r.watched) {
        Readiness().Watch(r);
    } else if (r.writes.mayBeReady) {
        Readiness().CheckNextTurn(r);
    }
}

// The listener's look at the next turn: connections still in the system's queue, and those the
// program left in the backlog at its last accept, announced once for the whole batch it took.
void ListenerTurn(Registration& r) {
    bool announced = false;
    if (r.reads.on && r.reads.mayBeReady) {
        announced = ListenerReadable(r);
    }
    if (std::exchange(r.announceWaitingDue, false) && !announced &&
        HasWaitingConnections(r.socket)) {
        Post(r, FD_ACCEPT, 0);
    }
}

bool ReadinessSet::Watch(Registration& r) {
    if (descriptor < 0) {
        descriptor = ::epoll_create1(EPOLL_CLOEXEC);
        if (descriptor < 0) {
            return false;
        }
        notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { Turn(); });
        nextTurn = std::make_unique<QTimer>();
        nextTurn->setSingleShot(true);
        nextTurn->setInterval(0);
        QObject::connect(nextTurn.get(), &QTimer::timeout, [this] { RunChecks(); });
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.socket)) |
                     (static_cast<std::uint64_t>(r.generation) << 32);
    // A socket whose registration was cancelled while it stayed open is still in the set.
    if (::epoll_ctl(descriptor, EPOLL_CTL_ADD, r.socket, &event) != 0 &&
        (errno != EEXIST || ::epoll_ctl(descriptor, EPOLL_CTL_MOD, r.socket, &event) != 0)) {
        return false;
    }
    r.watched = true;
    return true;
}

void ReadinessSet::Turn() {
    epoll_event reports[reportsPerTurn];
    const int count = ::epoll_wait(descriptor, reports, reportsPerTurn, 0);
    // Listeners first: what arrives in one turn is announced as a poll of every socket would
    // announce it, a new connection before the close of one taken earlier, whichever the
    // system saw first (a scan's connections are seen together, before the ends of the first).
    inTurn = true;
    for (const bool listeners : {true, false}) {
        for (int i = 0; i < count; ++i) {
            Report(reports[i], listeners);
        }
    }
    inTurn = false;
    for (const auto& [socket, generation] : std::exchange(deferredAccepts, {})) {
        if (const Registration* r = Find(socket, generation)) {
            Post(*r, FD_ACCEPT, 0);
        }
    }
}

bool ReadinessSet::DeferAccept(const Registration& r) {
    if (inTurn) {
        deferredAccepts.emplace_back(r.socket, r.generation);
    }
    return inTurn;
}

void ReadinessSet::Report(const epoll_event& report, bool listeners) {
    const auto socket = static_cast<SOCKET>(report.data.u64 & 0xffffffffu);
    const auto generation = static_cast<std::uint32_t>(report.data.u64 >> 32);
    const std::uint32_t what = report.events;
    Registration* r = Find(socket, generation);
    if (r == nullptr || ((r->events & FD_ACCEPT) != 0) != listeners) {
        return;
    }
    // Each handler may post, but none closes a socket or calls the program.
    if (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        r->reads.mayBeReady = true;
        r->peerShutDown = r->peerShutDown || (what & EPOLLRDHUP) != 0;
        r->peerFailed = r->peerFailed || (what & (EPOLLHUP | EPOLLERR)) != 0;
        const bool dataCertain = (what & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0;
        Readable(*r, true, dataCertain);
    }
    if (what & (EPOLLOUT | EPOLLERR)) {
        r->writes.mayBeReady = true;
        Writable(*r);
    }
}

void ReadinessSet::CheckNextTurn(Registration& r) {
    if (r.checkDue || !nextTurn) {
        return;
    }
    r.checkDue = true;
    checks.emplace_back(r.socket, r.generation);
    if (!nextTurn->isActive()) {
        nextTurn->start();
    }
}

void ReadinessSet::RunChecks() {
    // A listener about to take connections first hears what else the kernel has to say: the
    // closes among them come before its FD_ACCEPT, and free their descriptors for its
    // connections, as a poll of every socket would have had it.
    const bool listenerLooks = std::any_of(checks.begin(), checks.end(), [](const auto& check) {
        const Registration* r = Find(check.first, check.second);
        return r != nullptr && (r->events & FD_ACCEPT) && r->reads.on && r->reads.mayBeReady;
    });
    if (listenerLooks) {
        Turn();
    }
    for (const auto& [socket, generation] : std::exchange(checks, {})) {
        Registration* r = Find(socket, generation);
        if (r == nullptr) {
            continue;
        }
        r->checkDue = false;
        if (r->events & FD_ACCEPT) {
            ListenerTurn(*r);
        } else {
            Readable(*r, false, false);
        }
        if (Registration* still = Find(socket, generation)) {
            Writable(*still);
        }
    }
}

void ReadinessSet::ReleaseIfUnused() {
    if (Registrations().empty()) {
        Release();
    }
}

void ReadinessSet::Release() {
    checks.clear();
    nextTurn.reset();
    notifier.reset();
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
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
        Readiness().ReleaseIfUnused();
        return 0;
    }
    auto owned = std::make_unique<Registration>();
    Registration& r = *owned;
    r.socket = s;
    r.window = window;
    r.message = message;
    r.events = events;
    r.datagram = type == SOCK_DGRAM;
    r.generation = ++lastGeneration;
    Registrations()[s] = std::move(owned);
    // A client socket whose connect has not finished has nothing to report until it does;
    // watching it now would only see the hang-up of an unused socket. An accepted connection is
    // watched even when its peer has reset it before the accept, so its close is reported.
    const bool connecting = (events & FD_CONNECT) != 0 && !IsConnected(s);
    if ((events & FD_ACCEPT) || r.datagram || !connecting) {
        if (events & FD_WRITE) {
            r.writes.on = true;
        }
        WatchReads(r);
        if (!r.watched && r.writes.on) {
            WatchWrites(r);
        }
        if (!r.watched && (r.reads.on || r.writes.on)) {
            const int error = WinsockErrorFromErrno(errno);  // the set refused the socket
            Unregister(s);
            Readiness().ReleaseIfUnused();
            return error;
        }
    }
    if ((events & FD_ACCEPT) && HasWaitingConnections(s)) {
        Post(r, FD_ACCEPT, 0);  // what the earlier registration announced is no longer current
    }
    return 0;
}

void ForgetSocket(SOCKET s) {
    Unregister(s);
    Backlogs().erase(s);
    Readiness().ReleaseIfUnused();
}

std::optional<TakenConnection> TakeWaitingConnection(SOCKET listener) {
    AcceptBacklog* backlog = BacklogOf(listener);
    return backlog != nullptr ? backlog->Take() : std::nullopt;
}

void NoteAccepted(SOCKET s) {
    justAccepted = s;
}

void ReceiveCalled(SOCKET s, int error, bool endOfStream, bool drained) {
    Registration* r = Find(s);
    if (r == nullptr) {
        return;
    }
    if (error == WSAECONNRESET) {
        r->resetError = error;
    }
    r->readsPaused = false;
    const bool stream = !r->datagram && (r->events & FD_ACCEPT) == 0;
    // After a failure only a look at the socket tells its error; otherwise a drained stream
    // holds nothing more until the next report.
    const bool drainedCleanly = stream && drained && !r->peerFailed;
    if (error == WSAEWOULDBLOCK || (drainedCleanly && !r->peerShutDown)) {
        r->reads.mayBeReady = false;
    }
    // A connection whose end or reset the program has just met, or whose peer has shut down and
    // whose data the program has just taken, has no data left to announce: its FD_CLOSE is due
    // now, and waiting for the socket to be readable again and peeking at it would only cost a
    // turn of the event loop and two system calls per connection.
    const bool ended = endOfStream || error == WSAECONNRESET || (drainedCleanly && r->peerShutDown);
    if (stream && ended && !r->closeReported) {
        r->atEndOfStream = error == 0 && r->resetError == 0;
        ReportClose(*r, r->resetError);
        return;
    }
    WatchReads(*r);
    if (r->events & FD_ACCEPT) {
        if (HasWaitingConnections(s) && !r->announceWaitingDue) {
            r->announceWaitingDue = true;
            Readiness().CheckNextTurn(*r);
        }
    }
}

void ResumeReadsAfterPause(SOCKET s) {
    Registration* r = Find(s);
    if (r == nullptr) {
        return;
    }
    r->readsPaused = true;
    r->reads.on = false;
    QTimer::singleShot(readPause, [s, generation = r->generation] {
        // The socket may have been closed, or its number reused, during the pause.
        Registration* paused = Find(s, generation);
        if (paused != nullptr && paused->readsPaused) {
            paused->readsPaused = false;
            WatchReads(*paused);
        }
    });
}

void SendBlocked(SOCKET s) {
    if (Registration* r = Find(s); r != nullptr && (r->events & FD_WRITE)) {
        r->writes.mayBeReady = false;  // the next report says when it can send again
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

bool KnownAtEndOfStream(SOCKET s) {
    const Registration* r = Find(s);
    return r != nullptr && r->atEndOfStream;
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
