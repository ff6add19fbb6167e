// Accepting when descriptors run short: accepted connections leave the last descriptors below
// the process's limit to the rest of the program, a full table still lets a connection be taken
// (to be refused) on the spare descriptor, and a listener that finds no descriptor at all
// pauses instead of retrying as fast as the event loop turns.
#include "NetTestSupport.h"

#include "net/DescriptorReserve.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The number the next descriptor gets: every lower one is in use.
rlim_t LowestFreeDescriptor() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(fd);
    return static_cast<rlim_t>(fd);
}

class CountingServer : public TBasicServerSocket {
  public:
    void Accept(TSocketBase& listener) override {
        ++accepts;
        TBasicServerSocket::Accept(listener);
    }
    int accepts = 0;
};

// What became of the connections the server took. A plain record, not the fixture: the
// sanitizers check each access to a class with virtual functions, at first through a pipe,
// which a full descriptor table refuses.
struct Outcomes {
    int admitted = 0;
    std::vector<std::string> refusedFrom;
    int Taken() const { return admitted + static_cast<int>(refusedFrom.size()); }
};

class DescriptorLimitTest : public testing::Test {
  protected:
    DescriptorLimitTest() {
        // A spare held since an earlier test may sit above descriptors freed meanwhile, where
        // a lowered limit makes it useless; the first connection below takes it afresh, as
        // the lowest free number, which is where a program whose table fills up has it.
        ReleaseSpareDescriptor();
        server.SetAddress("127.0.0.1");
        server.SetPort("0");
        server.SetQueueLength(SOMAXCONN);
        server.Listen(TStreamSocket::Class());
        server.OnAccept = [&outcomes = outcomes](TSockCtrl*, TSocketBase*) { ++outcomes.admitted; };
        server.OnReject = [&outcomes = outcomes](TSockCtrl*, TSocketBase* socket) {
            std::string address;
            std::uint16_t port = 0;
            AddressToText(socket->SockAddr(), address, port);
            outcomes.refusedFrom.push_back(address);
        };
        // A connection admitted and one refused, as a server has seen long before descriptors
        // run short: the spare descriptor is taken, and both roads have been walked once.
        TakeOne();
        server.SetMaxConnections(0);
        TakeOne();
        server.SetMaxConnections(16);
        outcomes = {};
        server.accepts = 0;
    }

    void TakeOne() {
        const int taken = outcomes.Taken();
        {
            TcpPeer peer(PortOf(server));
            EXPECT_TRUE(PumpUntil([&] { return outcomes.Taken() == taken + 1; }));
        }
        EXPECT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 0; }));
    }

    CountingServer server;
    Outcomes outcomes;
};

TEST_F(DescriptorLimitTest, ConnectionsLeaveTheLastDescriptorsToTheRestOfTheProgram) {
    std::vector<std::unique_ptr<TcpPeer>> peers;
    for (int i = 0; i < 12; ++i) {
        peers.push_back(std::make_unique<TcpPeer>(PortOf(server)));
    }
    // Room for eight connections below the descriptors kept free.
    LoweredDescriptorLimit limit(LowestFreeDescriptor() + reservedDescriptors + 8);
    ASSERT_TRUE(PumpUntil([&] { return outcomes.Taken() == 12; }));
    EXPECT_EQ(outcomes.admitted, 8);
    EXPECT_EQ(outcomes.refusedFrom, std::vector<std::string>(4, "127.0.0.1"));
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 8; }))
        << "refused ones are closed";
}

TEST_F(DescriptorLimitTest, AFullTableStillTakesEachConnectionToRefuseIt) {
    std::vector<std::unique_ptr<TcpPeer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<TcpPeer>(PortOf(server)));
    }
    LoweredDescriptorLimit limit(LowestFreeDescriptor());
    ASSERT_TRUE(PumpUntil([&] { return outcomes.Taken() == 3; }));
    PumpFor(300ms);
    EXPECT_EQ(outcomes.admitted, 0);
    EXPECT_EQ(outcomes.refusedFrom, std::vector<std::string>(3, "127.0.0.1"));
    EXPECT_EQ(server.accepts, 3) << "one accept notification per connection";
    for (const auto& peer : peers) {
        EXPECT_TRUE(peer->WaitForServerClose());
    }
    limit.Restore();
    TcpPeer later(PortOf(server));
    EXPECT_TRUE(PumpUntil([&] { return outcomes.admitted == 1; }));
}

TEST_F(DescriptorLimitTest, WithNoDescriptorAtAllTheListenerPausesInsteadOfSpinning) {
    TcpPeer waiting(PortOf(server));
    {
        LoweredDescriptorLimit limit(3);  // below every descriptor, the spare included
        PumpFor(1s);
        EXPECT_EQ(outcomes.Taken(), 0);
        EXPECT_GE(server.accepts, 2) << "it tries again after each pause";
        EXPECT_LE(server.accepts, 10) << "a try per pause, not as fast as the loop turns";
    }
    EXPECT_TRUE(PumpUntil([&] { return outcomes.admitted == 1; }, 2s))
        << "the waiting connection is taken once descriptors are free again";
}

}  // namespace
