// Peers that misbehave: resets, vanishing, empty and huge sends, half-closed connections, and
// ten thousand connections that must leave no descriptor, object or memory behind.
#include "NetTestSupport.h"
#include "support/OpenDescriptorCount.h"

#include "net/SockError.h"
#include "net/StreamSocket.h"

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A TCP server recording its events and the error its disconnect event carries.
struct ResetWatchingServer {
    // RecordEvents installs every logging handler first, and only then is OnDisconnect replaced.
    // The order matters: RecordEvents assigns OnDisconnect itself and would overwrite a handler
    // set before it. The replacement still logs "disconnect" so the expected event lists keep
    // their shape, and it also keeps the socket's LastError as it stands inside the event.
    ResetWatchingServer() {
        RecordEvents(*server, log);
        server->OnDisconnect = [this](TSockCtrl*, TSocketBase* socket) {
            errorAtDisconnect = socket->LastError();
            log.lines.push_back("disconnect");
        };
    }
    // Copying is deleted because the disconnect handler captures this. A copy would leave the
    // server writing into the original's log and error field.
    ResetWatchingServer(const ResetWatchingServer&) = delete;
    ResetWatchingServer& operator=(const ResetWatchingServer&) = delete;

    // Declared first, so the server already listens before log exists. The handlers that use log
    // are installed only in the constructor body, when every member is built.
    std::unique_ptr<TBasicServerSocket> server = TcpServer();
    EventLog log;
    // -1 stands for "no disconnect seen yet", so a test can tell a missing event apart from an
    // error of 0.
    int errorAtDisconnect = -1;
};

TEST(HostilePeer, AResetEndsTheConnectionWithConnectionReset) {
    ResetWatchingServer watched;
    // The binding refers to the members of watched, so the handlers and the test see the same log
    // and error.
    auto& [server, log, errorAtDisconnect] = watched;
    TcpPeer peer(PortOf(*server));
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("accept"); }));
    // Reset closes with a zero linger, so the server sees a reset instead of an orderly close.
    peer.Reset();
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("info 7"); }));
    EXPECT_EQ(errorAtDisconnect, 10054);
    EXPECT_TRUE(PumpUntil([&] { return server->ConnectionCount() == 0; }));
}

TEST(HostilePeer, DataSentBeforeAResetIsReadFirst) {
    ResetWatchingServer watched;
    auto& [server, log, errorAtDisconnect] = watched;
    TcpPeer peer(PortOf(*server));
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("accept"); }));
    peer.Send("data");
    peer.Reset();
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("info 7"); }));
    // The four bytes are read before the disconnect is reported, so the reset does not discard
    // data the server had already received.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"info 9", "accept", "info 5", "read 4",
                                                   "info 12", "disconnect", "info 7"}));
    EXPECT_EQ(errorAtDisconnect, 10054);
    EXPECT_TRUE(PumpUntil([&] { return server->ConnectionCount() == 0; }));
}

TEST(HostilePeer, SendingToAVanishedPeerRaisesInsteadOfEndingTheProcess) {
    auto server = TcpServer();
    TSocketBase* connection = nullptr;
    server->OnAccept = [&](TSockCtrl*, TSocketBase* socket) { connection = socket; };
    TcpPeer peer(PortOf(*server));
    ASSERT_TRUE(PumpUntil([&] { return connection != nullptr; }));
    peer.Reset();
    std::string failure;
    // The loop ends at the first ESockError or after about 100 tries, 1 ms apart. The reset may
    // not have reached the server's socket when the first send is made.
    for (int i = 0; i < 100 && failure.empty(); ++i) {
        try {
            connection->Send("still there?", 12);
        } catch (const ESockError& e) {
            failure = e.what();
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(failure, "Error 10054 (Connection reset by peer) sending");
}

TEST(HostilePeer, PeersThatSendNothingAndLeave) {
    struct Case {
        const char* name;
        std::function<void(TcpPeer&)> behave;
    } cases[] = {
        {"vanishes", [](TcpPeer& peer) { peer.Close(); }},
        {"sends 0 bytes",
         [](TcpPeer& peer) {
             peer.Send("");
             peer.Close();
         }},
    };
    // Each case gets its own server and log, so every expected list starts with the server's own
    // start-up event.
    for (const Case& c : cases) {
        auto server = TcpServer();
        EventLog log;
        RecordEvents(*server, log);
        TcpPeer peer(PortOf(*server));
        c.behave(peer);
        ASSERT_TRUE(PumpUntil([&] { return log.Contains("info 7"); })) << c.name;
        // Both cases expect the same list with no read event. TcpPeer::Send with an empty string
        // makes no send call at all, so the two peers differ only in timing.
        EXPECT_EQ(log.lines,
                  (std::vector<std::string>{"info 9", "accept", "info 12", "disconnect", "info 7"}))
            << c.name;
        EXPECT_TRUE(PumpUntil([&] { return server->ConnectionCount() == 0; })) << c.name;
    }
}

TEST(HostilePeer, AHundredKilobytesAtOnceAreReadToTheEnd) {
    auto server = TcpServer();
    std::size_t total = 0;
    int reads = 0;
    bool disconnected = false;
    // Each notification reads at most 1023 bytes into the 1024-byte buffer, so the 100 KiB cannot
    // arrive in a few large reads.
    server->OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        char buffer[1024];
        ++reads;
        total += static_cast<std::size_t>(socket->Recv(buffer, 1023));
    };
    server->OnDisconnect = [&](TSockCtrl*, TSocketBase*) { disconnected = true; };
    {
        TcpPeer peer(PortOf(*server));
        peer.Send(std::string(100 * 1024, 'z'));
    }
    ASSERT_TRUE(PumpUntil([&] { return disconnected; }));
    EXPECT_EQ(total, 100u * 1024u);
    // 102400 bytes at no more than 1023 per read need at least 101 reads, since 102400 / 1023 is
    // about 100.1.
    EXPECT_GE(reads, 100);  // one notification per read: at most 1023 bytes each
}

TEST(HostilePeer, AHalfClosedPeerIsDisconnectedAndSeesTheClose) {
    auto server = TcpServer();
    EventLog log;
    RecordEvents(*server, log);
    TcpPeer peer(PortOf(*server));
    peer.Send("abc");
    // Only the peer's write side is shut. It can still receive, which WaitForServerClose depends
    // on.
    peer.ShutdownWrite();
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("info 7"); }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"info 9", "accept", "info 5", "read 3",
                                                   "info 12", "disconnect", "info 7"}));
    // True means the peer's recv returned 0 or failed, so the server closed its side after the
    // peer's half-close.
    EXPECT_TRUE(peer.WaitForServerClose());
}

// Scans /proc/self/status for the line starting with "VmRSS:". std::stol skips the spaces and
// stops at " kB", so "VmRSS:    5120 kB" gives 5120. It returns 0 when no such line exists.
long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Opens and closes connections in rounds of fifty; the server closes each in OnAccept.
void Hammer(TBasicServerSocket& server, int connections, int& accepted) {
    // done grows by 50 per round, so a count that is not a multiple of 50 is rounded up. 10000
    // gives 200 rounds.
    for (int done = 0; done < connections; done += 50) {
        // The vector is local to the round, so all fifty peers close once the round's accepts are
        // counted.
        std::vector<std::unique_ptr<TcpPeer>> peers;
        for (int i = 0; i < 50; ++i) {
            peers.push_back(std::make_unique<TcpPeer>(PortOf(server)));
        }
        // accepted keeps counting across rounds, so the round that starts at done waits for done +
        // 50.
        ASSERT_TRUE(PumpUntil([&] { return accepted == done + 50; })) << "after " << done;
    }
    ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 0; }));
}

TEST(HostilePeer, TenThousandConnectionsLeaveNothingBehind) {
    // The listener is built here rather than with TcpServer() because it must listen with
    // CountedSocket's class to make live socket objects countable.
    TBasicServerSocket server;
    server.SetAddress("127.0.0.1");
    server.SetPort("0");
    server.SetQueueLength(SOMAXCONN);
    server.Listen(CountedSocket::Class());
    int accepted = 0;
    server.OnAccept = [&](TSockCtrl*, TSocketBase* socket) {
        ++accepted;
        socket->Close();
    };
    Hammer(server, 1000, accepted);  // warm-up: allocator pools, Qt's notifier tables
    PumpFor(20ms);
    // The baselines are taken after the first thousand connections and a short pump, so only the
    // next ten thousand are measured.
    int descriptors = OpenDescriptorCount();
    long resident = ResidentKilobytes();
    // Cleared because Hammer compares accepted with its own count, which starts again at 0.
    accepted = 0;
    Hammer(server, 10000, accepted);
    PumpFor(20ms);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(CountedSocket::alive, 1) << "only the listener may remain";
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in quarantine; its leak check covers this build.
    (void)resident;
#else
    // Resident memory may grow by less than 2048 kB over ten thousand connections.
    EXPECT_LT(ResidentKilobytes() - resident, 2048) << "memory grew with the connections";
#endif
}

}  // namespace
