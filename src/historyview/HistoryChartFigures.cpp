#include "historyview/HistoryChartFigures.h"

#include <QTimeZone>

#include <algorithm>
#include <map>
#include <utility>

namespace {

using Stretch = HistoryChartFigures::Stretch;

constexpr std::int64_t hour = 3600LL * 1000 * 1000;
constexpr std::int64_t day = 24 * hour;
// Longer spans than these are drawn in the next longer stretch.
constexpr std::int64_t maxHourSpan = 48 * hour;
constexpr std::int64_t maxDaySpan = 92 * day;

// The moment at which the clock shows a date and time (given as one of UTC).
std::int64_t Moment(const HistoryClock& clock, const QDateTime& wall) {
    const std::int64_t shown = wall.toMSecsSinceEpoch() * 1000;
    // The offset before and after a change of summer time differ: the one of the moment counts.
    const std::int64_t guess = shown - clock.OffsetMicroseconds(shown);
    return shown - clock.OffsetMicroseconds(guess);
}

QDateTime Midnight(const QDate& date) {
    return QDateTime(date, QTime(0, 0), QTimeZone::utc());
}

std::int64_t StretchStart(const HistoryChartFigures& figures, std::int64_t time) {
    const QDateTime wall = figures.WallClock(time);
    switch (figures.stretch) {
        case Stretch::Hour:
            return Moment(figures.clock,
                          QDateTime(wall.date(), QTime(wall.time().hour(), 0), QTimeZone::utc()));
        case Stretch::Day:
            return Moment(figures.clock, Midnight(wall.date()));
        case Stretch::Month:
            break;
    }
    return Moment(figures.clock, Midnight(QDate(wall.date().year(), wall.date().month(), 1)));
}

std::int64_t NextStretch(const HistoryChartFigures& figures, std::int64_t start) {
    const QDate date = figures.WallClock(start).date();
    switch (figures.stretch) {
        case Stretch::Hour:
            return start + hour;
        case Stretch::Day:
            return Moment(figures.clock, Midnight(date.addDays(1)));
        case Stretch::Month:
            break;
    }
    return Moment(figures.clock, Midnight(QDate(date.year(), date.month(), 1).addMonths(1)));
}

// Counts of stretches of a fixed length, added up into the stretches drawn: each into the one
// that holds its middle, so a count an hour off (a zone's summer time) still lands in its own.
std::vector<TimeBucketCount> IntoStretches(const std::vector<TimeBucketCount>& counts,
                                           std::int64_t length,
                                           const std::vector<std::int64_t>& bounds) {
    std::map<std::pair<std::int64_t, std::string>, std::int64_t> sums;
    for (const TimeBucketCount& count : counts) {
        const auto after =
            std::upper_bound(bounds.begin(), bounds.end(), count.startMicroseconds + length / 2);
        if (after != bounds.begin() && after != bounds.end()) {
            sums[{*(after - 1), count.kind}] += count.count;
        }
    }
    std::vector<TimeBucketCount> stretches;
    for (const auto& [key, sum] : sums) {
        stretches.push_back({key.first, key.second, sum});
    }
    return stretches;
}

}  // namespace

HistoryChartFigures::Stretch HistoryChartFigures::StretchFor(std::int64_t span) {
    return span <= maxHourSpan ? Stretch::Hour : span <= maxDaySpan ? Stretch::Day : Stretch::Month;
}

QDateTime HistoryChartFigures::WallClock(std::int64_t microseconds) const {
    return QDateTime::fromMSecsSinceEpoch(
        (microseconds + clock.OffsetMicroseconds(microseconds)) / 1000, QTimeZone::utc());
}

HistoryChartFigures HistoryChartFigures::Read(HistoryReader& reader, const HistoryFilter& filter,
                                              std::int64_t nowMicroseconds,
                                              const HistoryClock& clock) {
    HistoryChartFigures figures;
    figures.clock = clock;
    const std::int64_t end = filter.toMicroseconds.value_or(nowMicroseconds);
    // The database counts in stretches of a fixed length, here from the zone's midnights as
    // they are at the range's end.
    const std::int64_t offset = clock.OffsetMicroseconds(end);
    // Days come from the hourly counts at little cost; without a start, the first of them starts
    // the range.
    const std::vector<TimeBucketCount> days = reader.AttacksOverTime(filter, day, offset);
    std::int64_t start = end;
    if (filter.fromMicroseconds) {
        start = *filter.fromMicroseconds;
    } else if (!days.empty()) {
        start = days.front().startMicroseconds + day / 2;
    }
    figures.stretch = StretchFor(end - start);
    if (start < end) {
        for (std::int64_t bound = StretchStart(figures, start); bound < end;
             bound = NextStretch(figures, bound)) {
            figures.bounds.push_back(bound);
        }
        figures.bounds.push_back(NextStretch(figures, figures.bounds.back()));
    }
    figures.overTime =
        figures.stretch == Stretch::Hour
            ? IntoStretches(reader.AttacksOverTime(filter, hour, offset), hour, figures.bounds)
            : IntoStretches(days, day, figures.bounds);
    figures.topPorts = reader.TopPorts(filter, topCount);
    figures.topSenders = reader.TopSenders(filter, topCount);
    return figures;
}
