// The user's webhook header line: one "Name: value" with a token name, and no byte that could end
// the header early or start another on the wire.
#include "outputs/webhook/WebhookRequest.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(WebhookHeader, OneNameAndValueWithoutControlBytes) {
    using Header = std::pair<std::string, std::string>;
    EXPECT_EQ(ParseHeaderLine("Authorization: Bearer s3cret"),
              Header("Authorization", "Bearer s3cret"));
    EXPECT_EQ(ParseHeaderLine("  X-Token :\tabc  "), Header("X-Token", "abc"));
    EXPECT_EQ(ParseHeaderLine("X-Empty:"), Header("X-Empty", ""));
    for (const std::string_view wrong :
         {"no colon here"sv, ": no name"sv, "X Y: space in the name"sv, "X: a\r\nY: b"sv,
          "X: a\nY: b"sv, "X: a\rb"sv, "X: a\0b"sv, "X\0: a"sv, "X: a\x01"sv, "X: a\x1b[31m"sv,
          "X: a\x7f"sv}) {
        EXPECT_FALSE(ParseHeaderLine(wrong)) << testing::PrintToString(std::string(wrong));
    }
}

}  // namespace
