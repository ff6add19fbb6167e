// Sender addresses as the history stores them: 16 bytes, an IPv4 address mapped into IPv6, so one
// column sorts and one range test serves both families; and the ranges a filter names ("10.0.0.5",
// "10.0.0.0/24", "2001:db8::/64") as the lowest and highest address they hold.
#pragma once

#include <QByteArray>

#include <optional>
#include <string_view>

// The stored form of an address text; empty when the text is no address.
QByteArray AddressBytes(std::string_view text);

struct AddressRange {
    QByteArray low;
    QByteArray high;
};

// An address or an address with a prefix length; nothing when the text is neither.
std::optional<AddressRange> ParseAddressRange(std::string_view text);

// The stored form back as text: IPv4 as a.b.c.d, IPv6 in its canonical text.
std::string AddressText(const QByteArray& bytes);

// The network of the address with prefix bits kept, in the address range's text form
// ("192.0.2.0/24"); empty when bytes is no stored address.
std::string NetworkText(const QByteArray& bytes, int ipv6PrefixBits, int ipv4PrefixBits);
