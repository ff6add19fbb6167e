// The starting time `--since` takes at its edges: dates are UTC whatever the local zone, so a
// local clock's gap or fold changes nothing; an age has a bounded count of units; and incidents
// that began before the start but went on after it are still shown.
#include "HistoryFixture.h"

#include "history/HistoryFilter.h"
#include "history/HistoryReader.h"

#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

// Sets the process's local zone for one test, and restores it.
class LocalZone {
  public:
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (previous) {
            setenv("TZ", previous->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

  private:
    std::optional<std::string> previous;
};

constexpr std::int64_t second = 1000 * 1000;

TEST(HistorySince, DatesAreUtcEvenInALocalGapOrFold) {
    const LocalZone berlin("Europe/Berlin");
    struct Case {
        const char* text;
        std::int64_t utcSeconds;
    };
    // Berlin's clocks skip 02:00-03:00 on 2026-03-29 and repeat it on 2026-10-25.
    for (const Case& c :
         {Case{"2026-03-29T02:30", 1774751400}, Case{"2026-03-29 02:30:00", 1774751400},
          Case{"2026-10-25T02:30", 1792895400}, Case{"2026-12-01", 1796083200}}) {
        EXPECT_EQ(ParseSince(c.text, dayOne), c.utcSeconds * second) << c.text;
    }
    for (const char* wrong : {"2026-03-29T24:30", "2026-03-29X02:30", "2026-03-29T02:30 ",
                              "2026-03-29T2:30", "2026-02-30"}) {
        EXPECT_FALSE(ParseSince(wrong, dayOne)) << wrong;
    }
}

TEST(HistorySince, AnAgeHasABoundedCount) {
    const std::int64_t now = dayOne;
    EXPECT_EQ(ParseSince("99999d", now), now - 99999LL * 86400 * second);
    for (const char* wrong : {"100000d", "100000m", "9223372036854775807d", "99999999999h"}) {
        EXPECT_FALSE(ParseSince(wrong, now)) << wrong;
    }
}

TEST_F(HistoryTest, IncidentsSinceAStartIncludeThoseThatWentOnAfterIt) {
    // One sender's attacks a few minutes apart make one incident from dayOne to dayOne + 4 min.
    std::vector<WatchEvent> events;
    for (int i = 0; i <= 4; ++i) {
        events.push_back(AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne + i * minute));
    }
    Write(events);
    HistoryReader reader(Path());
    ASSERT_TRUE(reader.IsOpen()) << reader.Problem();
    struct Case {
        std::int64_t since;
        bool shown;
    };
    for (const Case& c : {Case{dayOne - minute, true}, Case{dayOne + 2 * minute, true},
                          Case{dayOne + 4 * minute, true}, Case{dayOne + 5 * minute, false}}) {
        QSqlQuery incidents = reader.Incidents({.fromMicroseconds = c.since});
        EXPECT_EQ(incidents.next(), c.shown) << (c.since - dayOne) / minute;
    }
}

}  // namespace
