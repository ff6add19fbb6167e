// The history's charts, following the window's filters: attacks over time stacked by kind (per
// hour, day or month as HistoryChartFigures chooses, a few labels on the time axis that name
// their stretches); the most attacked ports (number and service name); the senders of the most
// attacks (address and name). Count axes tick on whole numbers. A click on a bar says which
// port, sender or stretch of time it stands for, so the window can filter its tables to it.
#pragma once

#include "history/HistoryClock.h"
#include "historyview/HistoryChartFigures.h"

#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

class QChart;
class QChartView;

class HistoryCharts : public QWidget {
    Q_OBJECT
  public:
    using Figures = HistoryChartFigures;

    explicit HistoryCharts(QWidget* parent = nullptr);

    // Draws the figures, with times on the clock.
    void Show(const Figures& figures, const HistoryClock& clock);

    // What the charts show, for tests: the over-time chart's stretch and the three charts.
    Figures::Stretch ShownStretch() const { return shown.stretch; }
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
    // The labels of the time axis: which stretches get one (at most a dozen, at whole hours,
    // days or months of the zone, so they keep their places as the range moves) and their texts:
    // "Mon 06:00" for an hour, "14 Dec" for a day, "Dec 2026" for a month.
    static std::vector<std::pair<int, QString>> TimeLabels(const Figures& figures);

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
};
