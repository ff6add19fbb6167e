// Socket notifications arriving while a look-up waits: they are held back and delivered after
// the wait, in arrival order and in turns, one in flight per socket, never to a component or
// socket that has gone meanwhile.
#include "NetTestSupport.h"

#include "net/DeferredQueue.h"
#include "platform/ApplicationErrors.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

DeferredQueue& Queue() {
    return DeferredQueue::Instance();
}

// Server A whose OnAccept waits in a reverse look-up the test holds open; a peer connects to
// it. The events of every component go to one ordered log.
struct WaitingHandler {
    ScriptedResolverScope resolver;
    std::unique_ptr<TBasicServerSocket> waiting = TcpServer();
    std::vector<std::string> log;
    std::unique_ptr<TcpPeer> attacker;

    WaitingHandler() {
        resolver->AddHost("127.0.0.1", "attacker.test");
        resolver->Hold();
        // Only the notifications a test provokes may reach the queue: no FD_WRITE.
        waiting->SetClientOptions(csoRead);
        waiting->OnAccept = [this](TSockCtrl*, TSocketBase* socket) {
            log.push_back("A accept begins");
            log.push_back("A accept ends: " + socket->RemoteHost());
        };
    }
    // Lets the notifications of the servers' start (a datagram socket's first FD_WRITE) pass
    // before the peer connects, so that only what the test provokes reaches the queue.
    void Start() {
        PumpFor(20ms);
        attacker = std::make_unique<TcpPeer>(PortOf(*waiting));
    }
    bool LookUpWaiting() const { return resolver->ReverseLookupsStarted() == 1; }
    bool Finished() const { return !log.empty() && log.back().rfind("A accept ends", 0) == 0; }
    bool LastLogged(const std::string& line) const { return !log.empty() && log.back() == line; }
};

TEST(DeferredNotifications, ArriveAfterTheWaitInArrivalOrder) {
    WaitingHandler a;
    auto b = TcpServer();
    b->OnAccept = [&](TSockCtrl*, TSocketBase*) { a.log.push_back("B accept"); };
    auto c = UdpServer();
    c->OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        char buffer[64];
        socket->Recv(buffer, sizeof buffer);
        a.log.push_back("C read");
    };
    std::unique_ptr<TcpPeer> toB;
    UdpPeer toC;
    bool timerTicked = false;

    Script script([&] { a.resolver->Release(); });
    script.Then([&] { return a.LookUpWaiting(); },
                [&] { toB = std::make_unique<TcpPeer>(PortOf(*b)); });
    script.Then([&] { return Queue().Count() == 1; }, [&] { toC.SendTo(PortOf(*c), "udp"); });
    script.Then([&] { return Queue().Count() == 2; },
                [&] {
                    timerTicked = true;  // this step itself runs from a timer, inside the wait
                    a.resolver->Release();
                });
    a.Start();
    ASSERT_TRUE(PumpUntil([&] { return a.log.size() == 4; })) << testing::PrintToString(a.log);
    EXPECT_TRUE(timerTicked);
    EXPECT_EQ(a.log, (std::vector<std::string>{"A accept begins", "A accept ends: attacker.test",
                                               "B accept", "C read"}));
    EXPECT_TRUE(Queue().Empty());
}

TEST(DeferredNotifications, AFloodOfDatagramsKeepsOneNotificationQueued) {
    WaitingHandler a;
    auto c = UdpServer();
    int reads = 0, datagrams = 0;
    c->OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        ++reads;
        char buffer[64];
        while (socket->Recv(buffer, sizeof buffer) > 0 || socket->LastError() == 0) {
            ++datagrams;
        }
    };
    UdpPeer flood;
    std::size_t longestQueue = 0;
    int ticks = 0;
    Script script([&] { a.resolver->Release(); });
    script.Then([&] { return a.LookUpWaiting(); },
                [&] {
                    for (int i = 0; i < 100; ++i) {
                        flood.SendTo(PortOf(*c), "x");
                    }
                });
    script.Then(
        [&] {
            longestQueue = std::max(longestQueue, Queue().Count());
            return ++ticks == 20;
        },
        [&] { a.resolver->Release(); });
    a.Start();
    ASSERT_TRUE(PumpUntil([&] { return a.Finished() && reads > 0; }));
    PumpFor(20ms);
    EXPECT_EQ(longestQueue, 1u);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(datagrams, 100);
}

TEST(DeferredNotifications, ADestroyedComponentNeverReceivesItsQueuedNotifications) {
    WaitingHandler a;
    auto doomed = TcpServer();
    bool delivered = false;
    doomed->OnAccept = [&](TSockCtrl*, TSocketBase*) { delivered = true; };
    auto survivor = TcpServer();
    bool survivorAccepted = false;
    survivor->OnAccept = [&](TSockCtrl*, TSocketBase*) { survivorAccepted = true; };
    std::unique_ptr<TcpPeer> toDoomed, toSurvivor;

    Script script([&] { a.resolver->Release(); });
    script.Then([&] { return a.LookUpWaiting(); },
                [&] { toDoomed = std::make_unique<TcpPeer>(PortOf(*doomed)); });
    script.Then([&] { return Queue().Count() == 1; },
                [&] { toSurvivor = std::make_unique<TcpPeer>(PortOf(*survivor)); });
    script.Then([&] { return Queue().Count() == 2; },
                [&] {
                    doomed.reset();
                    a.resolver->Release();
                });
    a.Start();
    ASSERT_TRUE(PumpUntil([&] { return survivorAccepted; }));
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(Queue().Empty());
}

// A connection closed while its data notification is queued gets no OnRead; the queued
// notifications of the component's other sockets are still delivered.
TEST(DeferredNotifications, OnlyTheClosedSocketsNotificationsAreDropped) {
    WaitingHandler a;
    auto server = TcpServer();
    server->SetClientOptions(csoRead);
    std::vector<std::string> reads;
    server->OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        char buffer[64];
        int n = socket->Recv(buffer, sizeof buffer);
        reads.push_back(std::string(buffer, static_cast<std::size_t>(std::max(n, 0))) +
                        (socket->State() == ssClosing ? " while closing" : ""));
    };
    TcpPeer first(PortOf(*server));
    TcpPeer second(PortOf(*server));
    ASSERT_TRUE(PumpUntil([&] { return server->ConnectionCount() == 2; }));
    TSocketBase* closed = server->Connections(0);

    Script script([&] { a.resolver->Release(); });
    script.Then([&] { return a.LookUpWaiting(); }, [&] { first.Send("one"); });
    script.Then([&] { return Queue().Count() == 1; }, [&] { second.Send("two"); });
    script.Then([&] { return Queue().Count() == 2; },
                [&] {
                    closed->Close();  // reads "one" through OnRead while closing
                    a.resolver->Release();
                });
    a.Start();
    ASSERT_TRUE(PumpUntil([&] { return reads.size() == 2; })) << testing::PrintToString(reads);
    PumpFor(30ms);
    EXPECT_EQ(reads, (std::vector<std::string>{"one while closing", "two"}));
    EXPECT_EQ(server->ConnectionCount(), 1);
}

// Socket numbers are reused at once: a notification left by a closed connection must not
// reach the connection that takes its number next. That connection takes the number when it is
// taken from the system's queue, which goes on while the handler waits; its own notifications
// still reach it.
TEST(DeferredNotifications, AClosedSocketsNumberReusedMeanwhileGetsNoStaleNotification) {
    WaitingHandler a;
    auto server = TcpServer();
    server->SetClientOptions(csoRead);
    std::vector<std::string> events;
    server->OnAccept = [&](TSockCtrl*, TSocketBase*) { events.push_back("accept"); };
    TSocketEvent recordRead = [&](TSockCtrl*, TSocketBase* socket) {
        char buffer[64];
        int n = socket->Recv(buffer, sizeof buffer);
        events.push_back("read " + std::to_string(n));
    };
    server->OnRead = recordRead;
    TcpPeer first(PortOf(*server));
    ASSERT_TRUE(PumpUntil([&] { return server->ConnectionCount() == 1; }));
    TSocketBase* closed = server->Connections(0);
    SOCKET closedHandle = closed->Handle();
    TcpPeer second;  // its own number taken now, so that the closed one is the lowest free
    events.clear();

    Script script([&] { a.resolver->Release(); });
    script.Then([&] { return a.LookUpWaiting(); }, [&] { first.Send("one"); });
    script.Then([&] { return Queue().Count() == 1; },
                [&] {
                    server->OnRead = nullptr;  // closing without reading out, as a timer would
                    closed->Close();
                    server->OnRead = recordRead;
                    second.Connect(PortOf(*server));
                });
    script.Then([&] { return Queue().Count() == 2; }, [&] { a.resolver->Release(); });
    a.Start();
    ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
    PumpFor(30ms);
    ASSERT_EQ(server->ConnectionCount(), 1);
    ASSERT_EQ(server->Connections(0)->Handle(), closedHandle) << "the number was not reused";
    EXPECT_EQ(events, std::vector<std::string>{"accept"});
    second.Send("two");
    ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"accept", "read 3"}));
}

// A second look-up that starts and ends inside the first does not let held notifications
// through while the first still waits.
TEST(DeferredNotifications, NestedWaitsReleaseTheQueueOnlyWhenTheOutermostEnds) {
    WaitingHandler a;
    a.resolver->AddHost("10.9.9.9", "inner.test");
    auto b = TcpServer();
    bool bAccepted = false;
    b->OnAccept = [&](TSockCtrl*, TSocketBase*) {
        bAccepted = true;
        a.log.push_back("B accept");
    };
    TBasicServerSocket inner;
    std::unique_ptr<TcpPeer> toB;
    bool heldAfterInnerWait = false;

    Script script([&] { a.resolver->Release(); });
    script.Then([&] { return a.LookUpWaiting(); },
                [&] { toB = std::make_unique<TcpPeer>(PortOf(*b)); });
    script.Then([&] { return Queue().Count() == 1; },
                [&] {
                    EXPECT_EQ(inner.LookupAddress("inner.test"), inet_addr("10.9.9.9"));
                    PumpFor(20ms);  // the queue step runs for every message handled meanwhile
                    heldAfterInnerWait = !bAccepted && Queue().Count() == 1;
                    a.resolver->Release();
                });
    a.Start();
    ASSERT_TRUE(PumpUntil([&] { return bAccepted; }));
    EXPECT_TRUE(heldAfterInnerWait);
    EXPECT_EQ(a.log.back(), "B accept");
}

// A server whose OnAccept logs its name, for building a queue of notifications in a known
// order; its connections report no FD_WRITE, which would join the queue.
std::unique_ptr<TBasicServerSocket> LoggingServer(std::vector<std::string>& log,
                                                  const std::string& name) {
    auto server = TcpServer();
    server->SetClientOptions(csoRead);
    server->OnAccept = [&log, name](TSockCtrl*, TSocketBase*) { log.push_back(name); };
    return server;
}

// Once the wait ends, everything queued is delivered at once: the whole queue costs one
// drain message, not one per notification.
TEST(DeferredNotifications, AllQueuedNotificationsAreDeliveredInOneTurnInArrivalOrder) {
    WaitingHandler a;
    auto server = TcpServer();
    server->SetClientOptions(csoRead);
    std::vector<std::string> reads;
    server->OnRead = [&](TSockCtrl*, TSocketBase* socket) {
        char buffer[16];
        int n = socket->Recv(buffer, sizeof buffer);
        reads.emplace_back(buffer, static_cast<std::size_t>(std::max(n, 0)));
    };
    constexpr std::size_t count = 8;
    std::vector<std::unique_ptr<TcpPeer>> peers;
    for (std::size_t i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<TcpPeer>(PortOf(*server)));
    }
    ASSERT_TRUE(PumpUntil([&] { return server->ConnectionCount() == static_cast<int>(count); }));
    std::uint64_t drainsBefore = 0;

    Script script([&] { a.resolver->Release(); });
    script.Then([&] { return a.LookUpWaiting(); }, [&] { peers[0]->Send("0"); });
    for (std::size_t i = 1; i < count; ++i) {
        script.Then([&, i] { return Queue().Count() == i; },
                    [&, i] { peers[i]->Send(std::to_string(i)); });
    }
    script.Then([&] { return Queue().Count() == count; },
                [&] {
                    drainsBefore = Queue().DrainsPosted();
                    a.resolver->Release();
                });
    a.Start();
    ASSERT_TRUE(PumpUntil([&] { return reads.size() == count; })) << testing::PrintToString(reads);
    PumpFor(20ms);
    EXPECT_EQ(reads, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(Queue().DrainsPosted() - drainsBefore, 1u);
    EXPECT_TRUE(Queue().Empty());
}

TEST(DeferredNotifications, AComponentDestroyedMidTurnGetsNoneOfItsQueuedNotifications) {
    WaitingHandler a;
    auto doomed = LoggingServer(a.log, "doomed accept");
    auto killer = TcpServer();
    killer->SetClientOptions(csoRead);
    killer->OnAccept = [&](TSockCtrl*, TSocketBase*) {
        a.log.push_back("killer accept");
        doomed.reset();
    };
    auto survivor = LoggingServer(a.log, "survivor accept");
    std::vector<std::unique_ptr<TcpPeer>> peers;
    auto connectTo = [&](TBasicServerSocket& server) {
        peers.push_back(std::make_unique<TcpPeer>(PortOf(server)));
    };

    Script script([&] { a.resolver->Release(); });
    script.Then([&] { return a.LookUpWaiting(); }, [&] { connectTo(*killer); });
    script.Then([&] { return Queue().Count() == 1; }, [&] { connectTo(*doomed); });
    script.Then([&] { return Queue().Count() == 2; }, [&] { connectTo(*survivor); });
    script.Then([&] { return Queue().Count() == 3; }, [&] { a.resolver->Release(); });
    a.Start();
    ASSERT_TRUE(PumpUntil([&] { return a.LastLogged("survivor accept"); }))
        << testing::PrintToString(a.log);
    PumpFor(20ms);
    EXPECT_EQ(a.log, (std::vector<std::string>{"A accept begins", "A accept ends: attacker.test",
                                               "killer accept", "survivor accept"}));
    EXPECT_TRUE(Queue().Empty());
}

// A handler of the turn that waits in a look-up holds the rest of the turn back until its wait
// ends; what arrives during that wait comes after the rest, in arrival order.
TEST(DeferredNotifications, AWaitBegunMidTurnHoldsTheRestUntilItEnds) {
    WaitingHandler a;
    auto b = TcpServer();
    b->SetClientOptions(csoRead);
    b->OnAccept = [&](TSockCtrl*, TSocketBase* socket) {
        a.log.push_back("B accept begins");
        a.resolver->Hold();
        a.log.push_back("B accept ends: " + socket->RemoteHost());
    };
    auto c = LoggingServer(a.log, "C accept");
    auto d = LoggingServer(a.log, "D accept");
    auto e = LoggingServer(a.log, "E accept");
    std::vector<std::unique_ptr<TcpPeer>> peers;
    auto connectTo = [&](TBasicServerSocket& server) {
        peers.push_back(std::make_unique<TcpPeer>(PortOf(server)));
    };
    std::vector<std::string> logDuringSecondWait;
    std::size_t queuedDuringSecondWait = 0;

    Script script([&] { a.resolver->Release(); });
    script.Then([&] { return a.LookUpWaiting(); }, [&] { connectTo(*b); });
    script.Then([&] { return Queue().Count() == 1; }, [&] { connectTo(*c); });
    script.Then([&] { return Queue().Count() == 2; }, [&] { connectTo(*d); });
    script.Then([&] { return Queue().Count() == 3; }, [&] { a.resolver->Release(); });
    script.Then([&] { return a.resolver->ReverseLookupsStarted() == 2; },
                [&] {
                    logDuringSecondWait = a.log;
                    queuedDuringSecondWait = Queue().Count();
                    connectTo(*e);
                });
    script.Then([&] { return Queue().Count() == 3; }, [&] { a.resolver->Release(); });
    a.Start();
    ASSERT_TRUE(PumpUntil([&] { return a.LastLogged("E accept"); }))
        << testing::PrintToString(a.log);
    EXPECT_EQ(logDuringSecondWait,
              (std::vector<std::string>{"A accept begins", "A accept ends: attacker.test",
                                        "B accept begins"}));
    EXPECT_EQ(queuedDuringSecondWait, 2u);
    EXPECT_EQ(a.log, (std::vector<std::string>{"A accept begins", "A accept ends: attacker.test",
                                               "B accept begins", "B accept ends: attacker.test",
                                               "C accept", "D accept", "E accept"}));
    EXPECT_TRUE(Queue().Empty());
}

TEST(DeferredNotifications, ATurnStopsAtOnceWhenTheProgramBeginsToTerminate) {
    WaitingHandler a;
    auto quitting = TcpServer();
    quitting->SetClientOptions(csoRead);
    quitting->OnAccept = [&](TSockCtrl*, TSocketBase*) {
        a.log.push_back("quitting accept");
        platform::SetTerminating(true);
    };
    auto later = LoggingServer(a.log, "later accept");
    std::unique_ptr<TcpPeer> toQuitting, toLater;

    Script script([&] { a.resolver->Release(); });
    script.Then([&] { return a.LookUpWaiting(); },
                [&] { toQuitting = std::make_unique<TcpPeer>(PortOf(*quitting)); });
    script.Then([&] { return Queue().Count() == 1; },
                [&] { toLater = std::make_unique<TcpPeer>(PortOf(*later)); });
    script.Then([&] { return Queue().Count() == 2; }, [&] { a.resolver->Release(); });
    a.Start();
    const bool quit = PumpUntil([&] { return a.LastLogged("quitting accept"); });
    PumpFor(20ms);
    const std::size_t leftQueued = Queue().Count();
    platform::SetTerminating(false);
    ASSERT_TRUE(quit) << testing::PrintToString(a.log);
    EXPECT_EQ(a.log.back(), "quitting accept");
    EXPECT_EQ(leftQueued, 1u);
}

}  // namespace
