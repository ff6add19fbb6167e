// A history that could be written at the start but not for a while (another program holds its
// write lock past the busy time-out, the disk is full) pauses instead of stopping: it says so
// once, keeps what waits, tries again and says once that it resumed, with nothing lost.
#include "HistoryFixture.h"

#include <gmock/gmock.h>

#include <sys/resource.h>

#include <csignal>

using testing::HasSubstr;

namespace {

class HistoryPause : public HistoryTest {
  protected:
    // Lets reports arrive until one holds the text, for at most 30 s.
    bool WaitForReport(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            TakeReports();
            for (const std::string& sentence : reports) {
                if (sentence.find(text) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::vector<WatchEvent> Attacks(int count, std::int64_t from, std::size_t dataBytes = 0) {
        std::vector<WatchEvent> events;
        for (int i = 0; i < count; ++i) {
            WatchEvent event = AttackEvent(EventKind::Datagram, "192.0.2.7", 19, from + i);
            event.data = std::string(dataBytes, 'd');
            events.push_back(std::move(event));
        }
        return events;
    }
    void ExpectOnePauseAndOneResumption() {
        TakeReports();
        EXPECT_EQ(
            std::count_if(reports.begin(), reports.end(),
                          [](const std::string& s) { return s.starts_with("History paused: \""); }),
            1)
            << testing::PrintToString(reports);
        EXPECT_EQ(std::count_if(
                      reports.begin(), reports.end(),
                      [](const std::string& s) { return s.starts_with("History resumed: \""); }),
                  1)
            << testing::PrintToString(reports);
    }
};

TEST_F(HistoryPause, ALockHeldPastTheBusyTimeOutPausesAndNothingIsLost) {
    HistorySink sink(Recorder());
    sink.Open(Path(), {});
    for (const WatchEvent& event : Attacks(10, dayOne)) {
        sink.Deliver(event);
    }
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(20)));
    {
        SqlFile other(Path());
        ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
        for (const WatchEvent& event : Attacks(50, dayOne + minute)) {
            sink.Deliver(event);
        }
        ASSERT_TRUE(WaitForReport("History paused")) << testing::PrintToString(reports);
        EXPECT_THAT(reports.back(), HasSubstr("database is locked"));
        // More arrive while it waits.
        for (const WatchEvent& event : Attacks(50, dayOne + 2 * minute)) {
            sink.Deliver(event);
        }
        ASSERT_TRUE(other.Exec("COMMIT"));
    }
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(30)));
    ASSERT_TRUE(WaitForReport("History resumed"));
    sink.Close();
    ExpectOnePauseAndOneResumption();
    SqlFile file(Path());
    EXPECT_EQ(file.Value("SELECT count(*) FROM attacks").toInt(), 110);
    EXPECT_EQ(file.Value("SELECT count(DISTINCT time_us) FROM attacks").toInt(), 110);
}

TEST_F(HistoryPause, AFullDiskPausesUntilThereIsRoomAgain) {
    HistorySink sink(Recorder());
    sink.Open(Path(), {});
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(20)));
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit full = previous;
    full.rlim_cur = 0;  // no file may grow, as on a full disk
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    // Far more than the file and its log hold yet, so the write must grow them.
    for (const WatchEvent& event : Attacks(3000, dayOne, 1000)) {
        sink.Deliver(event);
    }
    const bool paused = WaitForReport("History paused");
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(paused) << testing::PrintToString(reports);
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(60)));
    ASSERT_TRUE(WaitForReport("History resumed"));
    sink.Close();
    ExpectOnePauseAndOneResumption();
    SqlFile file(Path());
    EXPECT_EQ(file.Value("SELECT count(*) FROM attacks").toInt(), 3000);
    EXPECT_EQ(file.Value("PRAGMA integrity_check").toString(), "ok");
}

}  // namespace
