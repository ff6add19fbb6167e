/*
 * Helpers shared by the network tests: raw loopback TCP and UDP peers that act as clients, an
 * event log fed by the server's handlers, factories for servers listening on a loopback port the
 * system picks, and a scope that installs a scripted resolver. A test usually builds a server with
 * TcpServer, attaches RecordEvents, reads the port back with PortOf, connects a TcpPeer and pumps
 * until the log shows the expected lines. Script runs queued steps from a 2 ms Qt timer while
 * another call runs the event loop, giving up after five seconds. CountedSocket's class and
 * LoweredDescriptorLimit serve the resource tests.
 */
#include "NetTestSupport.h"

#include "net/DatagramSocket.h"
#include "net/StreamSocket.h"

#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The loopback address in network byte order; port 0 lets bind choose a free port.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Errors from getsockname are ignored; the zeroed address then yields port 0.
std::uint16_t BoundPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

}  // namespace

// fd is -1 if socket fails, and the calls that follow then fail.
TcpPeer::TcpPeer() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}

TcpPeer::TcpPeer(std::uint16_t port) : TcpPeer() {
    Connect(port);
}

void TcpPeer::Connect(std::uint16_t port) {
    sockaddr_in address = Loopback(port);
    // EXPECT rather than ASSERT, so a failed connect is reported while the constructor still
    // finishes.
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "connect to port " << port;
}

TcpPeer::~TcpPeer() {
    Close();
}

// send may take fewer bytes than asked, so it is repeated until all are sent. MSG_NOSIGNAL turns a
// broken connection into an error return instead of SIGPIPE. An empty string makes no send call at
// all.
void TcpPeer::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A failed send ends Send early through the ASSERT and leaves the rest unsent.
        ASSERT_GT(n, 0) << "send";
        sent += static_cast<std::size_t>(n);
    }
}

void TcpPeer::ShutdownWrite() {
    shutdown(fd, SHUT_WR);
}

// fd is set to -1 so a later Close, such as the destructor's after Reset, does not close it again.
void TcpPeer::Close() {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

void TcpPeer::Reset() {
    // Linger on with a zero timeout makes the close drop unsent data and send a reset.
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}

// The peer polls in 10 ms slices until the limit passes. A recv of 0 (orderly close) or an error
// counts as closed; received data is thrown away and waiting goes on.
bool TcpPeer::WaitForServerClose(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 10) == 1) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return true;
            }
        }
    }
    return false;
}

std::uint16_t TcpPeer::LocalPort() const {
    return BoundPort(fd);
}

// Binding to loopback port 0 gives the socket a port before its first send, so LocalPort is
// meaningful at once.
UdpPeer::UdpPeer() : fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in any = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
}

UdpPeer::~UdpPeer() {
    close(fd);
}

void UdpPeer::SendTo(std::uint16_t port, const std::string& bytes) {
    sockaddr_in address = Loopback(port);
    ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof address),
              static_cast<ssize_t>(bytes.size()));
}

std::uint16_t UdpPeer::LocalPort() const {
    return BoundPort(fd);
}

bool EventLog::Contains(const std::string& line) const {
    return Count(line) > 0;
}

int EventLog::Count(const std::string& line) const {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Every handler captures log by reference, so the log must outlive the server or the handlers must
// be replaced. Each assignment replaces any handler set earlier.
void RecordEvents(TBasicServerSocket& server, EventLog& log, int readSize) {
    server.OnAccept = [&log](TSockCtrl*, TSocketBase*) { log.lines.push_back("accept"); };
    server.OnReject = [&log](TSockCtrl*, TSocketBase*) { log.lines.push_back("reject"); };
    server.OnDisconnect = [&log](TSockCtrl*, TSocketBase*) { log.lines.push_back("disconnect"); };
    server.OnInfo = [&log](TSockCtrl*, TSockInfo code, TSocketBase*) {
        log.lines.push_back("info " + std::to_string(code));
    };
    server.OnRead = [&log, readSize](TSockCtrl*, TSocketBase* socket) {
        std::vector<char> buffer(static_cast<std::size_t>(readSize));
        // The logged value is whatever Recv returns, so "read 0" or a negative count shows up as
        // such.
        int n = socket->Recv(buffer.data(), readSize);
        log.lines.push_back("read " + std::to_string(n));
    };
}

// Port "0" lets the system pick; PortOf then reads the number back from Port().
std::unique_ptr<TBasicServerSocket> TcpServer() {
    auto server = std::make_unique<TBasicServerSocket>();
    server->SetAddress("127.0.0.1");
    server->SetPort("0");
    server->SetQueueLength(SOMAXCONN);
    server->Listen(TStreamSocket::Class());
    return server;
}

std::unique_ptr<TBasicServerSocket> UdpServer() {
    auto server = std::make_unique<TBasicServerSocket>();
    server->SetProtocol("udp");
    server->SetAddress("127.0.0.1");
    server->SetPort("0");
    server->Listen(TDatagramSocket::Class());
    return server;
}

std::uint16_t PortOf(const TBasicServerSocket& server) {
    // std::stoi throws if Port() is not numeric text.
    return static_cast<std::uint16_t>(std::stoi(server.Port()));
}

ScriptedResolverScope::ScriptedResolverScope() : resolver(std::make_shared<ScriptedResolver>()) {
    SetResolver(resolver);
}

// Held look-ups are released before the resolver is uninstalled, so no wait is left pending on it.
ScriptedResolverScope::~ScriptedResolverScope() {
    resolver->Release();
    SetResolver(nullptr);
}

// The deadline is fixed at construction. The 2 ms timer only ticks while some call runs the Qt
// event loop.
Script::Script(std::function<void()> giveUp)
    : giveUp(std::move(giveUp)),
      deadline(std::chrono::steady_clock::now() + std::chrono::seconds(5)),
      timer(std::make_unique<QTimer>()) {
    QObject::connect(timer.get(), &QTimer::timeout, [this] { Tick(); });
    timer->start(2);
}

Script::~Script() = default;

void Script::Then(std::function<bool()> condition, std::function<void()> step) {
    steps.push_back({std::move(condition), std::move(step)});
}

// Once the script has finished or given up, ticks do nothing. Otherwise at most one step runs per
// tick, and only after its condition holds.
void Script::Tick() {
    if (Finished() || gaveUp) {
        return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
        gaveUp = true;
        ADD_FAILURE() << "script step " << next << " never became ready";
        if (giveUp) {
            // giveUp lets the test free whatever the blocked call waits for, so that call returns
            // after the failure.
            giveUp();
        }
        return;
    }
    if (steps[next].condition()) {
        // Advance first: a step may run the event loop (a look-up) and come back here.
        Step& step = steps[next++];
        step.action();
    }
}

// A single function-local class object whose factory makes a CountedSocket for each owner.
const TSocketClass& CountedSocket::Class() {
    static const TSocketClass countedClass{TSocketClass::Stream,
                                           [](TSockCtrl& owner) -> std::shared_ptr<TSocketBase> {
                                               return std::make_shared<CountedSocket>(owner);
                                           }};
    return countedClass;
}

// Only the soft limit is lowered; the hard limit stays, and the old values are kept for Restore.
LoweredDescriptorLimit::LoweredDescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved);
    const rlimit lowered{soft, saved.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
}

void LoweredDescriptorLimit::Restore() {
    setrlimit(RLIMIT_NOFILE, &saved);
}
