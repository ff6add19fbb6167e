// What the history's charts show, read from the history without touching a widget, so it runs on
// the window's reading thread: the attacks over time, stacked by kind, in stretches of the
// clock's hours for ranges up to two days, its days up to about three months and its months
// beyond; the most attacked ports; the senders of the most attacks.
#pragma once

#include "history/HistoryClock.h"
#include "history/HistoryFilter.h"
#include "history/HistoryReader.h"

#include <QDateTime>

#include <cstdint>
#include <vector>

struct HistoryChartFigures {
    enum class Stretch { Hour, Day, Month };
    static constexpr int topCount = 10;

    Stretch stretch = Stretch::Day;
    // Stretches start at this clock's whole hours, midnights and firsts of the month.
    HistoryClock clock;
    // Where each stretch drawn starts, and then where the last one ends; quiet stretches between
    // are drawn as gaps.
    std::vector<std::int64_t> bounds;
    // Attacks per stretch (starting at one of the bounds) and kind.
    std::vector<TimeBucketCount> overTime;
    std::vector<TopEntry> topPorts;
    std::vector<TopEntry> topSenders;

    // The stretch that keeps a chart of a span readable.
    static Stretch StretchFor(std::int64_t spanMicroseconds);
    // Reads the figures of the attacks the filter passes; nowMicroseconds ends an open range.
    // Throws HistoryError.
    static HistoryChartFigures Read(HistoryReader& reader, const HistoryFilter& filter,
                                    std::int64_t nowMicroseconds, const HistoryClock& clock);
    // How many stretches are drawn.
    int StretchCount() const { return bounds.empty() ? 0 : static_cast<int>(bounds.size()) - 1; }
    // What the clock shows at a moment, as a date and time of UTC.
    QDateTime WallClock(std::int64_t microseconds) const;
};
