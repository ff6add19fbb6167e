/*
 * Builds and tests CIDR ranges over IpAddress values. The private constructor clears the host bits
 * through WithoutHostBits, so every range holds its lowest address whether Parse or Around made
 * it, and equal networks compare equal. Contains clears the same bits in the candidate and
 * compares the result with that stored network.
 */
#include "address/AddressRange.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace zembrik {

namespace {

constexpr int mappedPrefixLength = 96;

// The address with every bit after the first prefixLength cleared.
IpAddress WithoutHostBits(const IpAddress& address, int prefixLength) {
    std::array<std::uint8_t, 16> bytes{};
    std::copy(address.Bytes(), address.Bytes() + address.Size(), bytes.begin());
    for (int bit = prefixLength; bit < static_cast<int>(address.Size()) * 8; ++bit) {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        std::uint8_t& byte = bytes[bit / 8];
        byte = static_cast<std::uint8_t>(byte & ~mask);
    }
    return address.Family() == AF_INET ? IpAddress::FromIpv4Bytes(bytes.data())
                                       : IpAddress::FromIpv6Bytes(bytes.data());
}

}  // namespace

AddressRange::AddressRange(const IpAddress& network, int prefixLength)
    : network(WithoutHostBits(network, prefixLength)), prefixLength(prefixLength) {}

std::optional<AddressRange> AddressRange::Parse(std::string_view text) {
    const std::size_t slash = text.find('/');
    // With no slash, find gives npos and substr keeps the whole text, which then reads as a range
    // of one address, its prefix being the full bit size.
    const std::string_view addressText = text.substr(0, slash);
    const std::optional<IpAddress> address = IpAddress::Parse(addressText);
    if (!address) {
        return std::nullopt;
    }
    const int size = static_cast<int>(address->Size()) * 8;
    if (slash == std::string_view::npos) {
        return AddressRange(*address, size);
    }
    const std::string_view digits = text.substr(slash + 1);
    int length = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    // An IPv4 address written in IPv6 text is IPv4-mapped: its prefix counts the 96 bits before it.
    if (address->Family() == AF_INET && addressText.find(':') != std::string_view::npos) {
        length -= mappedPrefixLength;
    }
    if (length < 0 || length > size) {
        return std::nullopt;
    }
    return AddressRange(*address, length);
}

AddressRange AddressRange::Around(const IpAddress& address, int prefixLength) {
    // A prefix of 40 on an IPv4 address becomes 32, and -1 becomes 0, which covers the whole
    // family.
    return AddressRange(address, std::clamp(prefixLength, 0, static_cast<int>(address.Size()) * 8));
}

bool AddressRange::Contains(const IpAddress& address) const {
    // The family test comes first, so a prefix counted in one family's bits is never applied to
    // the other's.
    return address.Family() == network.Family() &&
           WithoutHostBits(address, prefixLength) == network;
}

std::string AddressRange::Text() const {
    return network.Text() + "/" + std::to_string(prefixLength);
}

}  // namespace zembrik
