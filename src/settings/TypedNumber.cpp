/*
 * Turns the text a user types for a number into a signed 32-bit integer or an unsigned 16-bit one,
 * refusing anything that is not a whole number in range. ParseTypedInteger reads an optional sign,
 * then either a hexadecimal prefix and its digits or decimal digits, and leaves the bare digits of
 * either base to ParseDigits, which reads them into 64 bits. ParseTypedWord narrows a
 * ParseTypedInteger result to 0 to 65535.
 */
#include "settings/TypedNumber.h"

#include <charconv>
#include <limits>

namespace {

// Digits only: from_chars would take a sign of its own, which the caller has already read.
std::optional<std::uint64_t> ParseDigits(std::string_view digits, int base) {
    // An empty rest covers a lone sign or prefix, so "-", "$" and "0x" are no number; a second
    // sign, as in "--5" or "0x-5", is refused here.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    // stop != end refuses trailing text such as "12 " or "1g" in base 16, and digits beyond 64
    // bits come back as an error.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::int32_t> ParseTypedInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const bool hexadecimal =
        text.starts_with('$') || text.starts_with("0x") || text.starts_with("0X");
    if (hexadecimal) {
        text.remove_prefix(text.front() == '$' ? 1 : 2);
        const std::optional<std::uint64_t> bits = ParseDigits(text, 16);
        // More than 32 bits is no number: "$100000000" (4294967296) is refused.
        if (!bits || *bits > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        // Two's complement of 32 bits, negated the same way when a minus sign came first.
        const std::uint32_t word = static_cast<std::uint32_t>(*bits);
        // "-$1" gives word 1 and 0u - 1 = 0xFFFFFFFF, so -1; "$80000000" gives -2147483648.
        return static_cast<std::int32_t>(negative ? 0u - word : word);
    }
    const std::optional<std::uint64_t> magnitude = ParseDigits(text, 10);
    if (!magnitude) {
        return std::nullopt;
    }
    // The negative limit is one larger: "-2147483648" has magnitude 2147483648, equal to the limit
    // and accepted, while "2147483648" is refused.
    const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                        : std::int64_t{std::numeric_limits<std::int32_t>::max()};
    if (*magnitude > static_cast<std::uint64_t>(limit)) {
        return std::nullopt;
    }
    const std::int64_t value = static_cast<std::int64_t>(*magnitude);
    // Negated in 64 bits, so -2147483648 cannot overflow before it is narrowed.
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<std::uint16_t> ParseTypedWord(std::string_view text) {
    const std::optional<std::int32_t> number = ParseTypedInteger(text);
    // "-0" gives 0 and passes and "$FFFF" gives 65535, while "$FFFFFFFF" gives -1 and is refused
    // rather than taken as 65535.
    if (!number || *number < 0 || *number > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*number);
}
