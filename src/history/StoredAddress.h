// Sender addresses as the history stores them: 16 bytes, an IPv4 address mapped into IPv6, so
// one column sorts and one BETWEEN serves both families.
#pragma once

#include "address/AddressRange.h"
#include "address/IpAddress.h"

#include <QByteArray>

#include <string_view>

QByteArray StoredAddress(const zembrik::IpAddress& address);
// The stored form of an address text; empty when the text is no address.
QByteArray StoredAddress(std::string_view text);

// The stored forms of a range's lowest and highest addresses.
struct StoredRange {
    QByteArray low;
    QByteArray high;
};
StoredRange StoredRangeOf(const zembrik::AddressRange& range);
