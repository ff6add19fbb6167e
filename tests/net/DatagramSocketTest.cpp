// The UDP server component and datagram socket objects: datagrams of every size around the
// receive buffer, their senders, the size limit for sending, and re-opening.
#include "NetTestSupport.h"

#include "net/DatagramSocket.h"
#include "net/SockError.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace std::chrono_literals;

namespace {

// If RecvFrom throws, bytes stays -1 and failure holds the exception text. The socket field
// records which socket the notification named.
struct Received {
    int bytes = -1;
    std::string failure;
    std::string sender;
    std::uint16_t senderPort = 0;
    TSocketBase* socket = nullptr;
};

// OnRead takes one datagram into a buffer of bufferSize bytes and records what it got.
void ReceiveInto(TBasicServerSocket& server, std::vector<Received>& received, int bufferSize) {
    // The handler captures received by reference, so the vector must outlive the server's events.
    // The cast only holds for a server listening with the datagram socket class.
    server.OnRead = [&received, bufferSize](TSockCtrl*, TSocketBase* socket) {
        Received r;
        r.socket = socket;
        std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
        TSockAddr from{};
        // fromLength goes in as the size of from.
        int fromLength = sizeof from;
        // Errors are caught here so that a too-long datagram is recorded as a failure rather than
        // thrown out of the event loop.
        try {
            r.bytes = static_cast<TDatagramSocket*>(socket)->RecvFrom(buffer.data(), bufferSize,
                                                                      fromLength, from);
            AddressToText(from, r.sender, r.senderPort);
        } catch (const ESockError& e) {
            r.failure = e.what();
        }
        received.push_back(r);
    };
}

TEST(DatagramServer, ReceivesEachSizeWholeOrReportsItTooLong) {
    auto server = UdpServer();
    std::vector<Received> received;
    ReceiveInto(*server, received, 1024);
    UdpPeer peer;
    struct Case {
        int size;
        bool fits;
    } cases[] = {{0, true}, {1, true}, {1023, true}, {1024, true}, {1025, false}, {65507, false}};
    for (const Case& c : cases) {
        received.clear();
        peer.SendTo(PortOf(*server), std::string(static_cast<std::size_t>(c.size), 'd'));
        ASSERT_TRUE(PumpUntil([&] { return !received.empty(); })) << c.size;
        // The short extra pump gives a second notification time to arrive, so the size check below
        // would catch it.
        PumpFor(10ms);
        ASSERT_EQ(received.size(), 1u) << "one notification per datagram, size " << c.size;
        const Received& r = received[0];
        EXPECT_EQ(r.socket, server->GetSocket()) << "OnRead names the own datagram socket";
        if (c.fits) {
            EXPECT_EQ(r.bytes, c.size);
            EXPECT_EQ(r.sender, "127.0.0.1");
            EXPECT_EQ(r.senderPort, peer.LocalPort());
        } else {
            EXPECT_EQ(r.failure, "Error 10040 (Message too long) recieving") << c.size;
        }
    }
}

TEST(DatagramServer, TheLargestDatagramFitsALargeEnoughBuffer) {
    auto server = UdpServer();
    std::vector<Received> received;
    ReceiveInto(*server, received, 65507);
    // 65507 bytes is the largest UDP payload over IPv4, and it arrives whole when the buffer is as
    // large.
    UdpPeer().SendTo(PortOf(*server), std::string(65507, 'x'));
    ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].bytes, 65507);
}

TEST(DatagramServer, StaysIdleWhileReceivingAndReopensAfterClose) {
    auto server = UdpServer();
    // With no connection to track, the datagram socket's state stays idle.
    EXPECT_EQ(server->GetSocket()->State(), ssIdle);
    std::string port = server->Port();
    server->Close();
    EXPECT_NE(server->GetSocket()->Handle(), INVALID_SOCKET) << "a fresh handle after Close";
    // The port text from before Close is reused, so the reopened server binds the same port.
    server->SetPort(port);
    server->Listen(TDatagramSocket::Class());
    std::vector<Received> received;
    ReceiveInto(*server, received, 1024);
    UdpPeer().SendTo(PortOf(*server), "again");
    EXPECT_TRUE(PumpUntil([&] { return !received.empty(); }));
}

TEST(DatagramServer, APortInUseIsReported) {
    auto first = UdpServer();
    TBasicServerSocket second;
    second.SetAddress("127.0.0.1");
    // The second server asks for the exact address and port the first already holds, so its bind
    // must fail.
    second.SetPort(first->Port());
    try {
        second.Listen(TDatagramSocket::Class());
        ADD_FAILURE() << "listened twice on one UDP port";
    } catch (const ESockError& e) {
        EXPECT_STREQ(e.what(), "Error 10048 (Address already in use) Binding Socket");
    }
}

TEST(DatagramSocket, SendingRespectsTheConnectionAndTheSizeLimit) {
    auto receiver = UdpServer();
    std::vector<Received> received;
    ReceiveInto(*receiver, received, 65507);
    TBasicServerSocket sender;
    // The sender gets the datagram socket class but never listens, so its socket is neither bound
    // nor connected.
    sender.SetSocketClass(&TDatagramSocket::Class());
    auto* socket = static_cast<TDatagramSocket*>(sender.GetSocket());

    try {
        socket->Send("x", 1);
        ADD_FAILURE() << "sent on an unconnected datagram socket";
    } catch (const ESockError& e) {
        EXPECT_STREQ(e.what(), "Socket not open");
    }

    // 65508 bytes is one above the limit, so the component refuses it before calling the system.
    std::string tooLong(65508, 'x');
    try {
        socket->SendTo("127.0.0.1", PortOf(*receiver), tooLong.data(), 65508);
        ADD_FAILURE() << "sent above the limit";
    } catch (const ESockError& e) {
        EXPECT_STREQ(e.what(), "Datagram exceeds Winsock's max UDP packet size");
    }

    EXPECT_EQ(socket->SendTo("127.0.0.1", PortOf(*receiver), "hello", 5), 5);
    ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].bytes, 5);
    // Only the 5-byte datagram came through, which shows the refused one was never sent.
    EXPECT_EQ(received.size(), 1u) << "nothing arrived from the refused datagram";

    // A limit of 0 means none: the system itself then refuses the datagram.
    std::uint16_t limit = WinsockApi().maxUdpDg;
    WinsockApi().maxUdpDg = 0;
    try {
        socket->SendTo("127.0.0.1", PortOf(*receiver), tooLong.data(), 65508);
        ADD_FAILURE() << "the system sent a datagram above 65507 bytes";
    } catch (const ESockError& e) {
        EXPECT_STREQ(e.what(), "Error 10040 (Message too long) sending");
    }
    // The limit is put back so later tests see the usual value.
    WinsockApi().maxUdpDg = limit;
}

TEST(DatagramSocket, AConnectedSocketSendsToItsPeer) {
    auto receiver = UdpServer();
    std::vector<Received> received;
    ReceiveInto(*receiver, received, 1024);
    TBasicServerSocket sender;
    sender.SetSocketClass(&TDatagramSocket::Class());
    TSocketBase* socket = sender.GetSocket();
    std::string address = "127.0.0.1";
    // Connecting a datagram socket fixes its peer, which lets the plain Send below work.
    socket->Connect("", PortOf(*receiver), "", address, 0);
    EXPECT_TRUE(socket->GetConnected());
    EXPECT_EQ(socket->Send("abc", 3), 3);
    ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].bytes, 3);
    try {
        socket->Connect("", PortOf(*receiver), "", address, 0);
        ADD_FAILURE() << "connected twice";
    } catch (const ESockError& e) {
        EXPECT_STREQ(e.what(), "Socket is already connected");
    }
}

TEST(DatagramSocket, TellsEachDatagramTheSystemDroppedOnce) {
    auto server = UdpServer();
    auto& receiver = static_cast<TDatagramSocket&>(*server->GetSocket());
    // SetReceiveBufferSize returns the size granted. 200 datagrams of 500 bytes make 100000 bytes,
    // far beyond a 4096-byte buffer, so the system must drop some.
    EXPECT_LT(receiver.SetReceiveBufferSize(4096), 65536);
    constexpr int sent = 200;
    UdpPeer peer;
    for (int i = 0; i < sent; ++i) {
        peer.SendTo(PortOf(*server), std::string(500, 'd'));
    }
    int received = 0;
    char buffer[1024];
    // Up to sent + 1 reads are made, so the loop always ends. Because from starts zeroed, a zero
    // family after RecvFrom shows that no datagram was read.
    for (int reads = 0; reads <= sent; ++reads) {
        TSockAddr from{};
        int fromLength = sizeof from;
        receiver.RecvFrom(buffer, sizeof buffer, fromLength, from);
        if (from.generic.sa_family == 0) {
            break;  // nothing left
        }
        ++received;
    }
    const std::uint32_t dropped = receiver.TakeDroppedDatagrams();
    EXPECT_GT(dropped, 0u) << "the small buffer was meant to overflow";
    // Every datagram sent was either read or counted as dropped. Taking the count resets it, so
    // the second take returns 0.
    EXPECT_EQ(received + static_cast<int>(dropped), sent);
    EXPECT_EQ(receiver.TakeDroppedDatagrams(), 0u);
}

TEST(DatagramSocket, GrowsItsReceiveBufferAsFarAsTheSystemAllows) {
    auto server = UdpServer();
    auto& receiver = static_cast<TDatagramSocket&>(*server->GetSocket());
    constexpr int asked = 1024 * 1024;
    const int granted = receiver.SetReceiveBufferSize(asked);
    int actual = 0;
    socklen_t length = sizeof actual;
    // The size the system really holds is read back to check the value SetReceiveBufferSize
    // returned.
    getsockopt(receiver.Handle(), SOL_SOCKET, SO_RCVBUF, &actual, &length);
    EXPECT_EQ(granted, actual);
    int systemLimit = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> systemLimit;
    // Linux grants twice what it allows; without privilege it allows up to rmem_max.
    EXPECT_GE(granted, std::min(2 * asked, 2 * systemLimit));
}

TEST(DatagramSocket, NeedsWinsockStarted) {
    // WinSock is not running between tests. The StopWinsock below only ensures it is still stopped
    // when the socket is constructed.
    ASSERT_FALSE(IsStarted());
    // Owner is the smallest TSockCtrl a socket can be built with, and it ignores every event.
    struct Owner : TSockCtrl {
        void SocketEvent(const TSockMessage&) override {}
    };
    Owner owner;
    StopWinsock();  // as if the program had ended
    try {
        TDatagramSocket socket(owner);
        ADD_FAILURE() << "created a datagram socket without WinSock";
    } catch (const ESockError& e) {
        EXPECT_STREQ(e.what(), "Successful WSASTARTUP not yet performed");
    }
}

}  // namespace
