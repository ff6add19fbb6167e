// A listener's connections are taken from the system's queue while the program is busy, so that
// a flood never fills that queue; the program then takes them oldest first, nothing lost, and a
// closed listener closes those it never took.
#include "NetTestSupport.h"
#include "support/OpenDescriptorCount.h"

#include "net/AcceptBacklog.h"
#include "net/DeferredQueue.h"
#include "net/DescriptorReserve.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Records the peer port of every connection the program admitted, in the order it took them.
class PortRecordingServer : public TBasicServerSocket {
  public:
    explicit PortRecordingServer(int queueLength) {
        SetAddress("127.0.0.1");
        SetPort("0");
        SetQueueLength(queueLength);
        OnAccept = [this](TSockCtrl*, TSocketBase* socket) {
            std::string address;
            std::uint16_t port = 0;
            AddressToText(socket->SockAddr(), address, port);
            admittedPorts.push_back(port);
            socket->Close();
        };
        OnReject = [this](TSockCtrl*, TSocketBase*) { ++rejected; };
        Listen(TStreamSocket::Class());
        SetMaxConnections(1000);
    }
    std::vector<std::uint16_t> admittedPorts;
    int rejected = 0;
};

// The program is busy: socket notifications wait, as they do while a handler waits for a look-up.
class BusyProgram {
  public:
    BusyProgram() { DeferredQueue::Instance().BeginWait(); }
    ~BusyProgram() { End(); }
    BusyProgram(const BusyProgram&) = delete;
    BusyProgram& operator=(const BusyProgram&) = delete;
    void End() {
        if (busy) {
            busy = false;
            DeferredQueue::Instance().EndWait();
        }
    }

  private:
    bool busy = true;
};

// The system's queue holds two connections here; twenty come while the program takes none.
// Each finds room because the one before has moved to the backlog, and once the program is free
// it admits all twenty in the order they came.
TEST(AcceptBacklog, ConnectionsBeyondTheSystemsQueueWaitForABusyProgramInOrder) {
    constexpr int total = 20;
    PortRecordingServer server(1);
    std::vector<std::unique_ptr<TcpPeer>> peers;
    std::vector<std::uint16_t> peerPorts;
    {
        BusyProgram busy;
        for (int i = 0; i < total; ++i) {
            peers.push_back(std::make_unique<TcpPeer>(PortOf(server)));
            peerPorts.push_back(peers.back()->LocalPort());
            ASSERT_TRUE(PumpUntil([&] { return AcceptBacklog::HeldCount() == std::size_t(i + 1); }))
                << "connection " << i << " was not taken from the system's queue";
        }
        PumpFor(20ms);
        EXPECT_TRUE(server.admittedPorts.empty()) << "the busy program took a connection";
    }
    ASSERT_TRUE(PumpUntil([&] { return server.admittedPorts.size() == std::size_t(total); }));
    EXPECT_EQ(server.admittedPorts, peerPorts);
    EXPECT_EQ(server.rejected, 0);
    EXPECT_EQ(AcceptBacklog::HeldCount(), 0U);
}

// A program that takes one connection per notification (near its connection limit) is told
// again about those left, turn after turn, until none is left.
TEST(AcceptBacklog, AProgramTakingOneAtATimeIsToldOfEveryConnectionLeft) {
    constexpr int total = 12;
    PortRecordingServer server(SOMAXCONN);
    server.SetMaxConnections(1);  // one unclosed connection ends every batch
    server.OnAccept = [&](TSockCtrl*, TSocketBase* socket) {
        // Left open: the batch ends here, and the close comes in a later turn.
        std::string address;
        std::uint16_t port = 0;
        AddressToText(socket->SockAddr(), address, port);
        server.admittedPorts.push_back(port);
    };
    server.OnDisconnect = [](TSockCtrl*, TSocketBase*) {};
    std::vector<std::unique_ptr<TcpPeer>> peers;
    {
        BusyProgram busy;
        for (int i = 0; i < total; ++i) {
            peers.push_back(std::make_unique<TcpPeer>(PortOf(server)));
        }
        ASSERT_TRUE(PumpUntil([&] { return AcceptBacklog::HeldCount() == std::size_t(total); }));
        peers.clear();  // every peer leaves, so each admitted one is closed in its turn
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return server.admittedPorts.size() + std::size_t(server.rejected) == total; }));
    EXPECT_EQ(server.rejected, 0);
    EXPECT_EQ(AcceptBacklog::HeldCount(), 0U);
}

// A listener closed with connections in its backlog closes them, as the system resets those in
// its own queue: the peers see the end, and no descriptor is left behind.
TEST(AcceptBacklog, ClosingTheListenerClosesTheConnectionsItNeverTook) {
    const int descriptorsBefore = OpenDescriptorCount();
    PortRecordingServer server(SOMAXCONN);
    std::vector<std::unique_ptr<TcpPeer>> peers;
    BusyProgram busy;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<TcpPeer>(PortOf(server)));
    }
    ASSERT_TRUE(PumpUntil([&] { return AcceptBacklog::HeldCount() == 3; }));
    server.Close();
    EXPECT_EQ(AcceptBacklog::HeldCount(), 0U);
    for (const std::unique_ptr<TcpPeer>& peer : peers) {
        EXPECT_TRUE(peer->WaitForServerClose(2s));
    }
    peers.clear();
    busy.End();
    PumpFor(20ms);
    EXPECT_TRUE(server.admittedPorts.empty());
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

// The backlog holds at most half of the process's descriptors; the rest waits in the system's
// queue as before, and the program still takes every connection, oldest first.
TEST(AcceptBacklog, HoldsAtMostHalfTheDescriptorsAndTheSystemsQueueKeepsTheRest) {
    constexpr rlim_t limit = 240;
    constexpr int total = 150;  // more than half the limit
    LoweredDescriptorLimit lowered(limit);
    PortRecordingServer server(SOMAXCONN);
    std::vector<std::uint16_t> peerPorts;
    {
        BusyProgram busy;
        for (int i = 0; i < total; ++i) {
            TcpPeer peer(PortOf(server));  // leaves at once: its descriptor is free again
            peerPorts.push_back(peer.LocalPort());
        }
        ASSERT_TRUE(PumpUntil([&] { return AcceptBacklog::HeldCount() == limit / 2; }));
        PumpFor(20ms);
        EXPECT_EQ(AcceptBacklog::HeldCount(), limit / 2);
    }
    ASSERT_TRUE(PumpUntil([&] { return server.admittedPorts.size() == std::size_t(total); }));
    EXPECT_EQ(server.admittedPorts, peerPorts);
    EXPECT_EQ(AcceptBacklog::HeldCount(), 0U);
}

// A connection taken while only the last descriptors were free is not refused for that once
// the others have ended: it moves to the lowest number free when the program takes it, as the
// program's own accept would have given it.
TEST(AcceptBacklog, AConnectionTakenOntoTheLastDescriptorsMovesDownWhenRoomIsMade) {
    constexpr rlim_t limit = 240;
    LoweredDescriptorLimit lowered(limit);
    PortRecordingServer server(SOMAXCONN);
    TcpPeer peer;
    std::vector<int> filling;  // every descriptor below the reserved ones
    while (filling.empty() ||
           static_cast<rlim_t>(filling.back()) + reservedDescriptors + 1 < limit) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        filling.push_back(fd);
    }
    {
        BusyProgram busy;
        peer.Connect(PortOf(server));
        ASSERT_TRUE(PumpUntil([&] { return AcceptBacklog::HeldCount() == 1; }));
        for (const int fd : filling) {
            close(fd);
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return server.admittedPorts.size() + server.rejected > 0; }));
    EXPECT_EQ(server.rejected, 0);
    EXPECT_EQ(server.admittedPorts, std::vector<std::uint16_t>{peer.LocalPort()});
}

}  // namespace
