// The metrics file: off without a directory, written whole at once (no temporary file left, no
// half file seen), readable by the node exporter's user, accepted by promtool, and a directory
// that cannot be written reported once per run of failures and counted. The timer's tick handler
// is called directly.
#include "outputs/metrics/MetricsSink.h"

#include "support/TempDir.h"

#include <QProcess>
#include <QStandardPaths>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

WatchEvent Connection(std::uint16_t port) {
    return {.kind = EventKind::Connection,
            .time = 1'800'000'000,
            .senderAddress = "192.0.2.7",
            .watchedPort = port,
            .protocol = "tcp",
            .senderProven = true};
}

class MetricsSinkTest : public testing::Test {
  protected:
    std::string PromFile() const { return dir.File(MetricsFile::fileName); }
    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempDir dir;
    std::vector<std::string> problems;
    MetricsSink sink{[this](const std::string& problem) { problems.push_back(problem); },
                     [] { return AttackMetrics::WatchState{.portsWatched = 2, .portsOpen = 2}; }};
    MetricsFile metricsFile;
};

TEST_F(MetricsSinkTest, WithoutADirectoryNothingIsWritten) {
    sink.Deliver(Connection(139));
    sink.WriteTimer();
    sink.WriteNow();
    EXPECT_FALSE(sink.WriteTimerActive());
    EXPECT_TRUE(FileNames().empty());
}

TEST_F(MetricsSinkTest, TheFileIsWrittenAtOnceOnEachTickAndAtExitAndPromtoolAcceptsIt) {
    sink.SetDirectory(dir.Path());
    EXPECT_TRUE(sink.WriteTimerActive());
    sink.Deliver(Connection(139));
    sink.WriteNow();
    EXPECT_THAT(
        ReadFile(PromFile()),
        HasSubstr("zembrik_attacks_total{port=\"139\",protocol=\"tcp\",kind=\"connection\",sender_"
                  "proven=\"true\"} 1\n"));
    sink.Deliver(Connection(139));
    sink.WriteTimer();
    sink.WriteNow();
    EXPECT_THAT(
        ReadFile(PromFile()),
        HasSubstr("zembrik_attacks_total{port=\"139\",protocol=\"tcp\",kind=\"connection\",sender_"
                  "proven=\"true\"} 2\n"));
    EXPECT_EQ(FileNames(), std::vector<std::string>{MetricsFile::fileName});

    struct stat status {};
    ASSERT_EQ(stat(PromFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_TRUE(problems.empty());

    const QString promtool = QStandardPaths::findExecutable("promtool");
    if (promtool.isEmpty()) {
        GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    }
    QProcess check;
    check.setStandardInputFile(QString::fromStdString(PromFile()));
    check.start(promtool, {"check", "metrics"});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

TEST_F(MetricsSinkTest, ADirectoryThatCannotBeWrittenIsReportedOnceAndCounted) {
    const std::string missing = dir.File("not-yet");
    sink.SetDirectory(missing);
    sink.WriteNow();
    sink.WriteTimer();
    sink.WriteNow();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], HasSubstr("\"" + missing + "\""));
    EXPECT_THAT(problems[0], HasSubstr("No such file or directory"));
    EXPECT_GE(sink.Failures(), 2u);

    // Once it works again, the next failure is news again.
    std::filesystem::create_directory(missing);
    sink.WriteNow();
    EXPECT_EQ(problems.size(), 1u);
    std::filesystem::remove_all(missing);
    sink.WriteNow();
    EXPECT_EQ(problems.size(), 2u);
}

TEST_F(MetricsSinkTest, OnlyTheNewestTextWaitsWhileTheWorkerIsBusy) {
    // Many writes queued faster than the worker writes end in one file holding the last text.
    for (int i = 0; i < 200; ++i) {
        metricsFile.Write(dir.Path(), "zembrik_test " + std::to_string(i) + "\n");
    }
    ASSERT_TRUE(metricsFile.Flush(10s));
    EXPECT_EQ(ReadFile(PromFile()), "zembrik_test 199\n");
    EXPECT_EQ(metricsFile.Failures(), 0u);
}

TEST_F(MetricsSinkTest, AFailedWriteLeavesNoTemporaryFileBehind) {
    // The temporary file is written, but cannot take the place of a directory of the file's name.
    std::filesystem::create_directory(PromFile());
    metricsFile.Write(dir.Path(), "zembrik_test 1\n");
    ASSERT_TRUE(metricsFile.Flush(10s));
    EXPECT_EQ(metricsFile.Failures(), 1u);
    EXPECT_EQ(FileNames(), std::vector<std::string>{MetricsFile::fileName});
}

}  // namespace
