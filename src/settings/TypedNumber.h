// Numbers as a user types them into the options dialog: decimal with an optional sign, or
// hexadecimal after "$", "0x" or "0X" (also signed). Blanks anywhere make the text no number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Decimal numbers must lie in the signed 32-bit range. Hexadecimal numbers may use all 32 bits,
// so "$FFFFFFFF" is -1, as a 32-bit integer reads them; more digits than that are no number.
std::optional<std::int32_t> ParseTypedInteger(std::string_view text);

// A typed number that fits an unsigned 16-bit field (0 to 65535): a port or a count of seconds.
std::optional<std::uint16_t> ParseTypedWord(std::string_view text);
