// A range of addresses in CIDR form ("10.0.0.0/8", "2001:db8::/32"), or a single address as the
// range of one. The ignore rules, the history's filter and the history window all read ranges
// through this one value, so a text means the same everywhere. IPv4-mapped networks are read as
// the IPv4 network they cover ("::ffff:10.0.0.0/104" is 10.0.0.0/8), as IPv4-mapped addresses
// are held as IPv4; an IPv4 address is therefore never inside an IPv6 range.
#pragma once

#include "address/IpAddress.h"

#include <optional>
#include <string>
#include <string_view>

namespace zembrik {

class AddressRange {
  public:
    // An address with a prefix length ("10.1.2.0/23") or an address alone; nothing for any
    // other text, spaces included, and for a prefix longer than the address.
    static std::optional<AddressRange> Parse(std::string_view text);
    // The network of the first prefixLength bits of address (cut to the address's size).
    static AddressRange Around(const IpAddress& address, int prefixLength);

    // Whether address is of the range's family and has its prefix.
    bool Contains(const IpAddress& address) const;
    // The lowest address in the range, and how many of its leading bits every address shares.
    const IpAddress& Network() const { return network; }
    int PrefixLength() const { return prefixLength; }
    // The network and its prefix length: "10.0.0.0/8", "2001:db8::/32".
    std::string Text() const;

    bool operator==(const AddressRange&) const = default;

  private:
    AddressRange(const IpAddress& network, int prefixLength);

    IpAddress network;  // host bits cleared
    int prefixLength = 0;
};

}  // namespace zembrik
