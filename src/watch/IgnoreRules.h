// The user's ignore list as rules the judge applies to a sender. An entry is one of:
//  - an address range in CIDR form ("192.168.0.0/16", "2001:db8::/32"), when it parses as one;
//  - a single address ("10.1.2.3", "2001:db8::1"), matched by value, so any spelling of an IPv6
//    address finds it;
//  - a text fragment, matched as a substring of the sender's address text as ever. A fragment that
//    looks like an address (digits, dots, colons) is matched against the address only. Any other
//    fragment is also matched against the sender's name, but only against a name that was
//    confirmed (it resolves back to the sender's address): whoever controls a reverse zone can
//    give his address any name, and must not name his way onto the ignore list. A fragment with a
//    dot is a domain and matches at a label boundary at the end of the name ("example.org"
//    matches "host.example.org", not "example.org.attacker.example"); a word matches anywhere in
//    the name.
// IPv4-mapped IPv6 senders are held as IPv4 addresses, so they match IPv4 ranges.
#pragma once

#include "address/AddressRange.h"
#include "address/IpAddress.h"
#include "watch/SlotTable.h"

#include <string>
#include <string_view>
#include <vector>

class IgnoreRules {
  public:
    // Takes the entries from the first up to the first empty one, each cut to the length a
    // stored entry can have.
    explicit IgnoreRules(const IgnoreList& entries);

    // confirmedName is the sender's name as looked up, when it resolved back to the sender's
    // address; empty otherwise.
    bool Ignores(const zembrik::IpAddress& sender, std::string_view confirmedName) const;

    // True for an entry the rules read as an address range rather than as a fragment.
    static bool IsRange(std::string_view entry);

  private:
    static bool MatchesName(std::string_view name, std::string_view fragment);

    // The ranges and the single addresses (each its own range of one).
    std::vector<zembrik::AddressRange> ranges;
    std::vector<std::string> addressFragments;
    std::vector<std::string> nameFragments;
};
