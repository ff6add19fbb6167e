// The history's charts, following the window's filters: attacks over time (per hour for ranges
// up to two days, per day beyond), stacked by kind; the most attacked ports (number and service
// name); the senders of the most attacks (address and name). Count axes tick on whole numbers.
// A click on a bar says which port, sender or stretch of time it stands for, so the window can
// filter its tables to it.
#pragma once

#include "history/HistoryClock.h"
#include "history/HistoryFilter.h"
#include "history/HistoryReader.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QChart;
class QChartView;

class HistoryCharts : public QWidget {
    Q_OBJECT
  public:
    static constexpr int topCount = 10;

    // What the charts show, read from the history.
    struct Figures {
        std::int64_t bucketMicroseconds = 0;
        // How far the clock's zone is ahead of UTC: stretches start at its midnights and hours.
        std::int64_t offsetMicroseconds = 0;
        // The first and last stretch to draw; quiet ones between show as gaps.
        std::int64_t first = 0;
        std::int64_t last = -1;
        std::vector<TimeBucketCount> overTime;
        std::vector<TopEntry> topPorts;
        std::vector<TopEntry> topSenders;
    };

    explicit HistoryCharts(QWidget* parent = nullptr);

    // Reads the figures for the attacks the filter passes, in stretches of the clock's hours or
    // days; nowMicroseconds ends an open range. Touches no widget, so it runs on the window's
    // reading thread; throws HistoryError.
    static Figures Read(HistoryReader& reader, const HistoryFilter& filter,
                        std::int64_t nowMicroseconds, const HistoryClock& clock);
    // Draws them, with times on the clock.
    void Show(const Figures& figures, const HistoryClock& clock);

    // What the charts show, for tests: the over-time chart's stretch in microseconds and the
    // three charts.
    std::int64_t BucketMicroseconds() const { return bucketMicroseconds; }
    QChart* OverTime() const;
    QChart* TopPorts() const;
    QChart* TopSenders() const;

    // The count axis for counts up to most: its top and number of ticks, on whole numbers.
    struct CountScale {
        std::int64_t top;
        int ticks;
    };
    static CountScale ScaleFor(std::int64_t most);
    // A port as the charts label it: "23 telnet", or the number alone.
    static QString PortLabel(const std::string& port);

  Q_SIGNALS:
    void PortChosen(std::uint16_t port);
    void SenderChosen(const QString& address);
    void StretchChosen(std::int64_t startMicroseconds, std::int64_t lengthMicroseconds);

  private:
    void Chosen(const QChart* chart, int index);

    Figures shown;
    QChartView* overTimeView;
    QChartView* topPortsView;
    QChartView* topSendersView;
    std::int64_t bucketMicroseconds = 0;
};
