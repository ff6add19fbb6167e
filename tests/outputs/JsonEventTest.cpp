// The JSON object of an event: every field in the documented order, unknown facts as null, the
// time with its zone's offset, and hostile bytes in any text field that can never break the line
// or the object. Lines are read back with Qt's JSON parser, not the one that wrote them.
#include "outputs/eventsfile/JsonEvent.h"

#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// A fixed moment, so that every expected time text in this file can be written out in full; the
// exact line, the null-fact test and each zone case all use it.
constexpr std::time_t someMoment = 1797106564;  // 2026-12-12 20:16:04 UTC

// Fills every field a datagram can carry, so the exact-line test sees a value in all but the two
// scan keys, which are left unset and come out null; the other tests change one field of this
// known whole.
WatchEvent DatagramEvent() {
    return {.kind = EventKind::Datagram,
            .time = someMoment,
            .text = "UDP from address host.example (192.0.2.7) remote port 40000 on local port 19",
            .senderAddress = "192.0.2.7",
            .senderName = "host.example",
            .senderPort = 40000,
            .watchedPort = 19,
            .protocol = "udp",
            .data = "ping",
            .attackCount = 3,
            .senderProven = false};
}

// Parse failures are checked with EXPECT, not ASSERT, so the test goes on with an empty object and
// each later field check fails with its own message.
QJsonObject Parsed(const std::string& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_TRUE(document.isObject());
    return document.object();
}

TEST(JsonEvent, AnAttackGivesEveryFieldInTheDocumentedOrder) {
    // With TZ set to UTC the time ends in +00:00, whatever zone the machine runs in.
    ScopedEnv tz("TZ", "UTC");
    // Comparing the whole line fixes both the order of the keys and each key's spelling; a reparse
    // would accept any order.
    EXPECT_EQ(JsonEventLine(DatagramEvent()),
              R"({"time":"2026-12-12T20:16:04+00:00","event":"datagram",)"
              R"("message":"UDP from address host.example (192.0.2.7) remote port 40000 on local )"
              R"(port 19","src_addr":"192.0.2.7","src_host":"host.example","src_port":40000,)"
              R"("dst_port":19,"proto":"udp","data":"ping","count":3,"scan_rule":null,)"
              R"("sender_proven":false,"scan_ports":null})");
}

// A lock-down sets only kind, time and text, so every fact about a sender, port or payload has
// nothing to report.
TEST(JsonEvent, FactsTheEventDoesNotHaveAreNull) {
    const QJsonObject object = Parsed(JsonEventLine(
        {.kind = EventKind::Lockdown, .time = someMoment, .text = "Closing all open ports"}));
    EXPECT_EQ(object.value("event").toString(), "lockdown");
    for (const char* field : {"src_addr", "src_host", "src_port", "dst_port", "proto", "data",
                              "scan_rule", "sender_proven", "scan_ports"}) {
        EXPECT_TRUE(object.value(field).isNull()) << field;
    }
    // The default of -1 is what toInt gives for null or a missing key, so reading 0 proves count
    // is written as a real number even when nothing was counted.
    EXPECT_EQ(object.value("count").toInt(-1), 0);
}

TEST(JsonEvent, AScanNamesItsSenderAndTheRuleThatRecognisedIt) {
    const QJsonObject object = Parsed(JsonEventLine({.kind = EventKind::Scan,
                                                     .time = someMoment,
                                                     .text = "Possible PortScan Detected.",
                                                     .senderAddress = "192.0.2.7",
                                                     .scanRule = "sender-ports",
                                                     .senderProven = true,
                                                     .scanPorts = "21/tcp, 53/udp"}));
    EXPECT_EQ(object.value("event").toString(), "scan");
    EXPECT_EQ(object.value("scan_ports").toString(), "21/tcp, 53/udp");
    EXPECT_EQ(object.value("src_addr").toString(), "192.0.2.7");
    EXPECT_EQ(object.value("scan_rule").toString(), "sender-ports");
    // Comparing with QJsonValue(true) fails on the string "true" or the number 1, which toBool
    // would let through.
    EXPECT_EQ(object.value("sender_proven"), QJsonValue(true));
}

TEST(JsonEvent, DataThatIsEmptyIsAnEmptyTextNotNull) {
    WatchEvent event = DatagramEvent();
    event.data = "";
    // A null QJsonValue is not equal to QJsonValue(""), so this tells an empty data text apart
    // from a missing one.
    EXPECT_EQ(Parsed(JsonEventLine(event)).value("data"), QJsonValue(""));
}

struct ZoneCase {
    // Makes gtest print the TZ text in a failure message instead of the struct's raw bytes.
    friend void PrintTo(const ZoneCase& zone, std::ostream* out) { *out << zone.tz; }

    const char* tz;
    const char* expected;
};

class Rfc3339Zones : public testing::TestWithParam<ZoneCase> {};

TEST_P(Rfc3339Zones, TheLocalTimeCarriesItsOffset) {
    ScopedEnv tz("TZ", GetParam().tz);
    EXPECT_EQ(Rfc3339Time(someMoment), GetParam().expected);
}

// POSIX TZ offsets count westward, so EST5 is -05:00 and 20:16:04 becomes 15:16:04; IST-5:30 adds
// 5:30 and crosses midnight to 01:46:04 on the next day; NPT-5:45 checks an offset of 45 minutes,
// giving 02:01:04.
INSTANTIATE_TEST_SUITE_P(JsonEvent, Rfc3339Zones,
                         testing::Values(ZoneCase{"UTC", "2026-12-12T20:16:04+00:00"},
                                         ZoneCase{"EST5", "2026-12-12T15:16:04-05:00"},
                                         ZoneCase{"IST-5:30", "2026-12-13T01:46:04+05:30"},
                                         ZoneCase{"NPT-5:45", "2026-12-13T02:01:04+05:45"}),
                         [](const testing::TestParamInfo<ZoneCase>& info) {
                             // gtest names may hold only letters, digits and underscores, and the
                             // TZ texts contain '-' and ':', so the cases are named by their
                             // index.
                             return "Zone" + std::to_string(info.index);
                         });

struct HostileCase {
    friend void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.name; }

    const char* name;
    // The name also becomes the test's name through the generator below, so it must be a valid
    // identifier.
    std::string bytes;
    // What a JSON reader gets back: the bytes themselves where they are UTF-8, the replacement
    // character for each byte that is not.
    QString readBack;
};

class HostileText : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileText, StaysInsideItsOwnStringOnOneLine) {
    const HostileCase& hostile = GetParam();
    WatchEvent event = DatagramEvent();
    // The same bytes go into four text fields at once, so a leak through any one of their escapes
    // would show up in the checks below.
    event.text = hostile.bytes;
    event.senderName = hostile.bytes;
    event.protocol = hostile.bytes;
    event.data = hostile.bytes;
    const std::string line = JsonEventLine(event);

    // A raw CR or LF anywhere would split the record for a reader that goes line by line; both
    // must appear only as escapes.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    const QJsonObject object = Parsed(line);
    // Thirteen is the count of keys in the exact line above; a forged key would add to it.
    EXPECT_EQ(object.size(), 13);
    // These three fields are the ones the forged texts try to overwrite, so they must keep the
    // values DatagramEvent gave them.
    EXPECT_EQ(object.value("event").toString(), "datagram");
    EXPECT_EQ(object.value("src_addr").toString(), "192.0.2.7");
    EXPECT_EQ(object.value("count").toInt(), 3);
    for (const char* field : {"message", "src_host", "proto", "data"}) {
        EXPECT_EQ(object.value(field).toString(), hostile.readBack) << field;
    }
}

// Nul uses the s suffix, and its readBack an explicit length, because a plain C string would end
// at the nul and leave only "a". InvalidUtf8 is split into two literals because b is a hex digit
// and would otherwise be swallowed by the escape before it. ForgedFields and ForgedLine would
// close the string and add keys or a second object if quotes or line breaks went through
// unescaped.
INSTANTIATE_TEST_SUITE_P(
    JsonEvent, HostileText,
    testing::Values(
        HostileCase{"Nul", "a\0b"s, QString::fromUtf8("a\0b", 3)},
        HostileCase{"LineBreaks", "a\r\nb\n", "a\r\nb\n"},
        HostileCase{"QuotesAndBackslashes", R"(x" \"y\\)", R"(x" \"y\\)"},
        HostileCase{"ForgedFields", R"(","event":"forged","count":99,"x":")",
                    R"(","event":"forged","count":99,"x":")"},
        HostileCase{"ForgedLine", "\"}\n{\"event\":\"forged\"}", "\"}\n{\"event\":\"forged\"}"},
        HostileCase{"InvalidUtf8",
                    "a\xff\xfe"
                    "b\xc3",
                    QString::fromUtf8("a\uFFFD\uFFFDb\uFFFD")},
        HostileCase{"ControlBytes", "\x01\x1b[31m\x7f", "\x01\x1b[31m\x7f"},
        HostileCase{"LineSeparators", "a\u2028b\u2029c", QString::fromUtf8("a\u2028b\u2029c")}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
