// Reverse look-ups scripted by a hosts-style file named in ZEMBRIK_HOSTS, the way the
// end-to-end tests script attackers' names.
#include "net/HostsFileResolver.h"
#include "net/Resolver.h"
#include "net/SockError.h"
#include "support/TempDir.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace {

using zembrik::IpAddress;

// Text that IpAddress::Parse rejects becomes a default IpAddress. The name comes back as the
// result and the resolver's error through the reference.
std::string NameOf(Resolver& resolver, const char* address, int& error) {
    std::string name;
    error = resolver.HostNameOf(IpAddress::Parse(address).value_or(IpAddress()), name);
    return name;
}

TEST(HostsFileResolver, AnswersFromTheFileOnly) {
    TempDir dir;
    // The file mixes usable lines with a comment, a blank line, a "-" name, a missing name, an
    // unparsable address and a third field. The cases below expect only the usable lines to
    // answer, and the third field is the delay that a later test checks.
    WriteFile(dir.File("hosts"),
              "# scripted attackers\n"
              "10.1.2.3 dialup-5\n"
              "\n"
              "10.1.2.4 -\n"
              "not-an-address name\n"
              "10.1.2.5\n"
              "10.1.2.6 slow.example 30\n"
              "::1 ip6-loopback.example\n"
              "2001:DB8:0:0::7 v6-peer.example\n"
              "::ffff:10.1.2.8 mapped.example\n");
    // The second argument is the resolver this one wraps; with nullptr, nothing but the file can
    // answer.
    HostsFileResolver resolver(dir.File("hosts"), nullptr);
    struct Case {
        const char* address;
        const char* name;
        int error;
    } cases[] = {
        {"10.1.2.3", "dialup-5", 0},
        {"10.1.2.4", "", WSAHOST_NOT_FOUND},
        {"10.1.2.5", "", WSAHOST_NOT_FOUND},
        {"10.9.9.9", "", WSAHOST_NOT_FOUND},
        {"10.1.2.6", "slow.example", 0},
        // IPv6 entries match the address, however either side spells it.
        {"::1", "ip6-loopback.example", 0},
        {"2001:db8::7", "v6-peer.example", 0},
        {"2001:db8::8", "", WSAHOST_NOT_FOUND},
        {"::ffff:10.1.2.3", "dialup-5", 0},
        {"10.1.2.8", "mapped.example", 0},
    };
    for (const Case& c : cases) {
        // error starts at -1, so a call that never sets it cannot pass for success or for
        // not-found.
        int error = -1;
        EXPECT_EQ(NameOf(resolver, c.address, error), c.name) << c.address;
        EXPECT_EQ(error, c.error) << c.address;
    }
}

// A name leads back to every address the file gives it, and a name the file does not give has
// no address at all: the resolver it wraps (none here) is never asked.
TEST(HostsFileResolver, ConfirmsANameOnlyForTheAddressesTheFileGivesIt) {
    TempDir dir;
    WriteFile(dir.File("hosts"),
              "10.1.2.3 shared.example\n"
              "2001:db8::3 shared.example\n"
              "10.1.2.4 own.example\n"
              "10.1.2.5 -\n");
    HostsFileResolver resolver(dir.File("hosts"), nullptr);
    std::vector<IpAddress> addresses;
    // Both addresses come back, in the order the file lists them.
    ASSERT_EQ(resolver.AddressesOf("shared.example", addresses), 0);
    EXPECT_EQ(addresses, (std::vector<IpAddress>{*IpAddress::Parse("10.1.2.3"),
                                                 *IpAddress::Parse("2001:db8::3")}));
    addresses.clear();
    EXPECT_EQ(resolver.AddressesOf("elsewhere.example", addresses), WSAHOST_NOT_FOUND);
    EXPECT_TRUE(addresses.empty());
    struct Case {
        const char* address;
        const char* name;
        bool confirmed;
        int error;
    } cases[] = {
        {"10.1.2.3", "shared.example", true, 0},
        {"2001:db8::3", "shared.example", true, 0},
        {"10.1.2.4", "own.example", true, 0},
        {"10.1.2.5", "", false, WSAHOST_NOT_FOUND},
    };
    for (const Case& c : cases) {
        std::string name;
        // confirmed starts as the opposite of the expected value, so the test only passes if the
        // call sets it.
        bool confirmed = !c.confirmed;
        EXPECT_EQ(ConfirmedHostNameOf(resolver, *IpAddress::Parse(c.address), name, confirmed),
                  c.error)
            << c.address;
        EXPECT_EQ(name, c.name) << c.address;
        EXPECT_EQ(confirmed, c.confirmed) << c.address;
    }
}

TEST(HostsFileResolver, WaitsTheGivenDelayAndRereadsTheFile) {
    TempDir dir;
    // The third field, 50, is expected to hold back the answer for at least 50 ms.
    WriteFile(dir.File("hosts"), "10.1.2.3 first 50\n");
    HostsFileResolver resolver(dir.File("hosts"), nullptr);
    int error = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NameOf(resolver, "10.1.2.3", error), "first");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // The file is rewritten without a delay, and the next look-up must see "second", so answers
    // are not kept from the first read.
    WriteFile(dir.File("hosts"), "10.1.2.3 second\n");
    EXPECT_EQ(NameOf(resolver, "10.1.2.3", error), "second");
}

TEST(HostsFileResolver, AMissingFileKnowsNoNames) {
    // A file that cannot be opened is expected to give not-found, not an exception.
    HostsFileResolver resolver("/nonexistent/hosts", nullptr);
    int error = -1;
    EXPECT_EQ(NameOf(resolver, "10.1.2.3", error), "");
    EXPECT_EQ(error, WSAHOST_NOT_FOUND);
}

TEST(HostsFileResolver, TheEnvironmentVariableInstallsIt) {
    TempDir dir;
    WriteFile(dir.File("hosts"), "10.1.2.3 from-the-file\n");
    // ScopedEnv sets the variable for this test only. SetResolver(nullptr) drops any installed
    // resolver, so CurrentResolver is expected to build one from the variable.
    ScopedEnv hosts("ZEMBRIK_HOSTS", dir.File("hosts"));
    SetResolver(nullptr);
    int error = -1;
    EXPECT_EQ(NameOf(*CurrentResolver(), "10.1.2.3", error), "from-the-file");
    std::uint16_t port = 0;
    // Port look-ups stay with the system services database, where http over tcp is 80.
    EXPECT_EQ(CurrentResolver()->PortOf("http", "tcp", port), 0) << "services stay the system's";
    EXPECT_EQ(port, 80);
    // Cleared again so the resolver built from the file is not left installed for later tests.
    SetResolver(nullptr);
}

}  // namespace
