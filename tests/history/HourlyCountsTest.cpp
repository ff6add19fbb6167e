// The hourly counts behind the charts: kept by every write and prune, built from the attacks of a
// file of the version before them, and giving for any range and kind the buckets that counting
// the attacks one by one gives.
#include "HistoryFixture.h"

#include "history/HistoryReader.h"
#include "history/HistorySchema.h"

#include <map>
#include <tuple>
#include <utility>

namespace {

// Hour and day in the unit of the attack times; the bucket sizes the charts are read with.
constexpr std::int64_t hour = 60 * minute;
constexpr std::int64_t day = 24 * hour;

using Buckets = std::map<std::pair<std::int64_t, std::string>, std::int64_t>;

class HourlyCounts : public HistoryTest {
  protected:
    // Three days of attacks of every kind at odd times, some folded.
    void SetUp() override {
        // 300 attacks, 17 minutes plus i microseconds apart, so they cover about 85 hours. Kinds
        // rotate, and folded counts run from 1 to 4.
        for (int i = 0; i < 300; ++i) {
            const EventKind kind = i % 3 == 0   ? EventKind::Connection
                                   : i % 3 == 1 ? EventKind::Datagram
                                                : EventKind::Probe;
            WatchEvent event =
                AttackEvent(kind, "192.0.2." + std::to_string(i % 7),
                            static_cast<std::uint16_t>(20 + i % 5), dayOne + i * 17 * minute + i);
            event.foldedCount = static_cast<std::uint32_t>(1 + i % 4);
            events.push_back(event);
        }
        Write(events);
    }

    // The buckets counted from the events themselves.
    Buckets Expected(const HistoryFilter& filter, std::int64_t bucket, std::int64_t keptFrom = 0) {
        // An event is kept when from ≤ time < to and it is not older than keptFrom. Its folded
        // count is added to a bucket that starts at its time rounded down to a multiple of bucket.
        Buckets buckets;
        for (const WatchEvent& event : events) {
            const std::int64_t time = event.timeMicroseconds;
            const std::string kind(EventName(event.kind));
            if (time < keptFrom || (filter.fromMicroseconds && time < *filter.fromMicroseconds) ||
                (filter.toMicroseconds && time >= *filter.toMicroseconds) ||
                (!filter.kind.empty() && kind != filter.kind)) {
                continue;
            }
            // For example, i = 4 is at dayOne + 68 min + 4 µs, a datagram with a count of 1, so it
            // goes to the hour bucket at dayOne + 60 min.
            buckets[{time / bucket * bucket, kind}] += event.foldedCount;
        }
        return buckets;
    }

    Buckets Read(const HistoryFilter& filter, std::int64_t bucket) {
        HistoryReader reader(Path());
        EXPECT_TRUE(reader.IsOpen()) << reader.Problem();
        Buckets buckets;
        // Entries are summed under the same start and kind keys, so the comparison with Expected
        // does not depend on the reader's order.
        for (const TimeBucketCount& entry : reader.AttacksOverTime(filter, bucket)) {
            buckets[{entry.startMicroseconds, entry.kind}] += entry.count;
        }
        return buckets;
    }

    void ExpectEveryRangeCounted(std::int64_t keptFrom = 0) {
        // Ranges that start or end inside an hour check that part-hours at the edges still give
        // the one-by-one totals.
        const std::vector<std::tuple<const char*, HistoryFilter>> ranges{
            {"everything", {}},
            {"odd ends",
             {.fromMicroseconds = dayOne + 95 * minute + 13,
              .toMicroseconds = dayOne + 2 * day + 7 * minute}},
            {"within one hour",
             {.fromMicroseconds = dayOne + 65 * minute, .toMicroseconds = dayOne + 70 * minute}},
            {"whole hours", {.fromMicroseconds = dayOne + hour, .toMicroseconds = dayOne + day}},
            {"probes from an odd time",
             {.fromMicroseconds = dayOne + 7 * hour + 1, .kind = "probe"}},
        };
        for (const auto& [name, filter] : ranges) {
            // Both hour and day buckets, the day buckets grouping many hourly counts.
            for (const std::int64_t bucket : {hour, day}) {
                EXPECT_EQ(Read(filter, bucket), Expected(filter, bucket, keptFrom))
                    << name << ", buckets of " << bucket / hour << " h";
            }
        }
    }

    std::vector<WatchEvent> events;
};

TEST_F(HourlyCounts, GiveTheBucketsOfTheAttacksForAnyRangeAndKind) {
    ExpectEveryRangeCounted();
    SqlFile file(Path());
    // Fewer rows than attacks shows the table holds counts per hour and kind, not per attack.
    EXPECT_LT(file.Value("SELECT count(*) FROM attack_hours").toInt(), 300)
        << "one row per hour and kind";
}

TEST_F(HourlyCounts, FollowThePruning) {
    const std::int64_t keptFrom = dayOne + day + 30 * minute;
    {
        SqlFile file(Path());
        // A plain DELETE, outside the sink, after which the hourly counts must still match the
        // surviving attacks.
        ASSERT_TRUE(file.Exec(QString("DELETE FROM attacks WHERE time_us < %1").arg(keptFrom)));
    }
    ExpectEveryRangeCounted(keptFrom);
}

TEST_F(HourlyCounts, AreBuiltFromTheAttacksOfAFileOfTheVersionBefore) {
    {
        SqlFile file(Path());
        // Turns the file into version 2: no hourly table or its triggers, no sender_proven
        // columns.
        ASSERT_TRUE(file.Exec("DROP TRIGGER attack_hours_insert"));
        ASSERT_TRUE(file.Exec("DROP TRIGGER attack_hours_delete"));
        ASSERT_TRUE(file.Exec("DROP TABLE attack_hours"));
        ASSERT_TRUE(file.Exec("ALTER TABLE attacks DROP COLUMN sender_proven"));
        ASSERT_TRUE(file.Exec("ALTER TABLE marks DROP COLUMN sender_proven"));
        ASSERT_TRUE(file.Exec("PRAGMA user_version = 2"));
    }
    const WatchEvent later = AttackEvent(EventKind::Datagram, "198.51.100.4", 19, dayOne + 5 * day);
    // This write opens the old file and upgrades it; the counts checked next must then cover the
    // 300 old attacks as well as this one.
    Write({later});
    // The new attack joins the events that Expected counts from.
    events.push_back(later);
    ExpectEveryRangeCounted();
    SqlFile file(Path());
    EXPECT_EQ(file.Value("PRAGMA user_version").toInt(), historySchemaVersion);
    EXPECT_EQ(file.Value("PRAGMA integrity_check").toString(), "ok");
}

}  // namespace
