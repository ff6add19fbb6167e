// Retention: attacks older than the days kept leave the history, the oldest leave while the file
// is over its size, each run says once what it removed, and a run with nothing to remove is
// silent.
#include "HistoryFixture.h"

#include "history/HistoryFilter.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

// One day, built from the fixture's minute the same way the attack times here are.
constexpr std::int64_t day = 24 * 60 * minute;

TEST_F(HistoryTest, AttacksOlderThanTheDaysKeptArePrunedWithTheirIncidentsAndSaidOnce) {
    const std::int64_t now = NowMicroseconds();
    std::vector<WatchEvent> events;
    // Fifty attacks forty days old, one microsecond apart: past a 30-day limit but inside the
    // first write's 90.
    for (int i = 0; i < 50; ++i) {
        events.push_back(AttackEvent(EventKind::Connection, "192.0.2.7", 23, now - 40 * day + i));
    }
    // A mark of the same age, which the count of marks below expects to leave with the attacks.
    events.push_back(MarkEvent(EventKind::Start, "Zembrik 2.0 started.", now - 40 * day));
    // The only attack young enough to stay under a 30-day limit.
    events.push_back(AttackEvent(EventKind::Connection, "192.0.2.8", 23, now - 10 * day));
    // With 90 days kept, nothing is old enough, so the run reports nothing.
    Write(events, {.days = 90});
    EXPECT_THAT(reports, testing::IsEmpty());

    // No events and a shorter limit, so the single report comes from pruning alone.
    Write({}, {.days = 30});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "History pruned 50 attacks: 50 older than 30 days.");
    SqlFile file(Path());
    EXPECT_EQ(file.Value("SELECT group_concat(address_text) FROM attacks").toString(), "192.0.2.8");
    EXPECT_EQ(file.Value("SELECT count(*) FROM incidents").toInt(), 1);
    EXPECT_EQ(file.Value("SELECT count(*) FROM marks").toInt(), 0);
    // Only the surviving attack's hour keeps a count, and that count is 1.
    EXPECT_EQ(file.Value("SELECT group_concat(count) FROM attack_hours").toString(), "1")
        << "the pruned attacks' hour goes with them";
}

TEST_F(HistoryTest, AgePruningRemovesEveryOldAttackInOneRunHoweverMany) {
    // More old attacks than one step of the pruner removes.
    const std::int64_t now = NowMicroseconds();
    std::vector<WatchEvent> events;
    for (int i = 0; i < 45000; ++i) {
        events.push_back(AttackEvent(EventKind::Datagram, "192.0.2.7", 19, now - 40 * day + i));
    }
    events.push_back(AttackEvent(EventKind::Datagram, "192.0.2.8", 19, now - day));
    Write(events, {.days = 90});
    // Drops anything the first run said, so the size check counts only the pruning run's report.
    reports.clear();

    Write({}, {.days = 30});
    ASSERT_EQ(reports.size(), 1u);
    // All 45000 go in one run, and that run gives one report for all of them.
    EXPECT_EQ(reports[0], "History pruned 45000 attacks: 45000 older than 30 days.");
    SqlFile file(Path());
    EXPECT_EQ(file.Value("SELECT group_concat(address_text) FROM attacks").toString(), "192.0.2.8");
}

TEST_F(HistoryTest, TheOldestAttacksArePrunedWhileTheFileIsOverItsSize) {
    const std::int64_t now = NowMicroseconds();
    std::vector<WatchEvent> events;
    // 30000 attacks with 100 bytes of data each, which is enough to pass the 3 MB check below.
    for (int i = 0; i < 30000; ++i) {
        WatchEvent event = AttackEvent(EventKind::Datagram, "192.0.2.7", 19, now - day + i);
        event.data = std::string(100, 'x');
        events.push_back(std::move(event));
    }
    // With both limits 0, this write leaves the file over 3 MB, so here 0 sets no limit.
    Write(events, {.days = 0, .maxMegabytes = 0});
    EXPECT_GT(std::filesystem::file_size(Path()), 3u * 1024 * 1024);
    reports.clear();

    Write({}, {.days = 0, .maxMegabytes = 1});
    ASSERT_EQ(reports.size(), 1u);
    // How many attacks go depends on the file's size on disk, so only the wording is matched.
    EXPECT_THAT(reports[0], testing::MatchesRegex("History pruned [0-9]+ attacks: [0-9]+ to stay "
                                                  "under 1 MB\\."));
    SqlFile file(Path());
    EXPECT_LT(file.Value("SELECT count(*) FROM attacks").toInt(), 30000);
    // The last attack added, at i = 29999, must survive, so pruning takes from the oldest end.
    EXPECT_EQ(file.Value("SELECT max(time_us) FROM attacks").toLongLong(), now - day + 29999)
        << "the newest are kept";
    EXPECT_LE(std::filesystem::file_size(Path()), 2u * 1024 * 1024);
}

// The size limit bounds what the history takes on disk: the database with its write-ahead log,
// while the writer runs after pruning and once it has closed.
TEST_F(HistoryTest, PruningKeepsTheDatabaseWithItsLogWithinTheLimit) {
    const std::int64_t now = NowMicroseconds();
    std::vector<WatchEvent> events;
    for (int i = 0; i < 60000; ++i) {
        WatchEvent event = AttackEvent(EventKind::Datagram, "192.0.2.7", 19, now - day + i);
        event.data = std::string(100, 'x');
        events.push_back(std::move(event));
    }
    Write(events, {.days = 0, .maxMegabytes = 0});
    ASSERT_GT(std::filesystem::file_size(Path()), 8u * 1024 * 1024);
    // Sums the database and its log. A file that is absent counts as 0 bytes, because the
    // error_code overload reports it instead of throwing.
    const auto onDisk = [this] {
        std::uintmax_t bytes = 0;
        for (const std::string suffix : {"", "-wal"}) {
            std::error_code missing;
            const std::uintmax_t size = std::filesystem::file_size(Path() + suffix, missing);
            bytes += missing ? 0 : size;
        }
        return bytes;
    };
    constexpr std::uintmax_t limit = 2u * 1024 * 1024;

    HistorySink sink(Recorder());
    // Opening with a 2 MB limit prunes the 8 MB file; the wait lets the writer finish before sizes
    // are read.
    sink.Open(Path(), {.days = 0, .maxMegabytes = 2});
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(20)));
    TakeReports();
    ASSERT_EQ(reports.size(), 1u) << "pruned";
    EXPECT_LE(onDisk(), limit) << "while the writer runs";
    sink.Close();
    EXPECT_LE(onDisk(), limit) << "after it closed";
    // After Close, neither the log nor the shared-memory file is left beside the database.
    EXPECT_FALSE(std::filesystem::exists(Path() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(Path() + "-shm"));
}

}  // namespace
