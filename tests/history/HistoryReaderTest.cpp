// Reading the history through filters: time ranges, address ranges of both families, parts of a
// name, ports and kinds; the chart questions; the starting times the command line takes; the
// exports' formats with hostile names.
#include "HistoryFixture.h"

#include "history/HistoryExport.h"
#include "history/HistoryReader.h"
#include "history/HistorySchema.h"
#include "history/StoredAddress.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sstream>

using testing::HasSubstr;

namespace {

// Five attacks in the first 70 minutes of dayOne: four in its first hour, mixing kinds, ports,
// both address families and one name, and a fifth in the next hour.
class HistoryReading : public HistoryTest {
  protected:
    void SetUp() override {
        WatchEvent named = AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne);
        // The only named sender, so a search for part of a name can find only this row.
        named.senderName = "scanner.example.net";
        WatchEvent probe = AttackEvent(EventKind::Probe, "2001:db8:1:2::9", 22, dayOne + minute);
        // A folded count of 10 makes this probe outweigh the other attacks in the chart and
        // top-port counts.
        probe.foldedCount = 10;
        Write({named, AttackEvent(EventKind::Datagram, "192.0.2.200", 19, dayOne + 2 * minute),
               AttackEvent(EventKind::Connection, "192.0.3.1", 23, dayOne + 3 * minute), probe,
               AttackEvent(EventKind::Connection, "2001:db8:1:3::9", 23, dayOne + 70 * minute)});
    }

    // Lists the address text of each row in the order Attacks returns, so each case's expected
    // list also fixes that order.
    std::vector<std::string> Senders(const HistoryFilter& filter) {
        HistoryReader reader(Path());
        EXPECT_TRUE(reader.IsOpen()) << reader.Problem();
        QSqlQuery rows = reader.Attacks(filter);
        std::vector<std::string> senders;
        while (rows.next()) {
            senders.push_back(rows.value(attackAddress).toString().toStdString());
        }
        return senders;
    }
};

// Name is what PrintTo and the suite's name generator show, so each case needs a distinct name
// that works as an identifier.
struct FilterCase {
    const char* name;
    HistoryFilter filter;
    std::vector<std::string> senders;
};

void PrintTo(const FilterCase& filterCase, std::ostream* out) {
    *out << filterCase.name;
}

class HistoryFilters : public HistoryReading, public testing::WithParamInterface<FilterCase> {};

// Each expected list runs oldest first, as in SetUp's times.
TEST_P(HistoryFilters, SelectTheirAttacksOldestFirst) {
    EXPECT_EQ(Senders(GetParam().filter), GetParam().senders);
}

// The /64 case leaves out the other v6 sender because its fourth group differs. The "%" case
// matches nothing, so that character is not treated as a LIKE wildcard. TimeRange keeps the attack
// at its start and drops the one at its end, so from is inclusive and to is exclusive. Combined
// keeps only the third-minute attack: from drops the first one, the /8 drops both v6 senders, and
// the port drops the datagram.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryFilters,
    testing::Values(
        FilterCase{"All",
                   {},
                   {"192.0.2.7", "2001:db8:1:2::9", "192.0.2.200", "192.0.3.1", "2001:db8:1:3::9"}},
        FilterCase{"Ipv4Range", {.sender = "192.0.2.0/24"}, {"192.0.2.7", "192.0.2.200"}},
        FilterCase{"Ipv4Address", {.sender = "192.0.2.7"}, {"192.0.2.7"}},
        FilterCase{"Ipv6Range", {.sender = "2001:db8:1:2::/64"}, {"2001:db8:1:2::9"}},
        FilterCase{
            "WideIpv6Range", {.sender = "2001:db8::/32"}, {"2001:db8:1:2::9", "2001:db8:1:3::9"}},
        FilterCase{"PartOfAName", {.sender = "example"}, {"192.0.2.7"}},
        FilterCase{"PartOfAnAddress", {.sender = "0.3."}, {"192.0.3.1"}},
        FilterCase{"LikeCharactersAreLiteral", {.sender = "%"}, {}},
        FilterCase{"Port", {.port = 23}, {"192.0.2.7", "192.0.3.1", "2001:db8:1:3::9"}},
        FilterCase{"Kind", {.kind = "probe"}, {"2001:db8:1:2::9"}},
        FilterCase{
            "ProvenSenders", {.senderProven = true}, {"192.0.2.7", "192.0.3.1", "2001:db8:1:3::9"}},
        FilterCase{"ClaimedSenders", {.senderProven = false}, {"2001:db8:1:2::9", "192.0.2.200"}},
        FilterCase{"TimeRange",
                   {.fromMicroseconds = dayOne + minute, .toMicroseconds = dayOne + 3 * minute},
                   {"2001:db8:1:2::9", "192.0.2.200"}},
        FilterCase{"Combined",
                   {.fromMicroseconds = dayOne + minute, .sender = "192.0.0.0/8", .port = 23},
                   {"192.0.3.1"}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST_F(HistoryReading, IncidentsFollowTheSameFilters) {
    HistoryReader reader(Path());
    // The /24 matches two senders, but only one of them used port 19, so exactly one incident is
    // left.
    QSqlQuery incidents = reader.Incidents({.sender = "192.0.2.0/24", .port = 19});
    ASSERT_TRUE(incidents.next());
    EXPECT_EQ(incidents.value(incidentAddress).toString(), "192.0.2.200");
    EXPECT_FALSE(incidents.next());
    // Only the attack at minute 70 is at or after minute 60, so only its incident shows.
    QSqlQuery late = reader.Incidents({.fromMicroseconds = dayOne + 60 * minute});
    ASSERT_TRUE(late.next());
    EXPECT_EQ(late.value(incidentAddress).toString(), "2001:db8:1:3::9");
    EXPECT_FALSE(late.next());
}

TEST_F(HistoryReading, ChartsCountFoldedAttacksPerHourAndKindAndTopPortsAndSenders) {
    HistoryReader reader(Path());
    const std::int64_t hour = 60 * minute;
    // In the first hour, connection, datagram and probe each get a bucket, with connection first
    // and probe third; the second hour adds a fourth. So buckets are ordered by start, then by
    // kind name.
    const std::vector<TimeBucketCount> buckets = reader.AttacksOverTime({}, hour);
    ASSERT_EQ(buckets.size(), 4u);
    EXPECT_EQ(buckets[0].startMicroseconds, dayOne);
    EXPECT_EQ(buckets[0].kind, "connection");
    // The named attack and the one at minute three share the hour, so the count is 2.
    EXPECT_EQ(buckets[0].count, 2);
    EXPECT_EQ(buckets[2].kind, "probe");
    // The count is the probe's folded count, not 1.
    EXPECT_EQ(buckets[2].count, 10);
    EXPECT_EQ(buckets[3].startMicroseconds, dayOne + hour);

    const std::vector<TopEntry> ports = reader.TopPorts({}, 2);
    ASSERT_EQ(ports.size(), 2u);
    // Port 22 leads with the probe's folded 10 ahead of port 23's three single attacks, so ranking
    // sums folded counts.
    EXPECT_EQ(ports[0].label, "22");
    EXPECT_EQ(ports[0].count, 10);
    EXPECT_EQ(ports[1].label, "23");
    EXPECT_EQ(ports[1].count, 3);
    const std::vector<TopEntry> senders = reader.TopSenders({.port = 23}, 10);
    // Port 23 was used by three distinct senders.
    EXPECT_EQ(senders.size(), 3u);
}

TEST(HistorySince, TakesAgesAndUtcDates) {
    // Noon on dayOne; the date forms below resolve to dayOne itself, so they do not depend on this
    // now.
    const std::int64_t now = dayOne + 12 * 60 * minute;
    EXPECT_EQ(ParseSince("90m", now), now - 90 * minute);
    EXPECT_EQ(ParseSince("24h", now), now - 24 * 60 * minute);
    // An age is a count with m, h or d, subtracted from now; 7d is 7 × 24 × 60 minutes back.
    EXPECT_EQ(ParseSince("7d", now), now - 7 * 24 * 60 * minute);
    EXPECT_EQ(ParseSince("2026-12-01", now), dayOne);
    EXPECT_EQ(ParseSince("2026-12-01T08:30", now), dayOne + (8 * 60 + 30) * minute);
    EXPECT_EQ(ParseSince("2026-12-01 00:00:10", now), dayOne + 10 * 1000 * 1000);
    // A bare number, an unknown unit, a negative age, month 13, a word, a trailing space and the
    // empty string all yield an empty result.
    for (const char* wrong : {"", "h", "7", "7y", "-1d", "2026-13-01", "yesterday", "24h "}) {
        EXPECT_FALSE(ParseSince(wrong, now)) << wrong;
    }
    // Seven microseconds become six fractional digits, followed by Z for UTC.
    EXPECT_EQ(TimeText(dayOne + 7), "2026-12-01T00:00:00.000007Z");
}

TEST(HistoryAddresses, RangesCoverTheirPrefixOnly) {
    using zembrik::AddressRange;
    // A /23 spans two /24s, so the high end is the last address of the second one.
    const StoredRange v4 = StoredRangeOf(*AddressRange::Parse("10.1.2.0/23"));
    EXPECT_EQ(v4.low, StoredAddress("10.1.2.0"));
    EXPECT_EQ(v4.high, StoredAddress("10.1.3.255"));
    const StoredRange v6 = StoredRangeOf(*AddressRange::Parse("2001:db8::/32"));
    EXPECT_EQ(v6.low, StoredAddress("2001:db8::"));
    EXPECT_EQ(v6.high, StoredAddress("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"));
    // Around clears the host bits past the prefix: 77 becomes 0 under a /24.
    EXPECT_EQ(AddressRange::Around(*zembrik::IpAddress::Parse("10.1.2.77"), 24).Text(),
              "10.1.2.0/24");
    EXPECT_EQ(AddressRange::Around(*zembrik::IpAddress::Parse("2001:db8:1:2:3:4:5:6"), 64).Text(),
              "2001:db8:1:2::/64");
    // A prefix over 32 for v4 or over 128 for v6 is rejected, as are a missing or non-numeric
    // prefix, a bare word and the empty string.
    for (const char* wrong : {"10.1.2.0/33", "10.1.2.0/", "10.1.2.0/x", "::/129", "host", ""}) {
        EXPECT_FALSE(AddressRange::Parse(wrong)) << wrong;
    }
}

// One attack whose name starts with "=" and whose data holds a comma, double quotes, an escape
// sequence and a newline.
class HostileExport : public HistoryTest {
  protected:
    void SetUp() override {
        WatchEvent attack = AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne);
        attack.senderName = "=cmd|' /C calc'!A0";
        attack.data = "a,\"b\"\x1b[31m\nline";
        Write({attack});
    }
    // Exports every attack with UTC times. It expects WriteAttacks to return 1, the number of rows
    // written.
    std::string Export(HistoryFormat format) {
        HistoryReader reader(Path());
        QSqlQuery rows = reader.Attacks({});
        std::ostringstream out;
        EXPECT_EQ(WriteAttacks(rows, format, out, HistoryClock(HistoryClock::Zone::Utc)), 1);
        return out.str();
    }
};

TEST_F(HostileExport, CsvQuotesCellsAndDisarmsFormulas) {
    const std::string csv = Export(HistoryFormat::Csv);
    EXPECT_THAT(
        csv,
        HasSubstr("time,kind,probe,sender,name,port,protocol,count,reactions,proven,data\r\n"));
    // The name gains a leading apostrophe, so a spreadsheet reads it as text. The data is quoted
    // with its quotes doubled, and its escape and newline stay inside the quotes. Probe and
    // reactions are empty cells, and rows end in CRLF.
    EXPECT_THAT(csv, HasSubstr("2026-12-01T00:00:00.000000Z,connection,,192.0.2.7,'=cmd|' /C "
                               "calc'!A0,23,tcp,1,,yes,\"a,\"\"b\"\"\x1b[31m\nline\"\r\n"));
}

TEST_F(HostileExport, JsonIsOneArrayOfObjects) {
    // The whole export parses as one JSON value, with one element per attack.
    const nlohmann::json rows = nlohmann::json::parse(Export(HistoryFormat::Json));
    ASSERT_EQ(rows.size(), 1u);
    // JSON keeps the name and the data exactly as given.
    EXPECT_EQ(rows[0]["name"], "=cmd|' /C calc'!A0");
    EXPECT_EQ(rows[0]["data"], "a,\"b\"\x1b[31m\nline");
    // Port is a number and sender_proven is a boolean.
    EXPECT_EQ(rows[0]["port"], 23);
    EXPECT_EQ(rows[0]["time"], "2026-12-01T00:00:00.000000Z");
    EXPECT_EQ(rows[0]["sender_proven"], true);
}

// A file of the version before learns which of its attacks had a proven sender from their kind;
// its marks had no such fact, and say nothing.
TEST_F(HistoryReading, AFileOfTheVersionBeforeTellsProvenSendersByTheirKind) {
    // A scan mark written as proven, so the check at the end shows the dropped column's fact is
    // not restored.
    Write({{.kind = EventKind::Scan,
            .text = "Possible PortScan Detected.",
            .senderAddress = "192.0.2.7",
            .timeMicroseconds = dayOne + 71 * minute,
            .senderProven = true}});
    {
        // Makes the file look like schema version 3 by removing both sender_proven columns and
        // setting that version; the scope closes the connection before the next write opens the
        // file.
        SqlFile file(Path());
        ASSERT_TRUE(file.Exec("ALTER TABLE attacks DROP COLUMN sender_proven"));
        ASSERT_TRUE(file.Exec("ALTER TABLE marks DROP COLUMN sender_proven"));
        ASSERT_TRUE(file.Exec("PRAGMA user_version = 3"));
    }
    // This write opens the old file, which brings it to the current schema version checked below.
    Write({AttackEvent(EventKind::Datagram, "198.51.100.4", 19, dayOne + 72 * minute)});
    HistoryReader reader(Path());
    QSqlQuery rows = reader.Attacks({});
    std::vector<std::pair<std::string, int>> proven;  // -1: nothing said
    while (rows.next()) {
        const QVariant value = rows.value(attackSenderProven);
        proven.emplace_back(rows.value(attackKind).toString().toStdString(),
                            value.isNull() ? -1 : value.toInt());
    }
    // SetUp's five attacks are followed by the new datagram. Connections read 1 while probes and
    // datagrams read 0, the same as the filter cases give for a file that kept the column.
    EXPECT_EQ(proven, (std::vector<std::pair<std::string, int>>{{"connection", 1},
                                                                {"probe", 0},
                                                                {"datagram", 0},
                                                                {"connection", 1},
                                                                {"connection", 1},
                                                                {"datagram", 0}}));
    SqlFile file(Path());
    EXPECT_EQ(file.Value("PRAGMA user_version").toInt(), historySchemaVersion);
    // The scan was written as proven, yet after the upgrade its mark is null.
    EXPECT_TRUE(file.Value("SELECT sender_proven FROM marks WHERE kind = 'scan'").isNull());
}

TEST_F(HostileExport, TheTableShowsNoControlCharacter) {
    const std::string table = Export(HistoryFormat::Table);
    // Two newlines: one line before the attack row and the attack row itself, so the newline in
    // the data did not start a third line.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2);
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
    // The escape and the newline inside the data each show as "?".
    EXPECT_THAT(table, HasSubstr("a,\"b\"?[31m?line\n"));
}

}  // namespace
