// The TCP server component against real peers on loopback: listening, accepting, the order of
// events, admission by connection count, closing, and the failures of Listen.
#include "NetTestSupport.h"
#include "support/FreePort.h"
#include "support/OpenDescriptorCount.h"

#include "net/BasicServerSocket.h"
#include "net/SockError.h"
#include "net/StreamSocket.h"
#include "platform/ApplicationErrors.h"

#include <QCoreApplication>

#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using zembrik::IpAddress;

// Runs Listen with the stream socket class and turns the outcome into one string: the ESockError
// message when Listen raises one, or "listened" when it does not. Other exception types are not
// caught and reach the test.
std::string ListenFailure(TBasicServerSocket& server) {
    try {
        server.Listen(TStreamSocket::Class());
    } catch (const ESockError& e) {
        return e.what();
    }
    return "listened";
}

TEST(ServerListen, PortZeroLeavesThePortTheSystemChose) {
    auto server = std::make_unique<TBasicServerSocket>();
    EventLog log;
    RecordEvents(*server, log);
    server->SetAddress("127.0.0.1");
    server->SetPort("0");
    server->Listen(TStreamSocket::Class());
    // Listen swaps the "0" text for the port the system picked, so the text, the number and the
    // socket's own local port must all agree afterwards.
    EXPECT_NE(server->Port(), "0");
    EXPECT_EQ(server->PortNumber(), server->GetSocket()->LocalPort());
    EXPECT_EQ(server->Port(), std::to_string(server->PortNumber()));
    EXPECT_EQ(server->GetSocket()->State(), ssListening);
    // Listening produces exactly one logged event. Nothing is accepted or read, because no peer
    // has connected.
    EXPECT_EQ(log.lines, std::vector<std::string>{"info 4"});
}

TEST(ServerListen, BindsToAllInterfacesByDefault) {
    TBasicServerSocket server;
    server.SetPort("0");
    server.Listen(TStreamSocket::Class());
    TSockAddrIn local{};
    socklen_t length = sizeof local;
    // getsockname asks the system for the bound address, so the check does not rely on the
    // component's own address text.
    getsockname(server.GetSocket()->Handle(), reinterpret_cast<sockaddr*>(&local), &length);
    EXPECT_EQ(local.sin_addr.s_addr, INADDR_ANY);
    // The TcpPeer constructor fails the test when it cannot connect, so this line proves that a
    // wildcard bind also serves 127.0.0.1.
    TcpPeer peer(PortOf(server));  // reachable on loopback
}

TEST(ServerListen, APortInUseIsReportedAndLeavesNoSocketOpen) {
    auto first = TcpServer();
    TBasicServerSocket second;
    second.SetAddress("127.0.0.1");
    second.SetPort(first->Port());
    // The count is taken after the first server is already listening, so the comparison covers
    // only the descriptors that the failed Listen opened and closed.
    int before = OpenDescriptorCount();
    EXPECT_EQ(ListenFailure(second), "Error 10048 (Address already in use) Binding Socket");
    EXPECT_EQ(OpenDescriptorCount(), before);
    // After the bind fails, the handle is reset to INVALID_SOCKET as well as being closed.
    EXPECT_EQ(second.GetSocket()->Handle(), INVALID_SOCKET);
}

TEST(ServerListen, AnEmptyAddressWithoutHostIsNoAddress) {
    TBasicServerSocket server;
    server.SetAddress("");
    server.SetPort("0");
    int before = OpenDescriptorCount();
    EXPECT_EQ(ListenFailure(server), "No address specified");
    // The check runs after a handle is created, so the unchanged descriptor count shows that this
    // handle was closed before the exception left Listen.
    EXPECT_EQ(OpenDescriptorCount(), before) << "the new handle must not be left open";
}

TEST(ServerListen, AHostNameIsResolvedAndItsAddressKept) {
    ScriptedResolverScope resolver;
    resolver->AddHost("127.0.0.1", "loopback.test");
    TBasicServerSocket server;
    server.SetAddress("loopback.test");
    // SetAddress with a name keeps the name as HostName. Listen then resolves it and keeps the
    // dotted form in AddressText.
    EXPECT_EQ(server.HostName(), "loopback.test");
    server.SetPort("0");
    server.Listen(TStreamSocket::Class());
    EXPECT_EQ(server.AddressText(), "127.0.0.1");
    TcpPeer peer(PortOf(server));

    TBasicServerSocket unknown;
    unknown.SetAddress("nowhere.test");
    unknown.SetPort("0");
    // An unresolvable name gives error 11001, combined with the address look-up context, instead
    // of a bind error.
    EXPECT_EQ(ListenFailure(unknown), "Error 11001 (Host not found) finding address for host");
}

// Binding below the unprivileged port range without privilege: a child process drops root
// (or already is a normal user) and reports what Listen raised.
TEST(ServerListenDeathTest, APrivilegedPortWithoutPrivilegeIsPermissionDenied) {
    int firstFreePort = 1024;
    // If the file cannot be opened, the extraction does nothing and the value stays 1024.
    std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> firstFreePort;
    // At 1 or below, firstFreePort - 1 would be port 0 or -1, so no privileged port is left to
    // test.
    if (firstFreePort <= 1) {
        GTEST_SKIP() << "net.ipv4.ip_unprivileged_port_start is " << firstFreePort
                     << ": every port is open to normal users here";
    }
    // The threadsafe style re-runs the test binary for the child, so the child does not fork from
    // a process that may already run other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // This is the highest port below the unprivileged range; for example, 1023 when the range
    // starts at 1024.
    std::string port = std::to_string(firstFreePort - 1);
    // The child gives up root, or is already a normal user, and prints the Listen text to stderr.
    // It exits with 1 if it cannot drop privilege, which fails ExitedWithCode(0). The parentheses
    // in the pattern are escaped because it is a regular expression.
    EXPECT_EXIT(
        {
            if (getuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
                std::cerr << "could not drop privilege" << std::endl;
                _exit(1);
            }
            TBasicServerSocket server;
            server.SetPort(port);
            std::cerr << ListenFailure(server) << std::endl;
            _exit(0);
        },
        testing::ExitedWithCode(0), "Error 10013 \\(Permission denied\\) Binding Socket");
}

TEST(ServerListen, AServiceNameIsListenedOnAtItsPort) {
    // A service of the system's list whose port lies below the ports handed to client
    // sockets (which could hold it for a while) and is kept from other tests.
    ASSERT_TRUE(ReservePort(24554));
    TBasicServerSocket server;
    server.SetAddress("127.0.0.1");
    server.SetPort("binkp");
    // The service name is turned into its number as soon as the port is set, before any Listen.
    EXPECT_EQ(server.PortNumber(), 24554);
    server.Listen(TStreamSocket::Class());
    // After Listen, the port text shows the number, not the service name.
    EXPECT_EQ(server.Port(), "24554");
    TcpPeer peer(24554);
}

// Each of three rounds listens with the counted class, accepts one peer and closes. Closed sockets
// stay alive until their closed notices are pumped. Once they are, one counted object remains
// while the server lives, and none remains after the server is destroyed.
TEST(ServerListen, ReplacedAndClosedSocketsAreReleasedOnceTheirNoticesArrive) {
    {
        TBasicServerSocket server;
        server.SetAddress("127.0.0.1");
        server.SetPort("0");
        server.SetQueueLength(SOMAXCONN);
        server.OnAccept = [](TSockCtrl*, TSocketBase*) {};
        for (int i = 0; i < 3; ++i) {
            server.Listen(CountedSocket::Class());
            TcpPeer peer(PortOf(server));
            // PumpUntil returns false when the condition does not hold within its bound, so a lost
            // accept fails the round instead of hanging.
            ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 1; }));
            server.Close();  // the listener and the connection wait for their notices
            // Listen replaced the port text with the chosen number. Resetting it to "0" makes each
            // round take a fresh free port instead of the one just closed.
            server.SetPort("0");
        }
        // This is checked while the server still exists, so the one object it still holds is
        // counted.
        EXPECT_TRUE(PumpUntil([] { return CountedSocket::alive == 1; }))
            << CountedSocket::alive << " alive";
    }
    EXPECT_EQ(CountedSocket::alive, 0);
}

TEST(ServerEvents, DataThenCloseComeInOrder) {
    auto server = TcpServer();
    EventLog log;
    RecordEvents(*server, log);
    {
        // The block ends right after the send, so the peer's destructor closes the connection
        // behind the five bytes.
        TcpPeer peer(PortOf(*server));
        peer.Send("hello");
    }
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("info 7"); }));
    // The full sequence is compared, not just its members. The read of 5 bytes must come before
    // the disconnect, and the log ends with the entry the pump waited for.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"info 9", "accept", "info 5", "read 5",
                                                   "info 12", "disconnect", "info 7"}));
    // The connection leaves the count only later, once it is released; the log being complete does
    // not yet mean that.
    EXPECT_TRUE(PumpUntil([&] { return server->ConnectionCount() == 0; }));
}

// A read handler that reads until the peer's end (or reset) has nothing left to be told by
// FD_READ: the FD_CLOSE is posted then and there, so delivering the posted messages alone brings
// the disconnect, without the socket being watched and looked at once more.
TEST(ServerEvents, AReadThatMeetsThePeersEndBringsTheCloseAtOnce) {
    // Each pass uses a fresh server and peer. The first pass ends the peer with an orderly close,
    // the second with a reset.
    for (const bool reset : {false, true}) {
        auto server = TcpServer();
        EventLog log;
        RecordEvents(*server, log);
        // -1 shows whether the disconnect handler ran at all.
        int errorAtDisconnect = -1;
        // This replaces the disconnect handler set by RecordEvents so the socket's error can be
        // captured at the moment of the disconnect.
        server->OnDisconnect = [&](TSockCtrl*, TSocketBase* socket) {
            errorAtDisconnect = socket->LastError();
            log.lines.push_back("disconnect");
        };
        bool endMet = false;
        server->OnRead = [&](TSockCtrl*, TSocketBase* socket) {
            char buffer[64];
            try {
                // n starts at 1 only so that the loop runs. The loop stops when Recv returns 0 or
                // less. After a reset, Recv raises instead, and that is logged as "read failed".
                for (int n = 1; n > 0;) {
                    n = socket->Recv(buffer, sizeof buffer);
                    log.lines.push_back("read " + std::to_string(n));
                }
            } catch (const ESockError&) {
                log.lines.push_back("read failed");
            }
            endMet = true;
        };
        TcpPeer peer(PortOf(*server));
        // Sending is held back until the connection is accepted, so the data and the peer's end
        // reach a socket the server already owns.
        ASSERT_TRUE(PumpUntil([&] { return log.Contains("accept"); }));
        peer.Send("abc");
        if (reset) {
            peer.Reset();
        } else {
            peer.Close();
        }
        ASSERT_TRUE(PumpUntil([&] { return endMet; })) << "reset " << reset;
        // This delivers only the messages already posted, without watching sockets. The disconnect
        // must therefore have been posted during the read.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(log.Contains("disconnect")) << "reset " << reset;
        // A reset leaves 10054, the translation of ECONNRESET; an orderly close leaves no error.
        EXPECT_EQ(errorAtDisconnect, reset ? 10054 : 0);
        EXPECT_EQ(log.Count("disconnect"), 1);
        // The extra pumping gives any second close notice time to arrive; the following check
        // counts the disconnects again.
        PumpFor(20ms);
        EXPECT_EQ(log.Count("disconnect"), 1) << "FD_CLOSE comes once";
        EXPECT_EQ(log.lines.back(), "info 7");
        EXPECT_TRUE(PumpUntil([&] { return server->ConnectionCount() == 0; }));
    }
}

TEST(ServerEvents, TheAcceptedConnectionKnowsBothEnds) {
    ScriptedResolverScope resolver;
    resolver->AddHost("127.0.0.1", "attacker.test");
    auto server = TcpServer();
    std::string address, host;
    std::uint16_t localPort = 0;
    bool connected = false;
    server->OnAccept = [&](TSockCtrl* sender, TSocketBase* socket) {
        EXPECT_EQ(sender, server.get());
        connected = socket->GetConnected();
        address = socket->RemoteAddress();
        host = socket->RemoteHost();
        localPort = socket->LocalPort();
    };
    TcpPeer peer(PortOf(*server));
    // The handler fills address only when it runs, so a non-empty address means the accept has
    // happened.
    ASSERT_TRUE(PumpUntil([&] { return !address.empty(); }));
    EXPECT_TRUE(connected);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(host, "attacker.test");
    // The accepted connection's local port is the listening port, not a new one.
    EXPECT_EQ(localPort, PortOf(*server));
    ASSERT_EQ(server->ConnectionCount(), 1);
    TSocketBase* connection = server->Connections(0);
    // Once closed, the connection reports "?", an empty host and port 0 instead of its former
    // ends.
    connection->Close();
    EXPECT_EQ(connection->RemoteAddress(), "?");
    EXPECT_EQ(connection->RemoteHost(), "");
    EXPECT_EQ(connection->LocalPort(), 0);
}

TEST(ServerAdmission, SixteenAreAdmittedAndTheSeventeenthRejected) {
    auto server = TcpServer();
    EventLog log;
    RecordEvents(*server, log);
    // The peers are kept on the heap in a vector so that all 16 stay connected until the test
    // ends.
    std::vector<std::unique_ptr<TcpPeer>> peers;
    for (int i = 0; i < 16; ++i) {
        peers.push_back(std::make_unique<TcpPeer>(PortOf(*server)));
    }
    ASSERT_TRUE(PumpUntil([&] { return log.Count("accept") == 16; }));
    // The log is cleared so that only the seventeenth peer's events are compared.
    log.lines.clear();
    TcpPeer seventeenth(PortOf(*server));
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("info 7"); }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"info 11", "reject", "info 7"}));
    // The rejected peer sees the server close its end within the wait's bound.
    EXPECT_TRUE(seventeenth.WaitForServerClose());
    // The rejected connection is not kept, so the count stays at 16.
    EXPECT_TRUE(PumpUntil([&] { return server->ConnectionCount() == 16; }));
}

TEST(ServerAdmission, MaxConnectionsIsReadAtEveryConnection) {
    auto server = TcpServer();
    EventLog log;
    RecordEvents(*server, log);
    struct Case {
        int maxConnections;
        int peers;
        int accepted;
        int rejected;
    } cases[] = {{0, 3, 0, 3}, {1, 2, 1, 1}, {16, 2, 2, 0}};
    for (const Case& c : cases) {
        // One server is reused: each case closes it and listens again on a new port, which PortOf
        // reads.
        server->Close();
        server->Listen(TStreamSocket::Class());
        // The limit is set after Listen, so it counts only if it is read when each connection
        // arrives.
        server->SetMaxConnections(c.maxConnections);
        log.lines.clear();
        std::vector<std::unique_ptr<TcpPeer>> peers;
        for (int i = 0; i < c.peers; ++i) {
            peers.push_back(std::make_unique<TcpPeer>(PortOf(*server)));
            // Each peer must be accepted or rejected before the next connects. With limit 1, the
            // log then goes from one accept to one accept and one reject.
            ASSERT_TRUE(
                PumpUntil([&] { return log.Count("accept") + log.Count("reject") == i + 1; }));
        }
        EXPECT_EQ(log.Count("accept"), c.accepted) << "max " << c.maxConnections;
        EXPECT_EQ(log.Count("reject"), c.rejected) << "max " << c.maxConnections;
    }
}

TEST(ServerClose, ClosesEveryConnectionWithoutDisconnectAndCanListenAgain) {
    auto server = TcpServer();
    EventLog log;
    RecordEvents(*server, log);
    TcpPeer first(PortOf(*server));
    TcpPeer second(PortOf(*server));
    ASSERT_TRUE(PumpUntil([&] { return log.Count("accept") == 2; }));
    // The chosen port is kept so the server can listen on the same number again after Close.
    std::string port = server->Port();
    log.lines.clear();
    server->Close();
    // Close logs three identical events, one for each of the listener and the two connections. It
    // logs them synchronously, before any pumping.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"info 7", "info 7", "info 7"}));
    EXPECT_EQ(server->ConnectionCount(), 0);
    EXPECT_EQ(server->GetSocket()->Handle(), INVALID_SOCKET);
    EXPECT_TRUE(first.WaitForServerClose());
    EXPECT_TRUE(second.WaitForServerClose());
    PumpFor(50ms);  // the closed notices arrive and release the connections
    // Closing through the server never produces OnDisconnect, even after the closed notices are
    // handled.
    EXPECT_FALSE(log.Contains("disconnect"));

    // The old connections now wait in TIME_WAIT; the port can be listened on again.
    server->SetPort(port);
    server->Listen(TStreamSocket::Class());
    // The port text stays as given because it is a number, not "0".
    EXPECT_EQ(server->Port(), port);
    TcpPeer third(PortOf(*server));
    EXPECT_TRUE(PumpUntil([&] { return log.Contains("accept"); }));
}

TEST(ServerClose, UnreadDataIsOfferedToOnReadUntilNoneIsLeft) {
    struct Case {
        int readSize;
        int readsDuringClose;
    } cases[] = {{1000, 3}, {3000, 1}, {0, 1}};  // a handler that takes nothing is called once
    for (const Case& c : cases) {
        auto server = TcpServer();
        EventLog log;
        RecordEvents(*server, log, c.readSize);
        TcpPeer peer(PortOf(*server));
        ASSERT_TRUE(PumpUntil([&] { return server->ConnectionCount() == 1; }));
        peer.Send(std::string(3000, 'x'));
        TSocketBase* connection = server->Connections(0);
        // The wait lasts at most 200 one-millisecond steps. No pumping happens, so no OnRead can
        // consume the data before Close.
        for (int i = 0; i < 200 && connection->BytesAvailable() < 3000; ++i) {
            std::this_thread::sleep_for(1ms);  // not pumping: the data must stay unread
        }
        // This guards against a case that would pass with no data to offer.
        ASSERT_EQ(connection->BytesAvailable(), 3000u);
        log.lines.clear();
        connection->Close();
        std::vector<std::string> expected;
        // Each offer during Close appears as an info entry followed by the read, and the closing
        // info entry comes last.
        for (int i = 0; i < c.readsDuringClose; ++i) {
            expected.push_back("info 5");
            expected.push_back("read " + std::to_string(c.readSize));
        }
        expected.push_back("info 7");
        EXPECT_EQ(log.lines, expected) << "reading " << c.readSize;
    }
}

TEST(ServerEvents, AnExceptionFromAHandlerIsShownAndWatchingGoesOn) {
    std::vector<std::string> shown;
    // The error display is redirected so that a handler's exception can be observed instead of
    // shown.
    platform::SetErrorDisplay([&](const std::string& text) { shown.push_back(text); });
    auto server = TcpServer();
    int accepted = 0;
    server->OnAccept = [&](TSockCtrl*, TSocketBase*) {
        if (++accepted == 1) {
            // Only the first accept throws. The second peer then shows that the server keeps
            // watching after the exception.
            throw ESockError("handler failed");
        }
    };
    TcpPeer first(PortOf(*server));
    ASSERT_TRUE(PumpUntil([&] { return accepted == 1; }));
    TcpPeer second(PortOf(*server));
    EXPECT_TRUE(PumpUntil([&] { return accepted == 2; }));
    // The default display is restored before the checks, so a failed expectation does not leave
    // the lambda pointing at a local that is about to be destroyed.
    platform::SetErrorDisplay(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"handler failed"});
}

TEST(ServerEvents, ANotificationForAnUnlistedSocketIsInfoTen) {
    auto server = TcpServer();
    std::vector<std::pair<int, TSocketBase*>> infos;
    server->OnInfo = [&](TSockCtrl*, TSockInfo code, TSocketBase* socket) {
        infos.emplace_back(code, socket);
    };
    tWinsockAPI& api = WinsockApi();
    // This datagram socket belongs to none of the server's lists, but its read notices are sent to
    // the server's window.
    SOCKET stranger = api.socket(AF_INET, SOCK_DGRAM, 0);
    TSockAddrIn local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(api.bind(stranger, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(api.WSAAsyncSelect(stranger, server->Window(), WM_SOCKET_NOTIFICATION, FD_READ), 0);
    int length = sizeof local;
    // Binding with port 0 let the system choose the port; getsockname reads it back.
    api.getsockname(stranger, reinterpret_cast<sockaddr*>(&local), &length);
    // A temporary UdpPeer sends a single byte, which is enough to raise a read notice.
    UdpPeer().SendTo(ntohs(local.sin_port), "?");
    EXPECT_TRUE(PumpUntil([&] { return !infos.empty(); }));
    // The socket is closed before the ASSERT, so a failed check does not leave it open.
    api.closesocket(stranger);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].first, siUnknownSocket);
    // No socket object matches the handle, so the info event carries null.
    EXPECT_EQ(infos[0].second, nullptr);
}

// An accepted connection's selection skips asking the socket's type; a connection closed
// before its selection must not pass that on to the next socket given its number.
TEST(ServerEvents, ADatagramSocketReusingAClosedConnectionsNumberIsSelectedAsOne) {
    auto server = TcpServer();
    std::vector<std::pair<int, TSocketBase*>> infos;
    server->OnInfo = [&](TSockCtrl*, TSockInfo code, TSocketBase* socket) {
        infos.emplace_back(code, socket);
    };
    tWinsockAPI& api = WinsockApi();
    TSockAddrIn local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof local;
    // The listener and the accepted connection are made with raw calls, so the server never sees
    // the accepted number.
    const SOCKET listener = api.socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(api.bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(api.listen(listener, 1), 0);
    api.getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    TcpPeer peer(ntohs(local.sin_port));
    SOCKET accepted = INVALID_SOCKET;
    // The accept is retried from inside the pump until the peer's connection is queued, within
    // PumpUntil's bound.
    ASSERT_TRUE(PumpUntil([&] {
        accepted = api.accept(listener, nullptr, nullptr);
        return accepted != INVALID_SOCKET;
    }));
    api.closesocket(accepted);
    const SOCKET datagrams = api.socket(AF_INET, SOCK_DGRAM, 0);
    // This test relies on the system handing out the lowest free descriptor, so the datagram
    // socket reuses the closed connection's number.
    ASSERT_EQ(datagrams, accepted) << "the system gives the lowest free number";
    // local still holds the listener's port, so it is set back to 0 to get a fresh port.
    local.sin_port = 0;
    ASSERT_EQ(api.bind(datagrams, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(api.WSAAsyncSelect(datagrams, server->Window(), WM_SOCKET_NOTIFICATION, FD_READ), 0);
    length = sizeof local;
    api.getsockname(datagrams, reinterpret_cast<sockaddr*>(&local), &length);
    // Empty: a stream socket's look at it would take it for the peer's close.
    UdpPeer().SendTo(ntohs(local.sin_port), "");
    EXPECT_TRUE(PumpUntil([&] { return !infos.empty(); }));
    // Both raw sockets are closed before the ASSERTs below can end the test early.
    api.closesocket(datagrams);
    api.closesocket(listener);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].first, siUnknownSocket);
}

TEST(ServerProperties, PortTextsBecomeNumbersAndServices) {
    TBasicServerSocket server;
    struct Case {
        const char* protocol;
        const char* port;
        std::uint16_t number;
        const char* service;
    } cases[] = {
        {"tcp", "139", 139, "netbios-ssn"},
        {"tcp", "netbios-ssn", 139, "netbios-ssn"},
        {"udp", "19", 19, "chargen"},
        {"tcp", "70000", 4464, ""},
        {"tcp", "0", 0, ""},
        {"tcp", "no-such-service", 0, "no-such-service"},
        {"tcp", "-1", 0, "-1"},  // not a number, so a service that does not exist
    };
    // One server is reused, so each SetPort replaces everything the previous case set.
    for (const Case& c : cases) {
        server.SetProtocol(c.protocol);
        server.SetPort(c.port);
        // Whatever it resolves to, the port text is kept exactly as given.
        EXPECT_EQ(server.Port(), c.port);
        EXPECT_EQ(server.PortNumber(), c.number) << c.port;
        EXPECT_EQ(server.ServiceName(), c.service) << c.port;
    }
}

TEST(ServerProperties, ProtocolNumbersNameTheirProtocol) {
    TBasicServerSocket server;
    // A new server defaults to tcp.
    EXPECT_EQ(server.ProtocolName(), "tcp");
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {{"6", "TCP"}, {"17", "UDP"},  {"0", "IP"},    {"255", "RAW"},
                 {"99", ""},   {"udp", "udp"}, {"Tcp", "Tcp"}, {"-1", ""}};
    for (const Case& c : cases) {
        server.SetProtocol(c.text);
        EXPECT_EQ(server.Protocol(), c.text);
        EXPECT_EQ(server.ProtocolName(), c.name) << c.text;
    }
    server.SetProtocol("17");
    server.SetPort("19");  // services are found whatever the case of the protocol name
    // The protocol name here is upper-case "UDP", yet the service for 19 is still found.
    EXPECT_EQ(server.ServiceName(), "chargen");
}

TEST(ServerProperties, TextsAreCutAt255Characters) {
    TBasicServerSocket server;
    server.SetAddress(std::string(300, 'h'));
    // The address and the host name are both cut at 255 characters.
    EXPECT_EQ(server.Address().size(), 255u);
    EXPECT_EQ(server.HostName().size(), 255u);
    server.SetProtocol(std::string(300, 'p'));
    EXPECT_EQ(server.Protocol().size(), 255u);
    server.SetPort(std::string(300, 's'));
    EXPECT_EQ(server.Port().size(), 255u);
    // Cut to 255 characters, the text is still no service, so the number stays 0.
    EXPECT_EQ(server.PortNumber(), 0);  // the look-up refused the names: no exception
}

TEST(ServerProperties, WithoutASocketClassNothingCanBeCreated) {
    TBasicServerSocket server;
    EXPECT_EQ(server.SocketClass(), &TStreamSocket::Class());
    EXPECT_EQ(server.GetSocket()->SocketType(), SOCK_STREAM);
    // With no class set, CreateSocket has nothing to build from.
    server.SetSocketClass(nullptr);
    try {
        server.CreateSocket();
        ADD_FAILURE() << "created a socket without a class";
    } catch (const ESockError& e) {
        // This is the message listed for error 20026 in the error table.
        EXPECT_STREQ(e.what(), "No Socket Class Defined");
    }
}

}  // namespace
