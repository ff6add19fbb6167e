// The history's charts, following the window's filters: attacks over time (per hour for ranges
// up to two days, per day beyond), stacked by kind; the most attacked ports; the senders of the
// most attacks.
#pragma once

#include "history/HistoryFilter.h"

#include <QWidget>

#include <cstdint>

class HistoryReader;
class QChart;
class QChartView;

class HistoryCharts : public QWidget {
  public:
    static constexpr int topCount = 10;

    explicit HistoryCharts(QWidget* parent = nullptr);

    // Draws the charts for the attacks the filter passes; nowMicroseconds ends an open range.
    void Show(HistoryReader& reader, const HistoryFilter& filter, std::int64_t nowMicroseconds);

    // What the charts show, for tests: the over-time chart's stretch in microseconds and the
    // three charts.
    std::int64_t BucketMicroseconds() const { return bucketMicroseconds; }
    QChart* OverTime() const;
    QChart* TopPorts() const;
    QChart* TopSenders() const;

  private:
    QChartView* overTimeView;
    QChartView* topPortsView;
    QChartView* topSendersView;
    std::int64_t bucketMicroseconds = 0;
};
