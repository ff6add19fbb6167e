// The registry file's text form: what a person or the program writes, what is read back, and
// how lines that cannot be read are skipped without losing the rest.
#include "platform/RegistryText.h"

#include <gtest/gtest.h>

namespace {

using platform::FormatRegistryText;
using platform::ParseRegistryText;
using platform::RegistryImage;
using platform::RegistryValue;

// Returns the value's data, or the marker text "<missing>" when the key or name is absent, so a
// failed lookup shows up as a readable mismatch in EXPECT_EQ instead of a null dereference.
std::string StringAt(const RegistryImage& image, std::string_view key, std::string_view name) {
    const RegistryValue* value = image.FindValue(key, name);
    return value ? value->data : "<missing>";
}

TEST(RegistryText, ReadsKeysValuesEscapesAndIgnoresCommentsAndBlanks) {
    // The input mixes CRLF and LF endings, a ';' comment, a blank line, blanks around the name,
    // the '=' and the value, every escape the reader knows, a name holding '=', ';' and brackets,
    // a dword value, a header with a leading and trailing backslash, and a last line with no
    // newline.
    const auto parsed = ParseRegistryText(
        "; written by hand\r\n"
        "\n"
        "[software\\Test\\Options]\r\n"
        "\"plain\"=\"1\"\n"
        "  \"spaced\" = \"a b\"  \n"
        "\"escapes\"=\"back\\\\slash \\\"quoted\\\" line\\nreturn\\rtab\\t\"\n"
        "\"empty\"=\"\"\n"
        "\"odd=name;[x]\"=\"; not a comment\"\n"
        "\"count\"=dword:0000003c\n"
        "[\\software\\Test\\Other\\]\n"
        "\"last\"=\"no newline at the end\"");
    // None of these lines counts as a problem, not even the blank one or the comment.
    EXPECT_TRUE(parsed.problems.empty());
    const RegistryImage& image = parsed.image;
    EXPECT_EQ(StringAt(image, "software\\Test\\Options", "plain"), "1");
    EXPECT_EQ(StringAt(image, "software\\Test\\Options", "spaced"), "a b");
    EXPECT_EQ(StringAt(image, "software\\Test\\Options", "escapes"),
              "back\\slash \"quoted\" line\nreturn\rtab\t");
    EXPECT_EQ(StringAt(image, "software\\Test\\Options", "empty"), "");
    EXPECT_EQ(StringAt(image, "software\\Test\\Options", "odd=name;[x]"), "; not a comment");
    const RegistryValue* count = image.FindValue("software\\Test\\Options", "count");
    ASSERT_NE(count, nullptr);
    // A dword value is kept with Kind::Other rather than as a string; the writer test below stores
    // its data as the literal "dword:0000003c" text.
    EXPECT_EQ(count->kind, RegistryValue::Kind::Other);
    // The header "[\software\Test\Other\]" is filed under the path with its outer backslashes
    // dropped.
    EXPECT_EQ(StringAt(image, "software\\Test\\Other", "last"), "no newline at the end");
}

// A name with a backslash just before its closing quote counts as an unterminated quote, because
// that backslash escapes the quote. A dword needs exactly eight hex digits, so both "3c" and
// "0000003g" are refused.
TEST(RegistryText, SkipsEachBadLineWithItsNumberAndKeepsTheRest) {
    struct Case {
        const char* line;
        const char* problem;
    } cases[] = {
        {"\"name\"=\"unterminated", "missing closing quote"},
        {"\"name\"=\"ends in a backslash\\", "missing closing quote"},
        {"\"name\"=\"bad \\q escape\"", "unknown escape sequence"},
        {"\"name\" \"no equals\"", "no '=' after the value name"},
        {"\"name\"=unquoted", "the value is neither a quoted text nor dword:XXXXXXXX"},
        {"\"name\"=dword:3c", "the value is neither a quoted text nor dword:XXXXXXXX"},
        {"\"name\"=dword:0000003g", "the value is neither a quoted text nor dword:XXXXXXXX"},
        {"\"name\"=\"value\" trailing", "text after the closing quote"},
        {"name=value", "neither a key, a value nor a comment"},
        {"\xff\xfe garbage", "neither a key, a value nor a comment"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseRegistryText(std::string("[k]\n\"before\"=\"1\"\n") + c.line +
                                              "\n\"after\"=\"2\"\n");
        ASSERT_EQ(parsed.problems.size(), 1u) << c.line;
        EXPECT_EQ(parsed.problems[0].line, 3) << c.line;
        EXPECT_EQ(parsed.problems[0].what, c.problem) << c.line;
        EXPECT_EQ(StringAt(parsed.image, "k", "before"), "1") << c.line;
        EXPECT_EQ(StringAt(parsed.image, "k", "after"), "2") << c.line;
        // A half-read bad line leaves nothing behind under its name.
        EXPECT_EQ(parsed.image.FindValue("k", "name"), nullptr) << c.line;
    }
}

TEST(RegistryText, ValuesUnderABadKeyNameAreNotFiledUnderTheKeyBefore) {
    // The headers are, in turn, empty, one with an empty path part from a doubled backslash, one
    // missing its closing bracket, and one with a tab in it.
    for (const char* header : {"[]", "[a\\\\b]", "[unclosed", "[tab\there]"}) {
        const auto parsed = ParseRegistryText(std::string("[good]\n\"a\"=\"1\"\n") + header +
                                              "\n\"b\"=\"2\"\n[good2]\n\"c\"=\"3\"\n");
        ASSERT_EQ(parsed.problems.size(), 2u) << header;
        EXPECT_EQ(parsed.problems[0].what, "not a valid key name") << header;
        EXPECT_EQ(parsed.problems[1].line, 4) << header;
        EXPECT_EQ(parsed.problems[1].what, "a value outside any valid key") << header;
        EXPECT_EQ(parsed.image.FindValue("good", "b"), nullptr) << header;
        EXPECT_EQ(StringAt(parsed.image, "good2", "c"), "3") << header;
    }
}

TEST(RegistryText, NamesMatchWithoutCaseAndKeepTheFirstSpelling) {
    // The second header differs only in case, so it reopens the first key. Its value overwrites
    // the data of "FirstRun" but keeps the name's first spelling. The sub-key takes
    // "Software\Test" from the first spelling, while its new part keeps "Sub" as written.
    const auto parsed = ParseRegistryText(
        "[Software\\Test]\n\"FirstRun\"=\"1\"\n[SOFTWARE\\TEST]\n\"firstrun\"=\"0\"\n"
        "[software\\test\\Sub]\n");
    EXPECT_EQ(StringAt(parsed.image, "software\\test", "FIRSTRUN"), "0");
    // Sections are separated by one blank line, and a key with no values is written as its header
    // alone.
    EXPECT_EQ(FormatRegistryText(parsed.image),
              "[Software\\Test]\n\"FirstRun\"=\"0\"\n\n[Software\\Test\\Sub]\n");
}

TEST(RegistryText, WritesOneSectionPerKeyAndOnlyTheKeysThatNeedIt) {
    // Each key gets one section, in the order keys were first made, and each value is listed under
    // its own key, in the order it was set. Adding "count" last still puts it in the Options
    // section.
    RegistryImage image;
    image.SetValue("software\\Test\\Options", {"firstrun", RegistryValue::Kind::String, "0"});
    image.SetValue("software\\Test\\Options", {"say", RegistryValue::Kind::String, "a \"b\"\\c"});
    image.CreateKey("software\\Test\\Portlist");  // empty and without sub-keys: kept
    // Fragments has no values but has a sub-key, so it gets no section of its own. Only
    // "Fragments\deeper" is written.
    image.CreateKey("software\\Test\\Fragments");
    image.SetValue("software\\Test\\Fragments\\deeper", {"n", RegistryValue::Kind::String, ""});
    image.SetValue("software\\Test\\Options",
                   {"count", RegistryValue::Kind::Other, "dword:0000003c"});
    // Quotes and backslashes in string data are escaped, while Kind::Other data is written as it
    // is, with no quotes.
    EXPECT_EQ(FormatRegistryText(image),
              "[software\\Test\\Options]\n"
              "\"firstrun\"=\"0\"\n"
              "\"say\"=\"a \\\"b\\\"\\\\c\"\n"
              "\"count\"=dword:0000003c\n"
              "\n"
              "[software\\Test\\Portlist]\n"
              "\n"
              "[software\\Test\\Fragments\\deeper]\n"
              "\"n\"=\"\"\n");
}

TEST(RegistryText, EveryTextSurvivesAWriteAndARead) {
    // These texts include backslashes, quotes, line breaks, blanks at the edges, bytes above 127,
    // the characters that mean something in a line, and control bytes. The empty text gives the
    // name "name " with a trailing blank.
    const std::string texts[] = {
        "",
        "plain",
        "\\\\server\\share\\alarm.wav",
        "\"quoted\"",
        "line\nbreak\r\nand\ttab",
        "ends in backslash\\",
        "  blanks kept  ",
        "8-bit \xe9\xff and ; [ ] = signs",
        "\x01\x1f control",
    };
    RegistryImage image;
    for (const std::string& text : texts) {
        // Putting the text in the name as well makes every name different, and it tests escaping
        // in names as well as in data.
        image.SetValue("k", {"name " + text, RegistryValue::Kind::String, text});
    }
    const auto parsed = ParseRegistryText(FormatRegistryText(image));
    EXPECT_TRUE(parsed.problems.empty());
    for (const std::string& text : texts) {
        EXPECT_EQ(StringAt(parsed.image, "k", "name " + text), text);
    }
}

TEST(RegistryImage, KeysExistThroughTheirSubKeysAndDeleteWithThem) {
    RegistryImage image;
    image.SetValue("a\\B\\c", {"v", RegistryValue::Kind::String, "1"});
    image.SetValue("a\\Bc", {"v", RegistryValue::Kind::String, "2"});
    // A key that was never made itself exists because a longer path goes through it, and the match
    // ignores case.
    EXPECT_TRUE(image.KeyExists("A\\b"));
    EXPECT_FALSE(image.KeyExists("a\\B\\c\\d"));
    image.CreateKey("A\\b\\New");  // spelled as the existing part was first written
    // The new key is the last in Keys(), and the parts it shares with a key that already exists
    // take that key's spelling.
    EXPECT_EQ(image.Keys().back().path, "a\\B\\New");
    // Deleting a key also removes everything below it, and the path match ignores case. A second
    // delete of the same key returns false.
    EXPECT_TRUE(image.DeleteKey("A\\B"));
    EXPECT_FALSE(image.KeyExists("a\\B"));
    EXPECT_EQ(StringAt(image, "a\\Bc", "v"), "2");  // a name that only starts alike stays
    EXPECT_FALSE(image.DeleteKey("a\\B"));
}

TEST(RegistryImage, ADeletedKeyLeavesNoTraceInExistenceSubKeysOrSpelling) {
    RegistryImage image;
    image.SetValue("x\\Y\\z", {"v", RegistryValue::Kind::String, "1"});
    // Making x\Y explicitly lets it outlive its only sub-key. The next lines check that deleting z
    // leaves x\Y in place, now with no sub-keys.
    image.CreateKey("x\\Y");
    EXPECT_TRUE(image.HasSubKeys("X\\y"));
    EXPECT_TRUE(image.DeleteKey("X\\y\\Z"));
    EXPECT_TRUE(image.KeyExists("x\\y"));  // created itself
    EXPECT_FALSE(image.HasSubKeys("x\\y"));
    // Deleting x takes the explicitly made x\Y with it.
    EXPECT_TRUE(image.DeleteKey("x"));
    EXPECT_FALSE(image.KeyExists("x"));
    image.CreateKey("X\\y\\Z");  // nothing left of the old spelling
    EXPECT_EQ(FormatRegistryText(image), "[X\\y\\Z]\n");
}

TEST(RegistryImage, ARemovedValueIsGoneAndTheOthersKeepTheirOrder) {
    RegistryImage image;
    for (const char* name : {"a", "b", "c"}) {
        image.SetValue("k", {name, RegistryValue::Kind::String, name});
    }
    // Removing ignores case and returns false when the value is already gone or the key does not
    // exist.
    EXPECT_TRUE(image.RemoveValue("K", "B"));
    EXPECT_FALSE(image.RemoveValue("k", "b"));
    EXPECT_FALSE(image.RemoveValue("missing", "a"));
    // "C" matches "c", so the data is replaced in place: the value keeps its position and its
    // first spelling.
    image.SetValue("k", {"C", RegistryValue::Kind::String, "new"});
    EXPECT_EQ(FormatRegistryText(image), "[k]\n\"a\"=\"a\"\n\"c\"=\"new\"\n");
}

// The largest files a settings file may be, read and written back exactly.
TEST(RegistryText, ManySectionsAndManyValuesSurviveAReadAndAWrite) {
    std::string sections;
    // 100000 empty keys are written as headers separated by blank lines, with no blank line after
    // the last one, so the text goes through a read and a write byte for byte.
    for (int i = 0; i < 100000; ++i) {
        sections += (i > 0 ? "\n[" : "[") + std::to_string(i) + "]\n";
    }
    const auto parsedSections = ParseRegistryText(sections);
    EXPECT_TRUE(parsedSections.problems.empty());
    EXPECT_EQ(FormatRegistryText(parsedSections.image), sections);

    std::string values = "[software\\Test]\n";
    for (int i = 0; i < 70000; ++i) {
        values += "\"v" + std::to_string(i) + "\"=\"" + std::to_string(i) + "\"\n";
    }
    // The extra line "V69999" matches the last value regardless of case. It replaces that value's
    // data in place, so the expected output is the original text with only its last line changed.
    const auto parsedValues = ParseRegistryText(values + "\"V69999\"=\"last\"\n");
    EXPECT_TRUE(parsedValues.problems.empty());
    EXPECT_EQ(StringAt(parsedValues.image, "software\\test", "v123"), "123");
    const std::string last = "\"v69999\"=\"69999\"\n";
    EXPECT_EQ(FormatRegistryText(parsedValues.image),
              values.substr(0, values.size() - last.size()) + "\"v69999\"=\"last\"\n");
}

}  // namespace
