// The blocking look-ups of the socket components, through a scripted resolver: answers,
// failures, refused names, a wait that ends without an answer, and a wait that must end with
// its answer whichever event loop runs it (the program's tests run on both Qt's own and GLib's).
#include "NetTestSupport.h"
#include "net/NetTestSupport.h"

#include "net/SockError.h"
#include "platform/ApplicationErrors.h"

#include <QTimer>

#include <arpa/inet.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(LookupHostName, AnswersFromTheResolverOrRaises) {
    ScriptedResolverScope resolver;
    resolver->AddHost("10.1.2.3", "dialup-5");
    TBasicServerSocket server;
    EXPECT_EQ(server.LookupHostName("10.1.2.3"), "dialup-5");
    EXPECT_EQ(FailureOf([&] { server.LookupHostName("10.1.2.4"); }),
              "Error 11001 (Host not found) finding host for address");
}

TEST(LookupHostName, RefusesTheAnyAddressWithoutAskingTheResolver) {
    ScriptedResolverScope resolver;
    TBasicServerSocket server;
    EXPECT_EQ(FailureOf([&] { server.LookupHostName("0.0.0.0"); }),
              "Can't do reverse lookup on address 0.0.0.0");
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 0);
}

TEST(LookupHostName, AnOverlongAnswerIsCut) {
    ScriptedResolverScope resolver;
    resolver->AddHost("10.1.2.3", std::string(300, 'n'));
    TBasicServerSocket server;
    EXPECT_EQ(server.LookupHostName("10.1.2.3"), std::string(255, 'n'));
}

TEST(LookupAddress, AnswersFromTheResolverOrRaises) {
    ScriptedResolverScope resolver;
    resolver->AddHost("10.1.2.3", "dialup-5");
    TBasicServerSocket server;
    EXPECT_EQ(server.LookupAddress("dialup-5"), inet_addr("10.1.2.3"));
    EXPECT_EQ(FailureOf([&] { server.LookupAddress("unknown"); }),
              "Error 11001 (Host not found) finding address for host");
}

TEST(Lookups, NamesBeyondTheLimitsAreRefused) {
    ScriptedResolverScope resolver;
    TBasicServerSocket server;
    std::string longest(64, 'a');
    std::string tooLong(65, 'a');
    EXPECT_EQ(FailureOf([&] { server.LookupAddress(longest); }),
              "Error 11001 (Host not found) finding address for host");
    EXPECT_EQ(FailureOf([&] { server.LookupAddress(tooLong); }),
              "Error 10063 (File name too long) calling WSAAsyncGetHostByName");
    EXPECT_EQ(FailureOf([&] { server.LookupPort(tooLong); }),
              "Error 10063 (File name too long) calling WSAAsyncGetServByName");
    EXPECT_EQ(server.LookupPort(longest), 0);

    server.SetProtocol(std::string(31, 'p'));
    EXPECT_EQ(server.LookupService(139), "");
    server.SetProtocol(std::string(32, 'p'));
    EXPECT_EQ(FailureOf([&] { server.LookupService(139); }),
              "Error 10063 (File name too long) calling WSAAsyncGetServByPort");
    EXPECT_EQ(FailureOf([&] { server.LookupPort("http"); }),
              "Error 10063 (File name too long) calling WSAAsyncGetServByName");
}

TEST(Lookups, ServicesComeFromTheServicesDatabase) {
    TBasicServerSocket server;
    EXPECT_EQ(server.LookupPort("http"), 80);
    EXPECT_EQ(server.LookupService(139), "netbios-ssn");
    EXPECT_EQ(server.LookupPort("no-such-service"), 0);
    EXPECT_EQ(server.LookupService(1), "tcpmux");
}

TEST(Lookups, AnAnswerThatArrivesWhileTheWaitSleepsEndsTheWait) {
    ScriptedResolverScope resolver;
    resolver->AddHost("10.1.2.3", "dialup-5");
    // Late enough that the wait has gone to sleep when the answer is posted.
    resolver->SetDelay(100ms);
    TBasicServerSocket server;
    // Nothing else is due: a wait that slept through its answer would sleep on until this timer
    // woke it.
    QTimer farOff;
    farOff.setSingleShot(true);
    bool wokenByTimer = false;
    QObject::connect(&farOff, &QTimer::timeout, [&] { wokenByTimer = true; });
    farOff.start(5s);
    EXPECT_EQ(server.LookupHostName("10.1.2.3"), "dialup-5");
    EXPECT_FALSE(wokenByTimer) << "the answer was handled, but the wait slept on";
}

TEST(Lookups, AWaitEndedByTheProgramClosingIsAFailedLookUp) {
    ScriptedResolverScope resolver;
    resolver->AddHost("10.1.2.3", "dialup-5");
    resolver->Hold();
    TBasicServerSocket server;
    Script script([&] { resolver->Release(); });
    script.Then([&] { return resolver->ReverseLookupsStarted() == 1; },
                [] { platform::SetTerminating(true); });
    std::string failure = FailureOf([&] { server.LookupHostName("10.1.2.3"); });
    platform::SetTerminating(false);
    EXPECT_EQ(failure, "Error 10004 (Interrupted system call) finding host for address");

    // The abandoned answer arrives later and is ignored; the next look-up gets its own.
    resolver->Release();
    EXPECT_EQ(server.LookupHostName("10.1.2.3"), "dialup-5");
}

TEST(Lookups, RemoteHostOfASocketClosedDuringItsLookUpStaysUsable) {
    ScriptedResolverScope resolver;
    resolver->AddHost("127.0.0.1", "attacker.test");
    resolver->Hold();
    auto server = TcpServer();
    std::string host = "unset", addressAfterwards;
    server->OnAccept = [&](TSockCtrl*, TSocketBase* socket) {
        host = socket->RemoteHost();
        addressAfterwards = socket->RemoteAddress();  // the object must still be there
    };
    Script script([&] { resolver->Release(); });
    // Closed by other code (a timer) while the handler waits; its closed notice is handled
    // during the wait and takes the connection out of the list.
    script.Then([&] { return resolver->ReverseLookupsStarted() == 1; },
                [&] { server->Connections(0)->Close(); });
    script.Then([&] { return server->ConnectionCount() == 0; }, [&] { resolver->Release(); });
    TcpPeer peer(PortOf(*server));
    ASSERT_TRUE(PumpUntil([&] { return host != "unset"; }));
    EXPECT_EQ(host, "attacker.test");
    EXPECT_EQ(addressAfterwards, "?");
}

}  // namespace
