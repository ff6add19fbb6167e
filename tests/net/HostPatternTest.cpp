// Host restrictions: the matching of numeric and name patterns, and admission by them (and by
// the reverse-DNS rule) with real peers on loopback.
#include "NetTestSupport.h"

#include "net/HostPattern.h"
#include "net/SockError.h"
#include "platform/ApplicationErrors.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(HostPattern, NumericEntriesCompareAddressPartsFromTheLeft) {
    // Any call fails the test, so a purely numeric entry must never ask for a host name; the empty
    // return only satisfies the signature.
    auto noLookUp = [](const std::string&) -> std::string {
        ADD_FAILURE() << "a numeric entry looked a name up";
        return "";
    };
    struct Case {
        std::vector<std::string> entries;
        const char* address;
        bool expected;
    } cases[] = {
        {{}, "10.1.2.3", false},
        {{"10.1.2.3"}, "10.1.2.3", true},
        {{"10.1.2.4"}, "10.1.2.3", false},
        {{"10.1"}, "10.1.2.3", true},
        {{"10.1"}, "10.10.0.1", false},
        {{"10.*.*.5"}, "10.9.9.5", true},
        {{"10.*.*.5"}, "10.9.9.6", false},
        {{"*"}, "192.168.0.1", true},
        {{"11", "10"}, "10.0.0.1", true},    // any entry may match
        {{"10.1.2.3.4"}, "10.1.2.3", true},  // the address is used up first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesHostPattern(c.entries, c.address, noLookUp), c.expected)
            << testing::PrintToString(c.entries) << " against " << c.address;
    }
}

// Each part of a name entry, "*" included, stands for one label from the left: "*.b.c" fails
// against "a.x.b.c" because "b" meets "x"; "10.*.host" is compared as a name because "host" is not
// numeric.
TEST(HostPattern, NameEntriesCompareTheHostNameFromTheLeft) {
    struct Case {
        const char* entry;
        const char* hostName;
        bool expected;
    } cases[] = {
        {"mail", "mail.example.com", true},
        {"mail", "smtp.example.com", false},
        {"*.b.c", "a.b.c", true},
        {"*.b.c", "a.x.b.c", false},
        {"*.example.com", "www.example.com", true},
        {"www.example.*", "www.example.org", true},
        {"Mail", "mail.example.com", false},  // exact and case-sensitive
        {"10.*.host", "10.1.host", true},     // not numeric throughout: a name pattern
    };
    for (const Case& c : cases) {
        int lookUps = 0;
        // The callback checks it receives the peer's address and counts calls; every case expects
        // exactly one.
        auto hostNameOf = [&](const std::string& address) {
            EXPECT_EQ(address, "10.1.2.3");
            ++lookUps;
            return std::string(c.hostName);
        };
        EXPECT_EQ(MatchesHostPattern({c.entry}, "10.1.2.3", hostNameOf), c.expected)
            << c.entry << " against " << c.hostName;
        EXPECT_EQ(lookUps, 1);
    }
}

TEST(HostPattern, TheHostNameIsLookedUpOnceAndOnlyWhenNeeded) {
    int lookUps = 0;
    auto hostNameOf = [&](const std::string&) {
        ++lookUps;
        return std::string("host.example.com");
    };
    // Three name entries and no match still cost one look-up, so the name is fetched once and
    // reused across entries.
    EXPECT_FALSE(MatchesHostPattern({"mail", "www", "ftp"}, "10.1.2.3", hostNameOf));
    EXPECT_EQ(lookUps, 1);
    lookUps = 0;
    // "10.1" matches numerically before the name entry is reached, so no look-up happens at all.
    EXPECT_TRUE(MatchesHostPattern({"10.1", "mail"}, "10.1.2.3", hostNameOf));
    EXPECT_EQ(lookUps, 0);
}

// The error thrown by the look-up callback leaves MatchesHostPattern uncaught.
TEST(HostPattern, AFailedLookUpOfANamePatternPropagates) {
    auto failing = [](const std::string&) -> std::string {
        throw ESockError("Error 11001 (Host not found) finding host for address");
    };
    EXPECT_THROW(MatchesHostPattern({"mail"}, "10.1.2.3", failing), ESockError);
}

// One loopback peer against a server with the given rules; "accept" or "reject".
std::string Admission(TBasicServerSocket& server) {
    EventLog log;
    RecordEvents(server, log);
    TcpPeer peer(PortOf(server));
    // The result of PumpUntil is ignored; a server that sends neither event yields "nothing",
    // which then fails the comparison.
    PumpUntil([&] { return log.Contains("accept") || log.Contains("reject"); });
    return log.Contains("accept") ? "accept" : log.Contains("reject") ? "reject" : "nothing";
}

TEST(HostRestriction, AdmitsAndRejectsLoopbackPeersByTheRules) {
    ScriptedResolverScope resolver;
    resolver->AddHost("127.0.0.1", "peer.test");
    struct Case {
        THostRestriction restriction;
        std::vector<std::string> entries;
        const char* expected;
    } cases[] = {
        {hrDeny, {}, "accept"},
        {hrAccept, {}, "reject"},
        {hrDeny, {"127.0.0.1"}, "reject"},
        {hrAccept, {"127.0.0.1"}, "accept"},
        {hrAccept, {"127.*"}, "accept"},
        {hrAccept, {"10"}, "reject"},
        {hrAccept, {"peer"}, "accept"},
        {hrDeny, {"*.test"}, "reject"},
        {hrDeny, {"other.test"}, "accept"},
    };
    for (const Case& c : cases) {
        // A new server for each case keeps one case's rules and events from reaching the next.
        auto server = TcpServer();
        server->SetRestriction(c.restriction);
        server->SetRestrictedHosts(c.entries);
        EXPECT_EQ(Admission(*server), c.expected)
            << (c.restriction == hrDeny ? "deny " : "accept ") << testing::PrintToString(c.entries);
    }
}

TEST(HostRestriction, ReverseDnsRuleRejectsPeersWithoutAName) {
    ScriptedResolverScope resolver;
    auto server = TcpServer();
    server->SetAllowOnlyIfReverseDNS(true);
    EXPECT_EQ(Admission(*server), "reject");
    resolver->AddHost("127.0.0.1", "peer.test");
    auto named = TcpServer();
    named->SetAllowOnlyIfReverseDNS(true);
    EXPECT_EQ(Admission(*named), "accept");
}

// A name pattern whose look-up fails raises out of the admission; the error is shown, and the
// connection stays listed without OnAccept or OnReject until its peer goes.
TEST(HostRestriction, AFailedNameLookUpDuringAdmissionIsShown) {
    ScriptedResolverScope resolver;
    std::vector<std::string> shown;
    // Errors are captured here instead of being displayed, and the display is reset at the end so
    // later tests are unaffected.
    platform::SetErrorDisplay([&](const std::string& text) { shown.push_back(text); });
    auto server = TcpServer();
    server->SetRestrictedHosts({"peer"});
    EventLog log;
    RecordEvents(*server, log);
    {
        TcpPeer peer(PortOf(*server));
        ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }));
        PumpFor(20ms);
        // The failed admission leaves the connection listed while its peer stays open.
        EXPECT_EQ(server->ConnectionCount(), 1);
    }
    // Leaving the block closes the peer, and only then is the connection removed.
    EXPECT_TRUE(PumpUntil([&] { return server->ConnectionCount() == 0; }));
    platform::SetErrorDisplay(nullptr);
    EXPECT_EQ(shown,
              std::vector<std::string>{"Error 11001 (Host not found) finding host for address"});
    EXPECT_FALSE(log.Contains("accept"));
    EXPECT_FALSE(log.Contains("reject"));
}

}  // namespace
