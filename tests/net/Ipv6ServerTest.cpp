// The server component on both families: with ListenOnIpv6 it watches the same port on IPv6
// through the same events and connection list, shows IPv6 peers in their canonical text, keeps
// a port taken on one family open on the other, and looks IPv6 addresses up.
#include "NetTestSupport.h"
#include "support/FreePort.h"

#include "net/BasicServerSocket.h"
#include "net/DatagramSocket.h"
#include "net/Ipv6Probe.h"
#include "net/SockError.h"
#include "net/StreamSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A plain socket of the attacker's side, closed with the object.
class RawSocket {
  public:
    // If socket fails, fd is -1, and every call below then fails and returns false.
    RawSocket(int family, int type) : fd(socket(family, type | SOCK_CLOEXEC, 0)) {}
    ~RawSocket() { close(fd); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // Binds to the address text and port; an IPv6 socket takes IPv6 only.
    bool Bind(const std::string& address, std::uint16_t port) {
        const TSockAddr target = AddressOf(address, port);
        int on = 1;
        if (target.generic.sa_family == AF_INET6) {
            // With IPV6_V6ONLY set, an IPv6 socket bound to "::" leaves the same IPv4 port free.
            // The tests that take a port on one family only depend on this.
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        }
        return bind(fd, &target.generic, SockAddrLength(target)) == 0;
    }
    // The backlog of 5 is enough for the single connection each test makes.
    bool Listen() { return listen(fd, 5) == 0; }
    bool Connect(const std::string& address, std::uint16_t port) {
        const TSockAddr target = AddressOf(address, port);
        return connect(fd, &target.generic, SockAddrLength(target)) == 0;
    }
    bool SendTo(const std::string& address, std::uint16_t port, const std::string& bytes) {
        const TSockAddr target = AddressOf(address, port);
        // Success means the whole datagram went out in one sendto; a shorter count counts as
        // failure.
        return sendto(fd, bytes.data(), bytes.size(), 0, &target.generic, SockAddrLength(target)) ==
               static_cast<ssize_t>(bytes.size());
    }

  private:
    // The text is tried as IPv6 first and otherwise treated as IPv4. result is zeroed, so IPv4
    // text that does not parse leaves the address at 0.0.0.0.
    static TSockAddr AddressOf(const std::string& address, std::uint16_t port) {
        TSockAddr result{};
        if (inet_pton(AF_INET6, address.c_str(), &result.v6.sin6_addr) == 1) {
            result.v6.sin6_family = AF_INET6;
            result.v6.sin6_port = htons(port);
        } else {
            result.v4.sin_family = AF_INET;
            result.v4.sin_port = htons(port);
            inet_pton(AF_INET, address.c_str(), &result.v4.sin_addr);
        }
        return result;
    }

    int fd;
};

// Only the address text from SockAddr is returned; the port is dropped.
std::string PeerText(TSocketBase& socket) {
    std::string address;
    std::uint16_t port = 0;
    AddressToText(socket.SockAddr(), address, port);
    return address;
}

class Ipv6Server : public testing::Test {
  protected:
    void SetUp() override {
        // An empty string means IPv6 is usable; any other text is the reason to skip, reported
        // with the skip.
        const std::string unavailable = Ipv6Unavailability();
        if (!unavailable.empty()) {
            GTEST_SKIP() << "this machine has no IPv6: " << unavailable;
        }
        // A fixed free port is needed because the raw sockets connect to it or take it on either
        // family before Listen.
        port = ReserveFreePort();
        ASSERT_NE(port, 0);
        server.SetPort(std::to_string(port));
        server.SetQueueLength(SOMAXCONN);
        server.SetListenOnIpv6(true);
        // Each accepted connection is recorded as "address remote-address local-port", for example
        // "::1 ::1 40000". A test can replace this handler after SetUp.
        server.OnAccept = [this](TSockCtrl*, TSocketBase* socket) {
            accepted.push_back(PeerText(*socket) + " " + socket->RemoteAddress() + " " +
                               std::to_string(socket->LocalPort()));
        };
    }

    // Listens over UDP; OnRead records each datagram's sender and text.
    void ListenForDatagrams() {
        // The protocol is switched before Listen so the server opens datagram sockets.
        server.SetProtocol("udp");
        server.OnRead = [this](TSockCtrl*, TSocketBase* socket) {
            char buffer[64] = {};
            TSockAddr from{};
            // The zeroed 64-byte buffer and fromLength are filled by RecvFrom, and length bounds
            // the text that is kept.
            int fromLength = sizeof from;
            const int length = static_cast<TDatagramSocket*>(socket)->RecvFrom(
                buffer, sizeof buffer, fromLength, from);
            std::string address;
            std::uint16_t senderPort = 0;
            AddressToText(from, address, senderPort);
            // Entries look like "::1 six": the sender's address and the datagram text.
            received.push_back(address + " " + std::string(buffer, length));
        };
        server.Listen(TDatagramSocket::Class());
    }

    TBasicServerSocket server;
    std::uint16_t port = 0;
    std::vector<std::string> accepted;
    std::vector<std::string> received;
};

TEST_F(Ipv6Server, AcceptsBothFamiliesIntoOneListShowingEachAddressPlainly) {
    server.Listen(TStreamSocket::Class());
    // An empty Ipv6Failure together with a non-null Ipv6Socket shows that the IPv6 side opened.
    EXPECT_EQ(server.Ipv6Failure(), "");
    ASSERT_NE(server.Ipv6Socket(), nullptr);
    RawSocket ipv4(AF_INET, SOCK_STREAM);
    RawSocket ipv6(AF_INET6, SOCK_STREAM);
    ASSERT_TRUE(ipv4.Connect("127.0.0.1", port));
    ASSERT_TRUE(PumpUntil([&] { return accepted.size() == 1; }));
    ASSERT_TRUE(ipv6.Connect("::1", port));
    ASSERT_TRUE(PumpUntil([&] { return accepted.size() == 2; }));
    const std::string portText = std::to_string(port);
    EXPECT_EQ(accepted,
              (std::vector<std::string>{"127.0.0.1 127.0.0.1 " + portText, "::1 ::1 " + portText}));
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST_F(Ipv6Server, TheConnectionLimitCountsBothFamilies) {
    // With a limit of one, the IPv4 connection takes the only slot, so the later IPv6 connection
    // must be rejected.
    server.SetMaxConnections(1);
    int rejected = 0;
    server.OnReject = [&](TSockCtrl*, TSocketBase*) { ++rejected; };
    server.Listen(TStreamSocket::Class());
    RawSocket first(AF_INET, SOCK_STREAM);
    RawSocket second(AF_INET6, SOCK_STREAM);
    ASSERT_TRUE(first.Connect("127.0.0.1", port));
    ASSERT_TRUE(PumpUntil([&] { return accepted.size() == 1; }));
    ASSERT_TRUE(second.Connect("::1", port));
    EXPECT_TRUE(PumpUntil([&] { return rejected == 1; }));
    EXPECT_EQ(accepted.size(), 1u);
}

TEST_F(Ipv6Server, DatagramsOfBothFamiliesComeThroughTheSameReadEvent) {
    ListenForDatagrams();
    ASSERT_NE(server.Ipv6Socket(), nullptr);
    RawSocket ipv6(AF_INET6, SOCK_DGRAM);
    RawSocket ipv4(AF_INET, SOCK_DGRAM);
    // The IPv6 datagram is sent and awaited first, so the order of received is fixed.
    ASSERT_TRUE(ipv6.SendTo("::1", port, "six"));
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
    ASSERT_TRUE(ipv4.SendTo("127.0.0.1", port, "four"));
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<std::string>{"::1 six", "127.0.0.1 four"}));
}

TEST_F(Ipv6Server, APortTakenOnIpv6OnlyIsStillWatchedOnIpv4) {
    struct Case {
        int type;
        const TSocketClass& socketClass;
        const char* protocol;
    } cases[] = {{SOCK_STREAM, TStreamSocket::Class(), "tcp"},
                 {SOCK_DGRAM, TDatagramSocket::Class(), "udp"}};
    for (const Case& c : cases) {
        // taker is local to each iteration, so its port is released before the next protocol is
        // tried.
        RawSocket taker(AF_INET6, c.type);
        ASSERT_TRUE(taker.Bind("::", port)) << c.protocol;
        // Datagram sockets are not put into listening; the || skips Listen for them.
        ASSERT_TRUE(c.type == SOCK_DGRAM || taker.Listen());
        server.SetProtocol(c.protocol);
        // Listen must not raise here. The IPv4 side still binds, and the IPv6 error is only
        // recorded in Ipv6Failure with no IPv6 socket kept.
        EXPECT_EQ(FailureOf([&] { server.Listen(c.socketClass); }), noFailure) << c.protocol;
        EXPECT_EQ(server.Ipv6Failure(), "Error 10048 (Address already in use) Binding Socket")
            << c.protocol;
        EXPECT_EQ(server.Ipv6Socket(), nullptr) << c.protocol;
        EXPECT_EQ(server.GetSocket()->LocalPort(), port) << c.protocol;
        // Closing between cases lets the next protocol listen on the same port.
        server.Close();
    }
    // After the loop, a TCP port taken on IPv6 is checked again: an IPv4 client must still be
    // accepted.
    server.SetProtocol("tcp");
    RawSocket taker(AF_INET6, SOCK_STREAM);
    ASSERT_TRUE(taker.Bind("::", port));
    ASSERT_TRUE(taker.Listen());
    server.Listen(TStreamSocket::Class());
    RawSocket ipv4(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(ipv4.Connect("127.0.0.1", port));
    EXPECT_TRUE(PumpUntil([&] { return accepted.size() == 1; }));
}

TEST_F(Ipv6Server, APortTakenOnIpv4OnlyRaisesAsBeforeButIsWatchedOnIpv6) {
    RawSocket taker(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(taker.Bind("0.0.0.0", port));
    ASSERT_TRUE(taker.Listen());
    // The IPv4 bind failure still raises from Listen, yet the test then expects an open IPv6
    // socket that accepts.
    EXPECT_EQ(FailureOf([&] { server.Listen(TStreamSocket::Class()); }),
              "Error 10048 (Address already in use) Binding Socket");
    EXPECT_EQ(server.Ipv6Failure(), "");
    ASSERT_NE(server.Ipv6Socket(), nullptr);
    RawSocket ipv6(AF_INET6, SOCK_STREAM);
    ASSERT_TRUE(ipv6.Connect("::1", port));
    ASSERT_TRUE(PumpUntil([&] { return accepted.size() == 1; }));
    EXPECT_EQ(accepted[0], "::1 ::1 " + std::to_string(port));
}

TEST_F(Ipv6Server, CloseShutsBothFamiliesAndTheirConnections) {
    server.Listen(TStreamSocket::Class());
    RawSocket connection(AF_INET6, SOCK_STREAM);
    ASSERT_TRUE(connection.Connect("::1", port));
    ASSERT_TRUE(PumpUntil([&] { return accepted.size() == 1; }));
    server.Close();
    // The pump lets the closed connections' notices be handled before the count is checked.
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_EQ(server.GetSocket()->Handle(), INVALID_SOCKET);
    // The IPv6 socket object stays reachable after Close; only its handle is invalid.
    EXPECT_EQ(server.Ipv6Socket()->Handle(), INVALID_SOCKET);
    RawSocket refusedIpv6(AF_INET6, SOCK_STREAM);
    // Connections must be refused on both families once the server is closed.
    EXPECT_FALSE(refusedIpv6.Connect("::1", port));
    RawSocket refusedIpv4(AF_INET, SOCK_STREAM);
    EXPECT_FALSE(refusedIpv4.Connect("127.0.0.1", port));
}

TEST_F(Ipv6Server, WithoutTheRequestOnlyIpv4IsWatched) {
    // This overrides the SetListenOnIpv6(true) made in SetUp.
    server.SetListenOnIpv6(false);
    server.Listen(TStreamSocket::Class());
    EXPECT_EQ(server.Ipv6Socket(), nullptr);
    EXPECT_EQ(server.Ipv6Failure(), "");
    RawSocket ipv6(AF_INET6, SOCK_STREAM);
    EXPECT_FALSE(ipv6.Connect("::1", port));
}

TEST_F(Ipv6Server, ReverseLookupsTakeIpv6Addresses) {
    // The scope installs a scripted resolver for this test and uninstalls it when it ends.
    ScriptedResolverScope resolver;
    resolver->AddHost("::1", "six.example");
    resolver->AddHost("2001:db8::5", "far.example");
    EXPECT_EQ(server.LookupHostName("::1"), "six.example");
    // Uppercase text with a zero group written out must match the entry written as "2001:db8::5".
    EXPECT_EQ(server.LookupHostName("2001:DB8:0::5"), "far.example");
    EXPECT_EQ(FailureOf([&] { server.LookupHostName("2001:db8::6"); }),
              "Error 11001 (Host not found) finding host for address");
    // "::" is refused without a look-up, and the message names 0.0.0.0.
    EXPECT_EQ(FailureOf([&] { server.LookupHostName("::"); }),
              "Can't do reverse lookup on address 0.0.0.0");

    std::string remoteHost;
    // This replaces SetUp's handler. RemoteHost of the accepted IPv6 socket must come from the
    // scripted resolver.
    server.OnAccept = [&](TSockCtrl*, TSocketBase* socket) { remoteHost = socket->RemoteHost(); };
    server.Listen(TStreamSocket::Class());
    RawSocket ipv6(AF_INET6, SOCK_STREAM);
    ASSERT_TRUE(ipv6.Connect("::1", port));
    EXPECT_TRUE(PumpUntil([&] { return !remoteHost.empty(); }));
    EXPECT_EQ(remoteHost, "six.example");
}

}  // namespace
