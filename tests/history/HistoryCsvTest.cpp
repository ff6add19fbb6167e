// CSV cells of names and data the senders chose: every character a spreadsheet starts a formula
// with is disarmed, and every character that ends a cell or a row is quoted.
#include "HistoryFixture.h"

#include "history/HistoryExport.h"
#include "history/HistoryReader.h"

#include <sstream>

namespace {

// The CSV row of one attack whose name is the given text (the header row left out).
std::string CsvRowWithName(const std::string& path, const std::string& name) {
    HistoryReader reader(path);
    EXPECT_TRUE(reader.IsOpen()) << reader.Problem();
    QSqlQuery rows = reader.Attacks({.sender = name});
    std::ostringstream out;
    WriteAttacks(rows, HistoryFormat::Csv, out);
    const std::string csv = out.str();
    return csv.substr(csv.find("\r\n") + 2);
}

TEST_F(HistoryTest, CsvDisarmsEveryFormulaStartAndQuotesEveryBreak) {
    struct Case {
        std::string name;
        std::string cell;
    };
    const std::vector<Case> cases = {{"=one", "'=one"},          {"+two", "'+two"},
                                     {"-three", "'-three"},      {"@four", "'@four"},
                                     {"a\rfive", "\"a\rfive\""}, {"a\nsix", "\"a\nsix\""},
                                     {"a,seven", "\"a,seven\""}, {"eight", "eight"}};
    std::vector<WatchEvent> events;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        WatchEvent attack = AttackEvent(EventKind::Connection, "192.0.2.7", 23,
                                        dayOne + static_cast<std::int64_t>(i) * minute);
        attack.senderName = cases[i].name;
        events.push_back(attack);
    }
    Write(events);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string row = CsvRowWithName(Path(), c.name);
        EXPECT_NE(row.find(",192.0.2.7," + c.cell + ",23,"), std::string::npos) << row;
    }
}

}  // namespace
