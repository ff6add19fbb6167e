/*
 * Converts addresses and ranges to a fixed 16-byte form, so both families share one byte layout.
 * IPv4 addresses get a 12-byte prefix, while other addresses are copied as they are.
 */
#include "history/StoredAddress.h"

#include <algorithm>
#include <array>

namespace {

constexpr int storedSize = 16;
constexpr std::array<std::uint8_t, 12> mappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

QByteArray StoredAddress(const zembrik::IpAddress& address) {
    QByteArray bytes;
    // The 12-byte prefix in front of the 4 address bytes gives the 16 bytes of the stored form.
    if (address.Family() == AF_INET) {
        bytes.append(reinterpret_cast<const char*>(mappedPrefix.data()), mappedPrefix.size());
    }
    bytes.append(reinterpret_cast<const char*>(address.Bytes()),
                 static_cast<qsizetype>(address.Size()));
    return bytes;
}

QByteArray StoredAddress(std::string_view text) {
    const std::optional<zembrik::IpAddress> address = zembrik::IpAddress::Parse(text);
    // Text that does not parse gives an empty array rather than a stored address.
    return address ? StoredAddress(*address) : QByteArray();
}

StoredRange StoredRangeOf(const zembrik::AddressRange& range) {
    const QByteArray low = StoredAddress(range.Network());
    QByteArray high = low;
    // Counts in the 128 stored bits. IPv4 /24: 128 − 32 + 24 = 120, so bits 120 to 127 are set and
    // high ends in 0xff. IPv6 /64: bits 64 to 127 are set.
    const int firstHostBit =
        storedSize * 8 - static_cast<int>(range.Network().Size()) * 8 + range.PrefixLength();
    for (int bit = firstHostBit; bit < storedSize * 8; ++bit) {
        high[bit / 8] = static_cast<char>(high[bit / 8] | (0x80 >> (bit % 8)));
    }
    return {low, high};
}
