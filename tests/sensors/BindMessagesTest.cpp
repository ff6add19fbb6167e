// The bind requests and answers between Zembrik and its capture helper: what is encoded comes
// back the same, and the helper refuses every request but a well-formed one for a real port.
#include "sensors/BindMessages.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

using namespace capturewire;

namespace {

// IPv4 is tried first, and the text is read as IPv6 only when that fails. The Encode result is
// dereferenced, so callers must pass a nonzero port.
Bytes TcpRequestFor(const char* text, std::uint16_t port) {
    sockaddr_in6 v6{};
    sockaddr_in v4{};
    if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        return *Encode(BindProtocol::Tcp, reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    }
    // Text that does not parse as IPv6 either fails the test, but a request is still built from
    // the zeroed address.
    EXPECT_EQ(inet_pton(AF_INET6, text, &v6.sin6_addr), 1);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return *Encode(BindProtocol::Tcp, reinterpret_cast<sockaddr*>(&v6), sizeof v6);
}

TEST(BindMessages, RequestsComeBackAsEncoded) {
    // inet_ntop writes addresses in canonical form, so the inputs are written that way to make the
    // comparison with the text exact.
    for (const char* text : {"0.0.0.0", "127.0.0.1", "::", "::1", "fe80::1"}) {
        SCOPED_TRACE(text);
        const Bytes message = TcpRequestFor(text, 139);
        // The message's first byte alone identifies it as a bind request.
        EXPECT_TRUE(IsBindRequest(message[0]));
        const std::optional<BindRequest> decoded = DecodeBindRequest(message);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->protocol, BindProtocol::Tcp);
        char back[INET6_ADDRSTRLEN] = {};
        std::uint16_t port = 0;
        if (decoded->address.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&decoded->address);
            inet_ntop(AF_INET, &v4->sin_addr, back, sizeof back);
            port = ntohs(v4->sin_port);
            // AddressLength reports the size of the struct that matches the decoded family.
            EXPECT_EQ(AddressLength(*decoded), sizeof(sockaddr_in));
        } else {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&decoded->address);
            inet_ntop(AF_INET6, &v6->sin6_addr, back, sizeof back);
            port = ntohs(v6->sin6_port);
            EXPECT_EQ(AddressLength(*decoded), sizeof(sockaddr_in6));
        }
        EXPECT_STREQ(back, text);
        EXPECT_EQ(port, 139);
    }
}

TEST(BindMessages, NothingToAskForPortZeroOrAnotherFamily) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    // Encoding is refused, with an empty result, for port 0, for a family other than IPv4 or IPv6,
    // and for a length one byte short of the struct.
    EXPECT_FALSE(Encode(BindProtocol::Udp, reinterpret_cast<sockaddr*>(&v4), sizeof v4));
    sockaddr unix{};
    unix.sa_family = AF_UNIX;
    EXPECT_FALSE(Encode(BindProtocol::Udp, &unix, sizeof unix));
    v4.sin_port = htons(53);
    EXPECT_FALSE(Encode(BindProtocol::Udp, reinterpret_cast<sockaddr*>(&v4), sizeof v4 - 1));
}

TEST(BindMessages, MalformedRequestsAreRefusedWhole) {
    const Bytes good = TcpRequestFor("127.0.0.1", 53);
    ASSERT_TRUE(DecodeBindRequest(good));
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    const Damage damages[] = {
        {"another type", 0, 'P'}, {"no such protocol", 1, 3},          {"protocol zero", 1, 0},
        {"no such family", 2, 5}, {"bytes beyond IPv4's four", 10, 1}, {"port zero", 19, 0},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        Bytes damaged = good;
        damaged[damage.at] = damage.value;
        // In the port-zero case, the next byte is cleared as well, so that the whole port reads
        // zero.
        if (damage.at == 19) {
            damaged[20] = 0;
        }
        EXPECT_FALSE(DecodeBindRequest(damaged));
    }
    Bytes longer = good;
    longer.push_back(0);
    // A message one byte too long, one byte too short, or empty is also refused.
    EXPECT_FALSE(DecodeBindRequest(longer));
    EXPECT_FALSE(DecodeBindRequest(Bytes(good.begin(), good.end() - 1)));
    EXPECT_FALSE(DecodeBindRequest({}));
}

TEST(BindMessages, AnswersCarryTheErrorAndNothingElse) {
    for (const int error : {0, EACCES, EADDRINUSE}) {
        // An answer goes through Encode and decode unchanged, both for success and for the two
        // errno values tried here.
        EXPECT_EQ(DecodeBindAnswer(Encode(BindAnswer{error})), BindAnswer{error});
    }
    EXPECT_FALSE(DecodeBindAnswer(Bytes{'A', 0x10, 0x00}));  // beyond any errno
    // A message that is too short, or that starts with a type byte other than the one the answers
    // use, is refused.
    EXPECT_FALSE(DecodeBindAnswer(Bytes{'A', 0}));
    EXPECT_FALSE(DecodeBindAnswer(Bytes{'S', 0, 0}));
}

}  // namespace
