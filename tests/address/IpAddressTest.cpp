// The address value type: which texts it reads, the family it keeps (IPv4-mapped IPv6 as IPv4),
// its canonical text, and the unspecified addresses that cannot be looked up.
#include "address/IpAddress.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace {

using zembrik::IpAddress;
using namespace std::string_view_literals;

TEST(IpAddress, ReadsDottedAndIpv6TextAndPrintsItCanonically) {
    // Each case gives the text, the family Parse must report (AF_UNSPEC meaning no value), the
    // canonical text and whether it is the wildcard address; the cases with an embedded NUL check
    // that the whole view is read, not just up to the NUL.
    struct Case {
        std::string_view text;
        int family;  // AF_UNSPEC: not an address
        const char* canonical;
        bool unspecified;
    } cases[] = {
        {"192.0.2.1", AF_INET, "192.0.2.1", false},
        {"0.0.0.0", AF_INET, "0.0.0.0", true},
        {"::", AF_INET6, "::", true},
        {"::1", AF_INET6, "::1", false},
        {"2001:DB8:0000:0:0:0:0:0001", AF_INET6, "2001:db8::1", false},
        {"2001:db8:0:0:1:0:0:1", AF_INET6, "2001:db8::1:0:0:1", false},
        {"::ffff:192.0.2.1", AF_INET, "192.0.2.1", false},
        {"::ffff:0.0.0.0", AF_INET, "0.0.0.0", true},
        {"::192.0.2.1", AF_INET6, "::192.0.2.1", false},  // compatible, not mapped
        {"192.0.2", AF_UNSPEC, "", false},
        {"fe80::1%lo", AF_UNSPEC, "", false},
        {"[::1]", AF_UNSPEC, "", false},
        {"", AF_UNSPEC, "", false},
        {"10.0.0.1\0evil"sv, AF_UNSPEC, "", false},
        {"::1\0"sv, AF_UNSPEC, "", false},
    };
    for (const Case& c : cases) {
        const std::optional<IpAddress> address = IpAddress::Parse(c.text);
        // A text that is not an address must give no value, and then its other fields are not
        // checked.
        ASSERT_EQ(address.has_value(), c.family != AF_UNSPEC) << c.text;
        if (!address) {
            continue;
        }
        EXPECT_EQ(address->Family(), c.family) << c.text;
        EXPECT_EQ(address->Text(), c.canonical) << c.text;
        EXPECT_EQ(address->IsUnspecified(), c.unspecified) << c.text;
    }
}

TEST(IpAddress, AMappedSocketAddressEqualsItsIpv4Address) {
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:10.1.2.3", &mapped.sin6_addr), 1);
    // The IPv4-mapped socket address must come out as an IPv4 address, equal to one built from the
    // same dotted text and giving the same 32-bit value.
    const IpAddress fromSocket = IpAddress::FromSockAddr(reinterpret_cast<const sockaddr&>(mapped));
    EXPECT_EQ(fromSocket, IpAddress::FromIpv4(inet_addr("10.1.2.3")));
    EXPECT_EQ(fromSocket.Ipv4(), inet_addr("10.1.2.3"));
}

TEST(IpAddress, NoAddressHasNoTextAndIsNotUnspecified) {
    sockaddr other{};
    other.sa_family = AF_UNIX;
    // A socket address of a non-IP family such as AF_UNIX gives the default address, with no
    // family.
    const IpAddress none = IpAddress::FromSockAddr(other);
    EXPECT_EQ(none.Family(), AF_UNSPEC);
    EXPECT_EQ(none.Text(), "");
    EXPECT_FALSE(none.IsUnspecified()) << "no address is not the wildcard address";
    EXPECT_EQ(none, IpAddress());
}

}  // namespace
