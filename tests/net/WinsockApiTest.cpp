// The unit-level helpers of the binding, the translation of system errors, and the start and
// stop of WinSock with the life of the components.
#include "net/BasicServerSocket.h"
#include "net/PosixErrors.h"
#include "net/SockError.h"
#include "net/WinsockApi.h"

#include <netdb.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

using zembrik::IpAddress;

TEST(IsAddress, AcceptsDottedAddressesOnly) {
    struct Case {
        std::string text;
        bool expected;
    } cases[] = {
        {"10.0.0.1", true},
        {"127.0.0.1", true},
        {"0.0.0.0", true},
        {"10.1", true},  // inet_addr's short forms count, as they did
        {"host.example.com", false},
        {"255.255.255.255", false},  // indistinguishable from INADDR_NONE
        {"", false},
        {"10.0.0.256", false},
        {"10.0.0.1" + std::string(200, ' ') + "x", true},  // only the first 101 characters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAddress(c.text), c.expected) << "'" << c.text << "'";
    }
}

TEST(IsNumber, AcceptsWholeNumbersOtherThanMinusOne) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"139", true},  {"-5", true},         {"0", true},           {" 42", true},
        {"+7", true},   {"-1", false},        {"http", false},       {"", false},
        {"12x", false}, {"2147483647", true}, {"-2147483648", true}, {"2147483648", false},
        {"1.5", false}, {"-", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNumber(c.text), c.expected) << "'" << c.text << "'";
    }
}

TEST(AddressToText, GivesTheDottedAddressAndHostOrderPort) {
    TSockAddr socketAddress{};
    TSockAddrIn& address = socketAddress.v4;
    address.sin_family = AF_INET;
    auto* portBytes = reinterpret_cast<unsigned char*>(&address.sin_port);
    // The port bytes are written in network order: 0x04, 0x01 is 0x0401, which is 1025 in host
    // order.
    portBytes[0] = 0x04;
    portBytes[1] = 0x01;
    address.sin_addr.s_addr = htonl(0x0A010203);
    std::string text;
    std::uint16_t port = 0;
    AddressToText(socketAddress, text, port);
    EXPECT_EQ(text, "10.1.2.3");
    EXPECT_EQ(port, 1025);

    portBytes[0] = 0xFF;
    portBytes[1] = 0xFF;
    AddressToText(socketAddress, text, port);
    // 0xFF, 0xFF gives 65535, the top of the port range, with no sign problem.
    EXPECT_EQ(port, 65535);
}

TEST(AddressToText, GivesCanonicalIpv6TextAndMappedIpv4AsDotted) {
    struct Case {
        const char* given;
        const char* expected;
    } cases[] = {
        {"::1", "::1"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"fe80:0:0:0:0:0:0:abcd", "fe80::abcd"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::ffff:c000:0207", "192.0.2.7"},
    };
    for (const Case& c : cases) {
        TSockAddr address{};
        address.v6.sin6_family = AF_INET6;
        address.v6.sin6_port = htons(42001);
        ASSERT_EQ(inet_pton(AF_INET6, c.given, &address.v6.sin6_addr), 1) << c.given;
        std::string text;
        std::uint16_t port = 0;
        AddressToText(address, text, port);
        EXPECT_EQ(text, c.expected) << c.given;
        // The port is given back in host order, just as for IPv4.
        EXPECT_EQ(port, 42001) << c.given;
    }
}

TEST(IpAddressText, IsIpAddressTakesDottedAndIpv6TextOnly) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"10.1.2.3", true},         {"::1", true},
        {"2001:db8::1", true},      {"::ffff:10.1.2.3", true},
        {"255.255.255.255", false}, {"2001:db8::1::2", false},
        {"host.example", false},    {"", false},
        {"::1%lo", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsIpAddress(c.text), c.expected) << "'" << c.text << "'";
    }
}

TEST(WinsockErrors, SystemErrorsBecomeWinsockNumbers) {
    struct Case {
        int error;
        int expected;
    } cases[] = {
        {EADDRINUSE, 10048},   {EACCES, 10013},        {EPERM, 10013},
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054},    {EPIPE, 10054},
        {EAGAIN, 10035},       {EINPROGRESS, 10035},   {EMSGSIZE, 10040},
        {EINVAL, 10022},       {EADDRNOTAVAIL, 10049}, {EBADF, 10038},
        {ENOTCONN, 10057},     {EMFILE, 10024},        {EPROTO, 10053},
        {EDEADLK, 10000},  // no WinSock counterpart: never another error's text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asyncsock::WinsockErrorFromErrno(c.error), c.expected) << c.error;
    }
    // Look-up errors map to their own range, 11001 to 11004, and 0 stays 0.
    EXPECT_EQ(asyncsock::WinsockErrorFromLookup(0), 0);
    EXPECT_EQ(asyncsock::WinsockErrorFromLookup(EAI_NONAME), 11001);
    EXPECT_EQ(asyncsock::WinsockErrorFromLookup(EAI_AGAIN), 11002);
    EXPECT_EQ(asyncsock::WinsockErrorFromLookup(EAI_FAIL), 11003);
    EXPECT_EQ(asyncsock::WinsockErrorFromLookup(EAI_NODATA), 11004);
}

TEST(WinsockLifetime, TheFirstComponentStartsAndTheLastStops) {
    // The start state is shared by the whole process, so a component left alive by another test
    // would spoil the count.
    ASSERT_FALSE(IsStarted()) << "another test left a component alive";
    {
        TBasicServerSocket first;
        EXPECT_TRUE(IsStarted());
        EXPECT_EQ(WinsockApi().version, 0x0101);
        EXPECT_EQ(WinsockApi().maxUdpDg, 65507);
        { TBasicServerSocket second; }
        EXPECT_TRUE(IsStarted()) << "stopped while a component still lives";
    }
    EXPECT_FALSE(IsStarted());
    // The same process can start WinSock again after the last component has stopped it.
    TBasicServerSocket again;
    EXPECT_TRUE(IsStarted());
}

TEST(WinsockLifetime, SocketsCannotBeCreatedBeforeStartUp) {
    ASSERT_FALSE(IsStarted());
    // Without a live component the API is not started, so socket fails and sets WSANOTINITIALISED.
    EXPECT_EQ(WinsockApi().socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WinsockApi().WSAGetLastError(), WSANOTINITIALISED);
    StopWinsock();
}

TEST(WinsockStartup, RefusesVersionsBelowOnePointOne) {
    // A separate API object is used, so its start and stop do not touch the shared instance that
    // components use.
    tWinsockAPI api;
    TWsaData data;
    // 0x0001 is below 0x0101 and is refused, and the API is left unstarted.
    EXPECT_EQ(api.WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);
    EXPECT_FALSE(api.started);
    EXPECT_EQ(api.WSAStartup(0x0101, &data), 0);
    EXPECT_TRUE(api.started);
    EXPECT_EQ(api.WSACleanup(), 0);
    EXPECT_FALSE(api.started);
    // A second cleanup without a start fails with SOCKET_ERROR and leaves WSANOTINITIALISED as the
    // last error.
    EXPECT_EQ(api.WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), WSANOTINITIALISED);
}

}  // namespace
