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
    TSockAddrIn address{};
    address.sin_family = AF_INET;
    auto* portBytes = reinterpret_cast<unsigned char*>(&address.sin_port);
    portBytes[0] = 0x04;
    portBytes[1] = 0x01;
    address.sin_addr.s_addr = htonl(0x0A010203);
    std::string text;
    std::uint16_t port = 0;
    AddressToText(address, text, port);
    EXPECT_EQ(text, "10.1.2.3");
    EXPECT_EQ(port, 1025);

    portBytes[0] = 0xFF;
    portBytes[1] = 0xFF;
    AddressToText(address, text, port);
    EXPECT_EQ(port, 65535);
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
    EXPECT_EQ(asyncsock::WinsockErrorFromLookup(0), 0);
    EXPECT_EQ(asyncsock::WinsockErrorFromLookup(EAI_NONAME), 11001);
    EXPECT_EQ(asyncsock::WinsockErrorFromLookup(EAI_AGAIN), 11002);
    EXPECT_EQ(asyncsock::WinsockErrorFromLookup(EAI_FAIL), 11003);
    EXPECT_EQ(asyncsock::WinsockErrorFromLookup(EAI_NODATA), 11004);
}

TEST(WinsockLifetime, TheFirstComponentStartsAndTheLastStops) {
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
    TBasicServerSocket again;
    EXPECT_TRUE(IsStarted());
}

TEST(WinsockLifetime, SocketsCannotBeCreatedBeforeStartUp) {
    ASSERT_FALSE(IsStarted());
    EXPECT_EQ(WinsockApi().socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WinsockApi().WSAGetLastError(), WSANOTINITIALISED);
    StopWinsock();
}

TEST(WinsockStartup, RefusesVersionsBelowOnePointOne) {
    tWinsockAPI api;
    TWsaData data;
    EXPECT_EQ(api.WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);
    EXPECT_FALSE(api.started);
    EXPECT_EQ(api.WSAStartup(0x0101, &data), 0);
    EXPECT_TRUE(api.started);
    EXPECT_EQ(api.WSACleanup(), 0);
    EXPECT_FALSE(api.started);
    EXPECT_EQ(api.WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(api.WSAGetLastError(), WSANOTINITIALISED);
}

}  // namespace
