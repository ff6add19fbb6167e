/*
 * Converts address text to the 16-byte stored form and back, with IPv4 kept as an IPv4-mapped IPv6
 * address, and turns a filter's address or prefix into the lowest and highest stored address it
 * covers. AddressBytes is the entry point for text; ParseAddressRange builds on it, and both it
 * and NetworkText count an IPv4 prefix within the last 32 bits.
 */
#include "history/AddressRange.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

namespace {

constexpr int addressSize = 16;
constexpr int mappedPrefixSize = 12;
// The ::ffff:0:0/96 prefix of IPv4-mapped addresses, written with -1 for the 0xff bytes because
// the element type is char.
constexpr std::array<char, mappedPrefixSize> mappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1};

bool IsMapped(const QByteArray& bytes) {
    return bytes.size() == addressSize &&
           std::memcmp(bytes.constData(), mappedPrefix.data(), mappedPrefixSize) == 0;
}

// Clears (to low) or sets (to high) every bit after the first bits of bytes.
QByteArray FillAfter(QByteArray bytes, int bits, bool set) {
    // Bits are counted from the top of byte 0: for bits = 121 the loop touches byte 15 from mask
    // 0x40 down, and bits of 128 or more leave the bytes unchanged.
    for (int bit = bits; bit < addressSize * 8; ++bit) {
        const char mask = static_cast<char>(0x80 >> (bit % 8));
        char& byte = bytes[bit / 8];
        byte = set ? static_cast<char>(byte | mask) : static_cast<char>(byte & ~mask);
    }
    return bytes;
}

}  // namespace

QByteArray AddressBytes(std::string_view text) {
    // inet_pton needs a terminated string; anything longer than an address is no address.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) {
        return {};
    }
    const std::string terminated(text);
    QByteArray bytes(addressSize, 0);
    in_addr v4{};
    if (inet_pton(AF_INET, terminated.c_str(), &v4) == 1) {
        std::memcpy(bytes.data(), mappedPrefix.data(), mappedPrefixSize);
        std::memcpy(bytes.data() + mappedPrefixSize, &v4, sizeof v4);
        return bytes;
    }
    if (inet_pton(AF_INET6, terminated.c_str(), bytes.data()) == 1) {
        return bytes;
    }
    return {};
}

std::optional<AddressRange> ParseAddressRange(std::string_view text) {
    // Without a slash, npos makes the substring the whole text.
    const std::size_t slash = text.find('/');
    const QByteArray address = AddressBytes(text.substr(0, slash));
    if (address.isEmpty()) {
        return std::nullopt;
    }
    // A mapped address takes prefixes 0 to 32, any other 0 to 128.
    const int familyBits = IsMapped(address) ? 32 : 128;
    int prefix = familyBits;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
            prefix < 0 || prefix > familyBits) {
            return std::nullopt;
        }
    }
    const int bits = addressSize * 8 - familyBits + prefix;
    return AddressRange{FillAfter(address, bits, false), FillAfter(address, bits, true)};
}

std::string AddressText(const QByteArray& bytes) {
    if (bytes.size() != addressSize) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (IsMapped(bytes)) {
        inet_ntop(AF_INET, bytes.constData() + mappedPrefixSize, text, sizeof text);
    } else {
        inet_ntop(AF_INET6, bytes.constData(), text, sizeof text);
    }
    // The zeroed buffer makes a failed inet_ntop yield an empty string.
    return text;
}

std::string NetworkText(const QByteArray& bytes, int ipv6PrefixBits, int ipv4PrefixBits) {
    if (bytes.size() != addressSize) {
        return {};
    }
    const bool v4 = IsMapped(bytes);
    const int prefix = v4 ? ipv4PrefixBits : ipv6PrefixBits;
    const int bits = v4 ? mappedPrefixSize * 8 + prefix : prefix;
    return AddressText(FillAfter(bytes, bits, false)) + "/" + std::to_string(prefix);
}
