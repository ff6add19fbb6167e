// The ignore rules: address ranges, single addresses, address fragments matched against the
// address only, and name fragments matched only against a confirmed name, domains at a label
// boundary.
#include "watch/IgnoreRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zembrik::IpAddress;

IgnoreList ListOf(const std::vector<std::string>& entries) {
    IgnoreList list;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        list[i] = entries[i];
    }
    return list;
}

IpAddress Address(const std::string& text) {
    const std::optional<IpAddress> address = IpAddress::Parse(text);
    EXPECT_TRUE(address.has_value()) << text;
    return address.value_or(IpAddress());
}

struct Case {
    std::string entry;
    std::string sender;
    std::string confirmedName;  // empty: no name, or one that did not resolve back
    bool ignored;
};

void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const IgnoreRules rules(ListOf({c.entry}));
        EXPECT_EQ(rules.Ignores(Address(c.sender), c.confirmedName), c.ignored)
            << "entry \"" << c.entry << "\", sender " << c.sender << " named \"" << c.confirmedName
            << "\"";
    }
}

TEST(IgnoreRules, AddressRangesInCidrFormForBothFamilies) {
    ExpectCases({
        {"192.168.0.0/16", "192.168.7.9", "", true},
        {"192.168.0.0/16", "192.169.0.1", "", false},
        {"10.0.0.0/8", "10.255.255.255", "", true},
        {"10.0.0.0/8", "11.0.0.0", "", false},
        {"172.16.0.0/12", "172.31.0.1", "", true},
        {"172.16.0.0/12", "172.32.0.1", "", false},
        {"0.0.0.0/0", "203.0.113.5", "", true},
        {"0.0.0.0/0", "2001:db8::1", "", false},
        {"203.0.113.5/32", "203.0.113.5", "", true},
        {"203.0.113.5/32", "203.0.113.4", "", false},
        {"2001:db8::/32", "2001:db8:ffff::1", "", true},
        {"2001:db8::/32", "2001:db9::1", "", false},
        {"2001:db8::/32", "32.1.13.184", "", false},
        {"fe80::/10", "febf::1", "", true},
        {"fe80::/10", "fec0::1", "", false},
        // The sender's own socket gives IPv4 over an IPv6 listener as a mapped address.
        {"127.0.0.0/8", "::ffff:127.0.0.9", "", true},
        {"::ffff:10.0.0.0/104", "10.9.9.9", "", true},
        {"::ffff:10.0.0.0/104", "11.0.0.1", "", false},
    });
}

TEST(IgnoreRules, AnEntryIsARangeOnlyWhenItParsesAsOne) {
    for (const std::string entry : {"192.168.0.0/16", "2001:db8::/32", "1.2.3.4/0", "::/0"}) {
        EXPECT_TRUE(IgnoreRules::IsRange(entry)) << entry;
    }
    for (const std::string entry : {"192.168.0.0/33", "2001:db8::/129", "10.0.0.0/", "10.0.0.0/8x",
                                    "10.0.0/8", "host/8", "10.0.0.0", "/8", "10.0.0.0/-1"}) {
        EXPECT_FALSE(IgnoreRules::IsRange(entry)) << entry;
    }
    // What is no range stays a fragment: the text still matches as the design's substring.
    ExpectCases({{"10.0.0.0/33", "10.0.0.1", "", false}, {"/8", "10.0.0.1", "", false}});
}

TEST(IgnoreRules, SingleAddressesMatchByValueAndAsFragments) {
    ExpectCases({
        {"2001:DB8:0::1", "2001:db8::1", "", true},
        {"2001:db8::1", "2001:db8::2", "", false},
        {"::ffff:10.1.2.3", "10.1.2.3", "", true},
        // As a fragment an address also finds the longer addresses that contain it, as ever.
        {"10.0.0.1", "10.0.0.1", "", true},
        {"10.0.0.1", "10.0.0.100", "", true},
        {"10.0.0.1", "110.0.0.1", "", true},
        {"10.0.0.1", "10.0.0.2", "", false},
    });
}

TEST(IgnoreRules, AnAttackerCannotNameHisWayOntoTheList) {
    ExpectCases({
        // Reverse names the attacker chose, even ones his forward zone confirms.
        {"192.168.1.10", "198.51.100.7", "192.168.1.10.attacker.example", false},
        {"backup.example.org", "198.51.100.7", "backup.example.org.attacker.example", false},
        {"example.org", "198.51.100.7", "notexample.org", false},
        // An unconfirmed name is no name.
        {"backup.example.org", "198.51.100.7", "", false},
        {"dialup", "198.51.100.7", "", false},
    });
}

TEST(IgnoreRules, OrdinaryFragmentsStillWork) {
    ExpectCases({
        {"aol.com", "198.51.100.7", "dialup-5.aol.com", true},
        {"aol.com", "198.51.100.7", "aol.com", true},
        {".aol.com", "198.51.100.7", "dialup-5.aol.com", true},
        {"backup.example.org", "198.51.100.7", "backup.example.org", true},
        {"10.1.2.", "10.1.2.77", "", true},
        {"10.1.2.", "10.1.3.77", "", false},
        {"2001:db8:", "2001:db8::5", "", true},
        // A word is found anywhere in a confirmed name, with its case as typed.
        {"Dialup", "198.51.100.7", "pool.Dialup.example", true},
        {"Dialup", "198.51.100.7", "pool.dialup.example", false},
        // A word also finds an IPv6 address that spells it.
        {"beef", "2001:db8::beef", "", true},
    });
}

TEST(IgnoreRules, AddressLikeFragmentsNeverMatchAName) {
    ExpectCases({
        {"10.1.2.", "198.51.100.7", "host.10.1.2.example", false},
        {"192.168", "198.51.100.7", "192.168.attacker.example", false},
        {"dead:beef", "198.51.100.7", "dead:beef", false},
    });
}

TEST(IgnoreRules, EntriesAreReadUpToTheFirstEmptyOneAndCutToTheStoredLength) {
    IgnoreList list = ListOf({"10.0.0.1", "Dialup"});
    list[3] = "after.the.gap";
    const IpAddress sender = Address("198.51.100.7");
    EXPECT_TRUE(IgnoreRules(list).Ignores(Address("10.0.0.1"), ""));
    EXPECT_TRUE(IgnoreRules(list).Ignores(sender, "pool.Dialup.example"));
    EXPECT_FALSE(IgnoreRules(list).Ignores(sender, "after.the.gap"));
    list[2] = "gap";
    EXPECT_TRUE(IgnoreRules(list).Ignores(sender, "after.the.gap"));
    list[2] = std::string(255, 'x') + "tail";
    EXPECT_TRUE(IgnoreRules(list).Ignores(sender, std::string(255, 'x')))
        << "a fragment is cut to its first 255 characters";
}

TEST(IgnoreRules, NoAddressAndNoNameIsNeverIgnored) {
    const IgnoreRules rules(ListOf({"0.0.0.0/0", "::/0", "x"}));
    EXPECT_FALSE(rules.Ignores(IpAddress(), ""));
}

}  // namespace
