// Fixtures for the socket-layer tests: a bounded event pump, loopback peers made of plain
// POSIX sockets (the attacker's side), a recorder of component events, and a scripted resolver
// installed for one test.
#pragma once

#include "net/BasicServerSocket.h"
#include "net/ScriptedResolver.h"
#include "net/SockError.h"
#include "net/StreamSocket.h"
#include "support/EventPump.h"
#include "support/FailureText.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The text of the ESockError an action raises, or noFailure.
template <typename Action>
std::string FailureOf(Action action) {
    return FailureText<ESockError>(action);
}

// A TCP peer on loopback.
class TcpPeer {
  public:
    // Connects to 127.0.0.1:port; fails the test when it cannot.
    explicit TcpPeer(std::uint16_t port);
    // Only the socket, for a test that needs its number taken before it connects.
    TcpPeer();
    void Connect(std::uint16_t port);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    void Send(const std::string& bytes);
    void ShutdownWrite();
    void Close();
    // Closes with a reset instead of the orderly end.
    void Reset();
    // Waits (bounded) for the server to close; true when it did.
    bool WaitForServerClose(std::chrono::milliseconds limit = std::chrono::seconds(5));
    std::uint16_t LocalPort() const;

  private:
    int fd = -1;
};

// A UDP sender on loopback.
class UdpPeer {
  public:
    UdpPeer();
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    void SendTo(std::uint16_t port, const std::string& bytes);
    std::uint16_t LocalPort() const;

  private:
    int fd = -1;
};

// Records every event of a server component as a line of text, in order.
struct EventLog {
    std::vector<std::string> lines;
    bool Contains(const std::string& line) const;
    int Count(const std::string& line) const;
};

// Assigns handlers that record into the log. OnRead reads up to readSize bytes per call and
// records "read <n>"; the other events record "accept", "reject", "disconnect", "info <code>".
void RecordEvents(TBasicServerSocket& server, EventLog& log, int readSize = 1024);

// A server listening on a free loopback TCP port with a large backlog.
std::unique_ptr<TBasicServerSocket> TcpServer();
// A server receiving on a free loopback UDP port.
std::unique_ptr<TBasicServerSocket> UdpServer();
std::uint16_t PortOf(const TBasicServerSocket& server);

// Installs a scripted resolver for the test and restores the default afterwards; releases any
// look-up the test left held.
class ScriptedResolverScope {
  public:
    ScriptedResolverScope();
    ~ScriptedResolverScope();
    ScriptedResolver& operator*() const { return *resolver; }
    ScriptedResolver* operator->() const { return resolver.get(); }

  private:
    std::shared_ptr<ScriptedResolver> resolver;
};

// Runs steps from the event loop, one after the other, each once its condition holds: the
// way a test acts while a handler waits inside a look-up. A step that is not ready within five
// seconds fails the test, and giveUp runs (to release what the test holds), so that no test
// hangs inside a wait.
class Script {
  public:
    explicit Script(std::function<void()> giveUp = {});
    ~Script();
    void Then(std::function<bool()> condition, std::function<void()> step);
    bool Finished() const { return next == steps.size(); }

  private:
    struct Step {
        std::function<bool()> condition;
        std::function<void()> action;
    };
    void Tick();
    std::vector<Step> steps;
    std::size_t next = 0;
    std::function<void()> giveUp;
    std::chrono::steady_clock::time_point deadline;
    bool gaveUp = false;
    std::unique_ptr<class QTimer> timer;
};

// A stream socket class that counts its live objects, to show that none is left behind.
class CountedSocket : public TStreamSocket {
  public:
    explicit CountedSocket(TSockCtrl& owner) : TStreamSocket(owner) { ++alive; }
    ~CountedSocket() override { --alive; }
    static const TSocketClass& Class();
    static inline int alive = 0;
};

// Lowers this process's soft descriptor limit until Restore or the end of the scope.
class LoweredDescriptorLimit {
  public:
    explicit LoweredDescriptorLimit(rlim_t soft);
    ~LoweredDescriptorLimit() { Restore(); }
    LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
    LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;
    void Restore();

  private:
    rlimit saved{};
};
