// The events file: one whole JSON line per event, appended across runs; a file that cannot be
// opened or written is reported once and the events go on; a write that stops short (a full
// disk) leaves no half line behind.
#include "outputs/eventsfile/JsonLinesSink.h"

#include "support/FileSizeLimit.h"
#include "support/LinesOf.h"
#include "support/TempDir.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Only the sender address varies between calls, so SenderOf tells lines apart and checks their
// order.
WatchEvent ConnectionEvent(const std::string& address) {
    return {.kind = EventKind::Connection,
            .time = 1797106564,
            .text = "Connection: " + address + " on port 31337 tcp",
            .senderAddress = address,
            .watchedPort = 31337,
            .protocol = "tcp",
            .attackCount = 1};
}

// A line that fails to parse gives a null document whose src_addr reads as an empty text, so a
// broken line shows up as a mismatch.
std::string SenderOf(const std::string& line) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(line))["src_addr"]
        .toString()
        .toStdString();
}

class JsonLinesSinkTest : public testing::Test {
  protected:
    JsonLinesSink sink{[this](const std::string& problem) { problems.push_back(problem); }};
    std::vector<std::string> problems;
    TempDir dir;
    // Built from dir, so it must stay declared after dir for dir to exist by then.
    const std::string path = dir.File("events.json");
};

// The earlier line must survive, so Open appends and never truncates; Flush, not Close, makes the
// second line readable while the sink stays open.
TEST_F(JsonLinesSinkTest, AppendsOneWholeLinePerEventAcrossOpenings) {
    WriteFile(path, "{\"event\":\"earlier\"}\n");
    ASSERT_TRUE(sink.Open(path));
    sink.Deliver(ConnectionEvent("192.0.2.1"));
    sink.Close();
    ASSERT_TRUE(sink.Open(path));
    sink.Deliver(ConnectionEvent("192.0.2.2"));
    sink.Flush();

    const std::string text = ReadFile(path);
    // A final newline proves the last line is whole, not just present.
    ASSERT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = LinesOf(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"event\":\"earlier\"}");
    EXPECT_EQ(SenderOf(lines[1]), "192.0.2.1");
    EXPECT_EQ(SenderOf(lines[2]), "192.0.2.2");
    EXPECT_TRUE(problems.empty());
}

// Events come faster than one write each; closing writes what waits, every line whole and in
// the order delivered.
TEST_F(JsonLinesSinkTest, ABurstReachesTheFileInOrderByClosing) {
    ASSERT_TRUE(sink.Open(path));
    constexpr int burst = 10000;
    for (int i = 0; i < burst; ++i) {
        sink.Deliver(
            ConnectionEvent("192.0." + std::to_string(i / 256) + "." + std::to_string(i % 256)));
    }
    sink.Close();
    const std::vector<std::string> lines = LinesOf(ReadFile(path));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(burst));
    for (int i = 0; i < burst; ++i) {
        ASSERT_EQ(SenderOf(lines[i]),
                  "192.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    }
}

TEST_F(JsonLinesSinkTest, AClosedSinkWritesNothing) {
    ASSERT_TRUE(sink.Open(path));
    sink.Close();
    sink.Deliver(ConnectionEvent("192.0.2.1"));
    // The file exists but is empty, because Open created it and Deliver after Close writes
    // nothing.
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(JsonLinesSinkTest, AFileThatCannotBeOpenedIsReportedOnceWithItsName) {
    const std::string missing = dir.File("no-such-directory/events.json");
    EXPECT_FALSE(sink.Open(missing));
    // This Deliver to a sink that never opened must not add a second report.
    sink.Deliver(ConnectionEvent("192.0.2.1"));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "The events file \"" + missing +
                               "\" could not be opened (No such file or directory); events go on "
                               "to the log.");
}

// The expected reason is the system's text for a write past the process's file size limit. Two
// events in the limited scope give one report; after it, the third event writes again without a
// new report, and only its line is in the file, so failed lines are not retried.
TEST_F(JsonLinesSinkTest, AFullDiskIsReportedOnceUntilWritingWorksAgain) {
    ASSERT_TRUE(sink.Open(path));
    {
        FileSizeLimit full(0);
        sink.Deliver(ConnectionEvent("192.0.2.1"));
        sink.Deliver(ConnectionEvent("192.0.2.2"));
        sink.Flush();
    }
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("could not be written (File too large)"), std::string::npos)
        << problems[0];

    sink.Deliver(ConnectionEvent("192.0.2.3"));
    sink.Flush();
    EXPECT_EQ(problems.size(), 1u);
    const std::vector<std::string> lines = LinesOf(ReadFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(SenderOf(lines[0]), "192.0.2.3");
}

TEST_F(JsonLinesSinkTest, AWriteThatStopsShortIsTakenBackLeavingNoHalfLine) {
    ASSERT_TRUE(sink.Open(path));
    sink.Deliver(ConnectionEvent("192.0.2.1"));
    sink.Flush();
    const std::string before = ReadFile(path);
    {
        // Forty bytes is less than one event line, so the write gets partway through; the sink
        // must cut the file back to its earlier length, and the next event then lands as the
        // second whole line.
        FileSizeLimit limit(before.size() + 40);
        sink.Deliver(ConnectionEvent("192.0.2.2"));
        sink.Flush();
    }
    EXPECT_EQ(ReadFile(path), before);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("could not be written"), std::string::npos) << problems[0];

    sink.Deliver(ConnectionEvent("192.0.2.3"));
    sink.Flush();
    const std::vector<std::string> lines = LinesOf(ReadFile(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(SenderOf(lines[1]), "192.0.2.3");
}

TEST_F(JsonLinesSinkTest, ANewEventsFileIsReadableByItsOwnerAlone) {
    ASSERT_TRUE(sink.Open(path));
    sink.Deliver(ConnectionEvent("192.0.2.1"));
    sink.Flush();
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace
