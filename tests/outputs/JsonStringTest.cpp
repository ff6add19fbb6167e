// Texts written as JSON strings by hand: whatever the bytes, the string is valid JSON that Qt's
// parser reads back as the text (each ill-formed UTF-8 stretch as one U+FFFD), on one line.
#include "outputs/eventsfile/JsonString.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct StringCase {
    friend void PrintTo(const StringCase& text, std::ostream* out) { *out << text.name; }

    const char* name;
    std::string bytes;
    // What a JSON reader gets back.
    QString readBack;
};

class JsonStringOf : public testing::TestWithParam<StringCase> {};

// Qt's fromJson needs an object or an array at the top, so the string is wrapped in a one-element
// array.
TEST_P(JsonStringOf, ParsesBackToTheTextOnOneLine) {
    std::string json = "[";
    AppendJsonString(json, GetParam().bytes);
    json += "]";

    for (const char byte : json) {
        // The cast keeps bytes of 0x80 and above, which may be negative as char, from failing;
        // only control bytes below 0x20 must never appear raw.
        EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << "raw control byte in " << json;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError)
        << error.errorString().toStdString() << " in " << json;
    ASSERT_EQ(document.array().size(), 1);
    EXPECT_EQ(document.array().at(0).toString(), GetParam().readBack);
}

// Every control byte and the bytes JSON gives a meaning to, as one text.
std::string AllAscii() {
    std::string text;
    for (int byte = 0; byte < 0x80; ++byte) {
        text += static_cast<char>(byte);
    }
    return text;
}

const QString replacement(QChar(0xFFFD));

INSTANTIATE_TEST_SUITE_P(
    JsonString, JsonStringOf,
    testing::Values(
        StringCase{"Empty", "", ""},
        StringCase{"AllAscii", AllAscii(), QString::fromLatin1(AllAscii().data(), 0x80)},
        StringCase{"QuotesAndBackslashes", R"(\"\\"\u0041)", R"(\"\\"\u0041)"},
        StringCase{"ForgedObject", "\"}\n{\"event\":\"forged\"}", "\"}\n{\"event\":\"forged\"}"},
        StringCase{"Utf8OfEveryLength", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x92\xf4\x8f\xbf\xbf",
                   QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x92\xf4\x8f\xbf\xbf")},
        StringCase{"LineSeparators", "a\u2028b\u2029c", QString::fromUtf8("a\u2028b\u2029c")},
        StringCase{"StrayBytes", "a\x80\xbf\xff\xfe", "a" + replacement.repeated(4)},
        StringCase{"CutOffAtTheEnd", "ok\xf0\x9f\x94", "ok" + replacement},
        StringCase{"CutOffBeforeAQuote", "\xe2\x82\"", replacement + "\""},
        StringCase{"CutOffBeforeAControlByte", "\xc3\x01", replacement + QChar(1)},
        StringCase{"Overlong", "\xc0\xaf\xe0\x80\xaf", replacement.repeated(5)},
        StringCase{"Surrogate", "\xed\xa0\x80", replacement.repeated(3)},
        StringCase{"BeyondUnicode", "\xf4\x90\x80\x80\xf5\x80", replacement.repeated(6)},
        StringCase{"NulInside", "a\0b"s, QString::fromUtf8("a\0b", 3)}),
    [](const testing::TestParamInfo<StringCase>& info) { return info.param.name; });

TEST(JsonString, EscapesAsJsonSpellsThem) {
    std::string json;
    AppendJsonString(json, "\"\\/\b\f\n\r\t\x01\x1f\x7f");
    EXPECT_EQ(json, R"("\"\\/\b\f\n\r\t\u0001\u001f)"
                    "\x7f\"");
}

}  // namespace
