// `zembrik --history` from its command line to its output and exit code: the options that select
// (--since, --until, --sender, --port, --kind, --limit), values with spaces around them, senders
// that look like ranges but are none, and the exit codes that tell "no history" from an error.
#include "app/CommandLine.h"
#include "outputs/history/HistorySink.h"

#include "support/SqlFile.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using testing::HasSubstr;

// The number of microseconds in one minute, 60 × 1000 × 1000 = 60,000,000, which matches the unit
// of timeMicroseconds.
constexpr std::int64_t minute = 60LL * 1000 * 1000;

// Puts "zembrik --history" in front, so each test passes only the selecting options; each argument
// stays a separate item, so spaces inside a value remain part of that value.
CommandLine Parse(std::vector<QString> arguments) {
    QStringList list{"zembrik", "--history"};
    for (const QString& argument : arguments) {
        list << argument;
    }
    return ParseCommandLine(list);
}

TEST(HistoryCommandLine, RefusesWhatItCannotTakeInOneLine) {
    // Prefix lengths beyond 32 for IPv4 or 128 for IPv6, a non-numeric prefix, an octet of 999, a
    // kind the parser does not accept, a zero or non-numeric limit, a word for --until, and a port
    // above 65535.
    const std::vector<std::vector<QString>> refused = {
        {"--sender", "999.1.1.1/40"}, {"--sender", "10.0.0.0/33"}, {"--sender", "2001:db8::/129"},
        {"--sender", "10.0.0.0/x"},   {"--kind", "scan"},          {"--limit", "0"},
        {"--limit", "ten"},           {"--until", "yesterday"},    {"--port", "70000"}};
    for (const auto& arguments : refused) {
        const CommandLine line = Parse(arguments);
        EXPECT_EQ(line.action, CommandLine::Action::Refuse) << arguments[1].toStdString();
        // The refusal text is a single line and names the option that caused it, which is
        // arguments[0].
        EXPECT_EQ(line.text.find('\n'), std::string::npos) << line.text;
        EXPECT_THAT(line.text, HasSubstr(arguments[0].toStdString())) << line.text;
    }
}

TEST(HistoryCommandLine, IgnoresSpacesAroundValues) {
    const CommandLine line = Parse({"--sender", " 192.0.2.0/24 ", "--port", " 23", "--kind",
                                    "probe ", "--limit", " 5 ", "--format", " csv"});
    ASSERT_EQ(line.action, CommandLine::Action::ShowHistory) << line.text;
    EXPECT_EQ(line.history.filter.sender, "192.0.2.0/24");
    EXPECT_EQ(line.history.filter.port, 23);
    EXPECT_EQ(line.history.filter.kind, "probe");
    EXPECT_EQ(line.history.limit, 5);
    EXPECT_EQ(line.history.format, HistoryFormat::Csv);
}

TEST(HistoryCommandLine, SelectingOptionsNeedHistory) {
    // Without --history, even a well-formed value such as "1" is refused.
    for (const QString option : {"--until", "--kind", "--limit"}) {
        const CommandLine line = ParseCommandLine({"zembrik", option, "1"});
        EXPECT_EQ(line.action, CommandLine::Action::Refuse) << option.toStdString();
    }
}

class PrintHistoryTest : public testing::Test {
  protected:
    // Each call opens the sink on the fixture's path and gives every event a time minutesAgo
    // before `now`; it waits up to ten seconds for the writer, so the file is complete before
    // Print reads it.
    void Write(const std::vector<std::pair<std::string, std::int64_t>>& senderAges,
               EventKind kind = EventKind::Connection) {
        HistorySink sink([](const std::string&) {});
        sink.Open(path, {});
        for (const auto& [address, minutesAgo] : senderAges) {
            WatchEvent event{.kind = kind, .senderAddress = address, .watchedPort = 23};
            event.protocol = kind == EventKind::Datagram ? "udp" : "tcp";
            // For example, 300 minutes ago is now − 300 × 60,000,000 = now − 18,000,000,000 µs.
            event.timeMicroseconds = now - minutesAgo * minute;
            sink.Deliver(event);
        }
        ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
        sink.Close();
    }

    int Print(const CommandLine& line) {
        if (line.action != CommandLine::Action::ShowHistory) {
            ADD_FAILURE() << line.text;
            return -1;
        }
        HistoryRequest request = line.history;
        // Replaces whatever path the parser chose, so the printer reads the file that Write
        // filled.
        request.path = path;
        std::ostringstream out;
        std::ostringstream err;
        const int status = PrintHistory(request, out, err);
        printed = out.str();
        said = err.str();
        return status;
    }
    // The senders printed as CSV, in order.
    std::vector<std::string> Senders() const {
        std::vector<std::string> senders;
        std::istringstream lines(printed);
        std::string line;
        std::getline(lines, line);  // the titles
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string field;
            // The sender is the fourth comma-separated field; reading stops there, and earlier
            // fields must hold no commas.
            for (int i = 0; i < 4; ++i) {
                std::getline(fields, field, ',');
            }
            senders.push_back(field);
        }
        return senders;
    }

    TempDir dir;
    std::string path = dir.File("history.sqlite");
    const std::int64_t now = NowMicroseconds();
    std::string printed;
    std::string said;
};

TEST_F(PrintHistoryTest, UntilKindAndLimitSelect) {
    Write({{"192.0.2.1", 300}, {"192.0.2.2", 200}, {"192.0.2.3", 100}, {"192.0.2.4", 10}});
    Write({{"198.51.100.1", 50}}, EventKind::Datagram);
    // --until 2h keeps only events at least 120 minutes old: those from 300 and 200 minutes ago,
    // not the ones from 100, 50 or 10.
    EXPECT_EQ(Print(Parse({"--format", "csv", "--until", "2h"})), historyPrinted) << said;
    EXPECT_EQ(Senders(), (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
    EXPECT_EQ(Print(Parse({"--format", "csv", "--kind", "datagram"})), historyPrinted);
    EXPECT_EQ(Senders(), (std::vector<std::string>{"198.51.100.1"}));
    // The newest two, still oldest first.
    EXPECT_EQ(Print(Parse({"--format", "csv", "--limit", "2"})), historyPrinted);
    EXPECT_EQ(Senders(), (std::vector<std::string>{"198.51.100.1", "192.0.2.4"}));
    EXPECT_EQ(
        Print(Parse({"--format", "csv", "--limit", "2", "--kind", "connection", "--until", "1h"})),
        historyPrinted);
    // Connections at least an hour old are those from 300, 200 and 100 minutes ago; the limit
    // keeps the newest two.
    EXPECT_EQ(Senders(), (std::vector<std::string>{"192.0.2.2", "192.0.2.3"}));
    // A range with a space after it still selects.
    EXPECT_EQ(Print(Parse({"--format", "csv", "--sender", "192.0.2.0/30 "})), historyPrinted);
    EXPECT_EQ(Senders(), (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.3"}));
    // Nothing selected is no error.
    EXPECT_EQ(Print(Parse({"--sender", "203.0.113.0/24"})), historyPrinted);
}

TEST_F(PrintHistoryTest, NoHistoryAndAnUnreadableOneHaveTheirOwnExitCodes) {
    // No file exists yet at the path.
    EXPECT_EQ(Print(Parse({})), historyMissing);
    EXPECT_THAT(said, HasSubstr("There is no history in"));
    // A file at the path whose user_version is 0 still counts as no history.
    SqlFile(path).Exec("PRAGMA user_version = 0");
    EXPECT_EQ(Print(Parse({})), historyMissing);

    std::filesystem::remove(path);
    // A directory where the file should be is unreadable, and the message is exactly one line.
    std::filesystem::create_directory(path);
    EXPECT_EQ(Print(Parse({})), historyUnreadable);
    EXPECT_THAT(said, HasSubstr("is a directory"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    std::filesystem::remove(path);
    // 4096 bytes of 'Z' are not an SQLite database, so this counts as unreadable, not missing.
    WriteFile(path, std::string(4096, 'Z'));
    EXPECT_EQ(Print(Parse({})), historyUnreadable);
    EXPECT_NE(historyUnreadable, historyMissing);
}

}  // namespace
