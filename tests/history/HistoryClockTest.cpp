// The history's one clock: local time to the second for people with the zone named as the log
// names it, ISO 8601 with microseconds and offset for programs, and UTC throughout on request;
// in a zone with summer time on both sides of its change.
#include "history/HistoryClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// 2026-12-01T00:00:00Z
constexpr std::int64_t winter = 1796083200LL * 1000 * 1000 + 657256;
// 2026-07-01T12:00:00Z
constexpr std::int64_t summer = 1782907200LL * 1000 * 1000;

// Sets the process's zone for one test, and back after it.
class InZone {
  public:
    explicit InZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InZone() {
        if (previous.empty()) {
            unsetenv("TZ");
        } else {
            setenv("TZ", previous.c_str(), 1);
        }
        tzset();
    }

  private:
    std::string previous;
};

struct ClockCase {
    HistoryClock::Zone zone;
    std::int64_t time;
    const char* person;
    const char* machine;
    const char* zoneText;
};

TEST(HistoryClock, PeopleAndProgramsReadTheSameMomentInOneZone) {
    // Central European time, with summer time, written out so no zone database is needed.
    const InZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    const ClockCase cases[] = {
        {HistoryClock::Zone::Local, winter, "2026-12-01 01:00:00",
         "2026-12-01T01:00:00.657256+01:00", "GMT+0100"},
        {HistoryClock::Zone::Local, summer, "2026-07-01 14:00:00",
         "2026-07-01T14:00:00.000000+02:00", "GMT+0200"},
        {HistoryClock::Zone::Utc, winter, "2026-12-01 00:00:00", "2026-12-01T00:00:00.657256Z",
         "GMT"},
        {HistoryClock::Zone::Utc, summer, "2026-07-01 12:00:00", "2026-07-01T12:00:00.000000Z",
         "GMT"},
    };
    for (const ClockCase& row : cases) {
        const HistoryClock clock(row.zone);
        EXPECT_EQ(clock.PersonText(row.time), row.person);
        EXPECT_EQ(clock.MachineText(row.time), row.machine);
        EXPECT_EQ(clock.ZoneText(row.time), row.zoneText);
    }
    EXPECT_EQ(HistoryClock().OffsetMicroseconds(summer), 2LL * 3600 * 1000 * 1000);
    EXPECT_EQ(HistoryClock(HistoryClock::Zone::Utc).OffsetMicroseconds(summer), 0);
}

TEST(HistoryClock, ZonesBehindUtcAndOnTheHalfHour) {
    {
        const InZone newYork("EST5");
        EXPECT_EQ(HistoryClock().MachineText(winter), "2026-11-30T19:00:00.657256-05:00");
        EXPECT_EQ(HistoryClock().ZoneText(winter), "GMT-0500");
    }
    const InZone india("IST-5:30");
    EXPECT_EQ(HistoryClock().PersonText(winter), "2026-12-01 05:30:00");
    EXPECT_EQ(HistoryClock().MachineText(winter), "2026-12-01T05:30:00.657256+05:30");
}

}  // namespace
