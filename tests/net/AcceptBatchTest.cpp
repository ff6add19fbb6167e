// Accepting the connections that wait on a listener in one notification: each is admitted or
// rejected on its own as if it had come alone, and handlers that close, reopen or disable the
// server in the middle end the batch cleanly.
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Counts the accept notifications and notes, for every admitted or rejected connection, in
// which notification it was taken.
class BatchServer : public TBasicServerSocket {
  public:
    BatchServer() {
        SetAddress("127.0.0.1");
        SetPort("0");
        SetQueueLength(SOMAXCONN);
        OnAccept = [this](TSockCtrl*, TSocketBase*) { Note("accept"); };
        OnReject = [this](TSockCtrl*, TSocketBase*) { Note("reject"); };
    }
    void Accept(TSocketBase& listener) override {
        ++notifications;
        TBasicServerSocket::Accept(listener);
    }
    void Note(const std::string& outcome) {
        outcomes.push_back(outcome);
        takenIn.push_back(notifications);
    }
    // Waiting connections made before the event loop runs.
    void Connect(int count) {
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<TcpPeer>(PortOf(*this)));
        }
    }
    int notifications = 0;
    std::vector<std::string> outcomes;
    std::vector<int> takenIn;
    std::vector<std::unique_ptr<TcpPeer>> peers;
};

std::vector<std::string> Outcomes(int accepted, int rejected) {
    std::vector<std::string> outcomes(static_cast<std::size_t>(accepted), "accept");
    outcomes.insert(outcomes.end(), static_cast<std::size_t>(rejected), "reject");
    return outcomes;
}

// While the limit leaves room, waiting connections are taken in one notification; near it they
// come one per notification, so that what the others send is read and their closes handled
// before the next one is judged. Connections closed in the batch leave room for the rest.
TEST(AcceptBatch, WaitingConnectionsAreTakenTogetherWhileTheLimitLeavesRoom) {
    struct Case {
        int maxConnections;
        bool closeInOnAccept;  // a closed connection no longer counts against the limit
        int waiting;
        int accepted;
        int rejected;
        int takenInFirst;
    } cases[] = {{16, false, 10, 10, 0, 10},     {3, false, 6, 3, 3, 3},
                 {0, false, 4, 0, 4, 1},         {2, true, 6, 6, 0, 6},
                 {300, false, 200, 200, 0, 200}, {150, false, 200, 150, 50, 150}};
    for (const Case& c : cases) {
        BatchServer server;
        server.Listen(TStreamSocket::Class());
        server.SetMaxConnections(c.maxConnections);
        if (c.closeInOnAccept) {
            server.OnAccept = [&server](TSockCtrl*, TSocketBase* socket) {
                server.Note("accept");
                socket->Close();
            };
        }
        server.Connect(c.waiting);
        ASSERT_TRUE(PumpUntil([&] { return server.outcomes.size() == std::size_t(c.waiting); }))
            << "max " << c.maxConnections;
        PumpFor(20ms);
        EXPECT_EQ(server.outcomes, Outcomes(c.accepted, c.rejected)) << "max " << c.maxConnections;
        EXPECT_EQ(std::count(server.takenIn.begin(), server.takenIn.end(), 1), c.takenInFirst)
            << "max " << c.maxConnections;
        EXPECT_EQ(server.ConnectionCount(), c.closeInOnAccept ? 0 : c.accepted);
    }
}

// Peers that connect and leave at once: each is admitted, however many came together, as one
// that came alone was admitted once the closes of those before it had been handled.
TEST(AcceptBatch, PeersThatHaveLeftDoNotFillTheConnectionLimit) {
    BatchServer server;
    server.Listen(TStreamSocket::Class());
    server.OnDisconnect = [](TSockCtrl*, TSocketBase*) {};
    server.SetMaxConnections(2);
    server.Connect(8);
    server.peers.clear();  // every peer closes before the server has taken any
    ASSERT_TRUE(PumpUntil([&] { return server.outcomes.size() == 8; }));
    EXPECT_EQ(server.outcomes, Outcomes(8, 0));
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 0; }));
}

// Connections that keep coming as fast as they are taken (each admitted one brings the next):
// a batch ends after a listen queue's worth, and the rest comes with the next notifications.
TEST(AcceptBatch, ABatchIsBoundedByTheQueueLengthAndWhatIsLeftComesNext) {
    constexpr int queueLength = 16;
    constexpr int total = 100;
    BatchServer server;
    server.SetQueueLength(queueLength);
    server.Listen(TStreamSocket::Class());
    server.SetMaxConnections(total);
    server.OnAccept = [&server](TSockCtrl*, TSocketBase*) {
        server.Note("accept");
        if (server.peers.size() < std::size_t(total)) {
            server.Connect(1);  // completed by the kernel, waiting in the queue at once
        }
    };
    server.Connect(1);
    ASSERT_TRUE(PumpUntil([&] { return server.outcomes.size() == std::size_t(total); }));
    EXPECT_EQ(server.outcomes, Outcomes(total, 0));
    for (int notification = 1; notification <= server.notifications; ++notification) {
        EXPECT_LE(std::count(server.takenIn.begin(), server.takenIn.end(), notification),
                  queueLength)
            << "notification " << notification;
    }
    EXPECT_GE(server.notifications, total / queueLength);
}

// A handler closes or reopens the server while connections still wait: the batch ends without
// touching the old listener, nothing is left behind, and the server works on afterwards.
TEST(AcceptBatch, AHandlerThatClosesOrReopensTheServerEndsTheBatch) {
    for (const bool reopen : {false, true}) {
        {
            BatchServer server;
            server.Listen(CountedSocket::Class());
            server.OnAccept = [&server, reopen](TSockCtrl*, TSocketBase*) {
                server.Note("accept");
                if (server.outcomes.size() == 2) {
                    server.Close();
                    if (reopen) {
                        server.SetPort("0");
                        server.Listen(CountedSocket::Class());
                    }
                }
            };
            server.Connect(6);
            ASSERT_TRUE(PumpUntil([&] { return server.outcomes.size() == 2; }));
            PumpFor(50ms);
            EXPECT_EQ(server.outcomes, Outcomes(2, 0)) << "reopen " << reopen;
            EXPECT_EQ(server.Listening(), reopen);
            EXPECT_EQ(server.ConnectionCount(), 0);
            EXPECT_TRUE(PumpUntil([] { return CountedSocket::alive == 1; }))
                << "only the own socket may remain; alive " << CountedSocket::alive;
            if (reopen) {
                TcpPeer later(PortOf(server));
                EXPECT_TRUE(PumpUntil([&] { return server.outcomes.size() == 3; }));
            }
        }
        EXPECT_EQ(CountedSocket::alive, 0);
    }
}

TEST(AcceptBatch, AHandlerThatDisablesThePortHasTheRestRejected) {
    BatchServer server;
    server.Listen(TStreamSocket::Class());
    server.OnAccept = [&server](TSockCtrl*, TSocketBase*) {
        server.Note("accept");
        if (server.outcomes.size() == 2) {
            server.SetMaxConnections(0);
        }
    };
    server.Connect(5);
    ASSERT_TRUE(PumpUntil([&] { return server.outcomes.size() == 5; }));
    PumpFor(20ms);
    EXPECT_EQ(server.outcomes, Outcomes(2, 3));
    EXPECT_EQ(server.takenIn[1], 1) << "both admitted ones came together";
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 2; }));
}

// The reverse-DNS rule waits in a look-up for each connection of the batch; the accept
// notifications that come meanwhile are queued and, delivered after the batch, find nothing.
TEST(AcceptBatch, LookUpsInTheMiddleOfABatchKeepEachConnectionsOutcome) {
    ScriptedResolverScope resolver;
    resolver->AddHost("127.0.0.1", "attacker.test");
    resolver->SetDelay(10ms);
    BatchServer server;
    server.Listen(TStreamSocket::Class());
    server.SetAllowOnlyIfReverseDNS(true);
    server.SetRestrictedHosts({"attacker.test"});
    server.SetRestriction(hrAccept);
    server.Connect(4);
    ASSERT_TRUE(PumpUntil([&] { return server.outcomes.size() == 4; }));
    PumpFor(50ms);
    EXPECT_EQ(server.outcomes, Outcomes(4, 0));
    EXPECT_EQ(server.takenIn, std::vector<int>(4, 1));
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 8) << "two per connection: the rule and the list";
    EXPECT_EQ(server.ConnectionCount(), 4);
    TcpPeer later(PortOf(server));
    EXPECT_TRUE(PumpUntil([&] { return server.outcomes.size() == 5; }));
}

// The server is closed by a timer while a look-up of the batch waits: the connection under
// admission gets its outcome once the look-up has answered, and the batch takes no more.
TEST(AcceptBatch, ClosingTheServerDuringALookUpOfTheBatchEndsIt) {
    ScriptedResolverScope resolver;
    resolver->AddHost("127.0.0.1", "attacker.test");
    resolver->Hold();
    BatchServer server;
    server.Listen(CountedSocket::Class());
    server.SetAllowOnlyIfReverseDNS(true);
    Script script([&] { resolver->Release(); });
    script.Then([&] { return resolver->ReverseLookupsStarted() == 1; },
                [&] {
                    server.Close();
                    resolver->Release();
                });
    server.Connect(3);
    ASSERT_TRUE(PumpUntil([&] { return !server.outcomes.empty(); }));
    PumpFor(50ms);
    EXPECT_EQ(server.outcomes.size(), 1u);
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 1);
    EXPECT_FALSE(server.Listening());
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_TRUE(PumpUntil([] { return CountedSocket::alive == 1; }))
        << "alive " << CountedSocket::alive;
}

}  // namespace
