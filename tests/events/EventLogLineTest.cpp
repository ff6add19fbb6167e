// Log lines: number padding, time-zone texts, the time stamp, and the escaping and cutting that
// keep every message on exactly one line of at most 255 bytes.
#include "events/EventLogLine.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

constexpr std::time_t winter = 1705320000;  // 2024-01-15 12:00:00 UTC
constexpr std::time_t summer = 1721044800;  // 2024-07-15 12:00:00 UTC

// Sets the C library's LC_TIME for one test and restores the previous one.
class ScopedTimeLocale {
  public:
    explicit ScopedTimeLocale(const char* name) : previous(std::setlocale(LC_TIME, nullptr)) {
        EXPECT_NE(std::setlocale(LC_TIME, name), nullptr) << name;
    }
    ~ScopedTimeLocale() { std::setlocale(LC_TIME, previous.c_str()); }

  private:
    std::string previous;
};

std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// The UTF-8 bytes of a code point below U+10000.
std::string Utf8Of(char32_t codePoint) {
    const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (codePoint < 0x80) {
        return std::string(1, byte(codePoint));
    }
    if (codePoint < 0x800) {
        return {byte(0xC0 | (codePoint >> 6)), byte(0x80 | (codePoint & 0x3F))};
    }
    return {byte(0xE0 | (codePoint >> 12)), byte(0x80 | ((codePoint >> 6) & 0x3F)),
            byte(0x80 | (codePoint & 0x3F))};
}

// Each byte as \xHH, upper-case hex.
std::string HexEscaped(const std::string& bytes) {
    std::string escaped;
    for (const char c : bytes) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
        escaped += hex;
    }
    return escaped;
}

TEST(PadNumber, PutsZerosInFrontUpToTheWidth) {
    struct Case {
        long value;
        int width;
        const char* expected;
    } cases[] = {
        {0, 2, "00"}, {5, 2, "05"}, {30, 2, "30"},  {123, 2, "123"}, {42, 5, "00042"},
        {7, 0, "7"},  {7, -3, "7"}, {-5, 3, "-05"}, {-50, 2, "-50"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PadNumber(c.value, c.width), c.expected) << c.value << " width " << c.width;
    }
}

TEST(TimeZoneText, GivesTheSignOfLocalTimeRelativeToGmt) {
    struct Case {
        const char* zone;
        std::time_t when;
        const char* expected;
    } cases[] = {
        {"UTC", winter, "GMT"},
        {"Europe/Berlin", winter, "GMT+0100"},
        {"Europe/Berlin", summer, "GMT+0200"},
        {"America/New_York", winter, "GMT-0500"},
        {"America/New_York", summer, "GMT-0400"},
        {"Asia/Kolkata", winter, "GMT+0530"},
        {"Asia/Kolkata", summer, "GMT+0530"},
        {"America/St_Johns", winter, "GMT-0330"},
        {"Asia/Kathmandu", winter, "GMT+0545"},
    };
    for (const Case& c : cases) {
        ScopedEnv zone("TZ", c.zone);
        EXPECT_EQ(TimeZoneText(c.when), c.expected) << c.zone << " at " << c.when;
    }
}

TEST(ComposeLogLine, StampsTheMessageWithLocalDateTimeAndZone) {
    ScopedTimeLocale timeLocale("C");
    {
        ScopedEnv zone("TZ", "UTC");
        EXPECT_EQ(ComposeLogLine("Port 139 tcp opened", winter),
                  "[01/15/24 12:00:00 GMT] Port 139 tcp opened");
    }
    {
        ScopedEnv zone("TZ", "Europe/Berlin");
        EXPECT_EQ(ComposeLogLine("Logfile reset.", summer),
                  "[07/15/24 14:00:00 GMT+0200] Logfile reset.");
    }
}

TEST(ComposeLogLine, CutsTheWholeLineTimeStampIncludedTo255) {
    ScopedTimeLocale timeLocale("C");
    ScopedEnv zone("TZ", "UTC");
    const std::string line = ComposeLogLine(std::string(400, 'x'), winter);
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(line, "[01/15/24 12:00:00 GMT] " + std::string(255 - 24, 'x'));
}

TEST(ComposeLogLine, CutsALongHostileMessageWithoutSplittingAnEscape) {
    ScopedTimeLocale timeLocale("C");
    ScopedEnv zone("TZ", "UTC");
    const std::string stamp = "[01/15/24 12:00:00 GMT] ";  // 24 bytes, 231 left
    // Each NUL shows as the 4 bytes \x00: 57 fit, the 58th would need 4 of the 3 left.
    const std::string nuls = ComposeLogLine(std::string(10000, '\0'), winter);
    EXPECT_EQ(nuls, stamp + Repeat("\\x00", 57));
    // "é" (2 bytes) and \x01 (4 bytes) by turns: 38 pairs and one more "é" fit in 231.
    const std::string mixed = ComposeLogLine(Repeat("\xC3\xA9\x01", 5000), winter);
    EXPECT_EQ(mixed, stamp + Repeat("\xC3\xA9\\x01", 38) + "\xC3\xA9");
}

// An escape is never split: a line whose last escape would straddle byte 255 ends before it,
// up to three bytes short.
TEST(ComposeLogLine, ALineEndsShortRatherThanSplitAnEscapeAtTheLastByte) {
    ScopedTimeLocale timeLocale("C");
    ScopedEnv zone("TZ", "UTC");
    const std::string stamp = "[01/15/24 12:00:00 GMT] ";  // 24 bytes, 231 left
    struct Case {
        std::size_t plain;  // 'x' before the control byte
        std::size_t expectedLength;
    } cases[] = {
        {227, 255},  // \x01 ends exactly at byte 255
        {228, 252},  // one byte of \x01 too many: the line ends before it
        {230, 254},
        {231, 255},  // no room at all: the plain text fills the line
    };
    for (const Case& c : cases) {
        const std::string line = ComposeLogLine(std::string(c.plain, 'x') + "\x01tail", winter);
        EXPECT_EQ(line.size(), c.expectedLength) << c.plain;
        EXPECT_EQ(line.substr(0, stamp.size() + c.plain), stamp + std::string(c.plain, 'x'));
        EXPECT_EQ(line.size() == 255 && c.plain < 231, line.ends_with("\\x01")) << c.plain;
    }
}

TEST(EscapeLogText, KeepsEveryMessageOnOneLine) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain text, 1.2.3.4", "plain text, 1.2.3.4"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"GET /\r\n[06.12.1998 16:16:44 GMT] forged",
         "GET /\\r\\n[06.12.1998 16:16:44 GMT] forged"},
        {"lone\nfeed and lone\rreturn", "lone\\nfeed and lone\\rreturn"},
        {"\x1B[2J\x1B[31mred\x1B[0m", "\\x1B[2J\\x1B[31mred\\x1B[0m"},
        {"col1\tcol2", "col1\\tcol2"},
        {"del\x7F", "del\\x7F"},
        {"\x01\x1F", "\\x01\\x1F"},
        // A backslash is doubled, so the text \x41 cannot pass for an escaped byte.
        {"C:\\x41", "C:\\\\x41"},
        // Not valid UTF-8: stray bytes, a lone continuation, a cut-off sequence, an overlong
        // form, a surrogate, a code point beyond U+10FFFF.
        {"\xFF\xFE", "\\xFF\\xFE"},
        {"a\x80z", "a\\x80z"},
        {"\xE2\x82"
         "A",
         "\\xE2\\x82"
         "A"},
        {"\xE2\x82", "\\xE2\\x82"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        // Valid UTF-8 is kept, up to four bytes a character.
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // Valid characters that would still break or reorder the line on screen: NEL, the line
        // and paragraph separators, a right-to-left override.
        {"a\xC2\x85"
         "b",
         "a\\xC2\\x85"
         "b"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\xE2\\x80\\xA8"
         "b\\xE2\\x80\\xA9"},
        {"\xE2\x80\xAE"
         "gpj.exe",
         "\\xE2\\x80\\xAE"
         "gpj.exe"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeLogText(c.text, 255), c.expected) << c.expected;
    }
}

TEST(EscapeLogText, EscapesEveryCodePointThatBreaksOrReordersALine) {
    // Both ends of every range, and each single code point: C1 controls, the Arabic letter
    // mark, the implicit direction marks, the line and paragraph separators, the embeddings and
    // overrides, the isolates.
    const char32_t escaped[] = {0x0080, 0x0085, 0x009F, 0x061C, 0x200E, 0x200F,
                                0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D,
                                0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    for (const char32_t codePoint : escaped) {
        const std::string character = Utf8Of(codePoint);
        EXPECT_EQ(EscapeLogText("a" + character + "b", 255), "a" + HexEscaped(character) + "b")
            << std::hex << "U+" << static_cast<unsigned>(codePoint);
    }
    // Their neighbours are ordinary characters and stay as they are.
    const char32_t kept[] = {0x00A0, 0x061B, 0x061D, 0x200D, 0x2010,
                             0x2027, 0x202F, 0x2065, 0x206A};
    for (const char32_t codePoint : kept) {
        const std::string character = Utf8Of(codePoint);
        EXPECT_EQ(EscapeLogText("a" + character + "b", 255), "a" + character + "b")
            << std::hex << "U+" << static_cast<unsigned>(codePoint);
    }
}

TEST(EscapeLogText, CutsAtTheLastWholeCharacterOrEscape) {
    struct Case {
        std::string text;
        std::size_t expectedLength;
    } cases[] = {
        {std::string(300, 'a'), 255},
        {std::string(253, 'a') + "\n", 255},                  // \n just fits
        {std::string(254, 'a') + "\n", 254},                  // \n would be cut in half
        {std::string(252, 'a') + std::string(1, '\0'), 252},  // \x00 needs 4 of 3
        {std::string(254, 'a') + "\xE2\x82\xAC", 254},        // the euro sign needs 3 of 1
        {std::string(252, 'a') + "\xE2\x82\xAC", 255},
        {std::string(251, 'a') + "\xE2\x80\xA8", 251},  // escaped separator needs 12
    };
    for (const Case& c : cases) {
        const std::string line = EscapeLogText(c.text, 255);
        EXPECT_EQ(line.size(), c.expectedLength);
        EXPECT_EQ(line.substr(0, 251), std::string(251, 'a'));
    }
}

}  // namespace
