// Numbers typed into the options dialog: which texts are numbers, and which numbers fit a port
// or a count of seconds.
#include "settings/TypedNumber.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The table fixes the accepted forms: decimal, or hex after "$", "0x" or "0X" with digits in
// either case, and at most one leading sign before any prefix. Leading zeros of any length are
// allowed. Hex is read as a 32-bit pattern, so "$FFFFFFFF" is -1, while decimal must fit int32
// exactly. Spaces, a second sign, a sign after the prefix, a bare prefix or sign, and any trailing
// character all give nullopt.
TEST(TypedNumber, ReadsDecimalAndHexadecimalWithAnOptionalSign) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {"139", 139},
        {"0139", 139},
        {"+139", 139},
        {"-1", -1},
        {"0", 0},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$8B", 139},
        {"$8b", 139},
        {"0x8B", 139},
        {"0X8b", 139},
        {"-$10", -16},
        {"-0x10", -16},
        {"$FFFFFFFF", -1},
        {"$100000000", std::nullopt},
        {std::string(300, '7'), std::nullopt},
        {std::string(300, '0') + "139", 139},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"x", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"--5", std::nullopt},
        {"+-5", std::nullopt},
        {"$-5", std::nullopt},
        {"0x+5", std::nullopt},
        {" 139", std::nullopt},
        {"139 ", std::nullopt},
        {"1 39", std::nullopt},
        {"139abc", std::nullopt},
        {"1.5", std::nullopt},
        {"$G", std::nullopt},
    };
    for (const Case& c : cases) {
        // The streamed text names the failing case, which the loop alone would not show.
        EXPECT_EQ(ParseTypedInteger(c.text), c.expected) << "text '" << c.text << "'";
    }
}

// "$FFFFFFFF" is rejected even though it is 32 one-bits, so the word is not the low 16 bits of the
// parsed value. "0120" reads as 120, so a leading zero does not mean octal.
TEST(TypedNumber, AWordHoldsOnlyNumbersFrom0To65535) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> expected;
    } cases[] = {
        {"0", 0},
        {"65535", 65535},
        {"$FFFF", 65535},
        {"65536", std::nullopt},
        {"70000", std::nullopt},
        {"99999", std::nullopt},
        {"-1", std::nullopt},
        {"-5", std::nullopt},
        {"$FFFFFFFF", std::nullopt},
        {"abc", std::nullopt},
        {"0120", 120},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseTypedWord(c.text), c.expected) << "text '" << c.text << "'";
    }
}

}  // namespace
