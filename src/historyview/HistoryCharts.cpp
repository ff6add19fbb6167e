#include "historyview/HistoryCharts.h"

#include "history/HistoryReader.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QHorizontalBarSeries>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr std::int64_t hour = 3600LL * 1000 * 1000;
constexpr std::int64_t day = 24 * hour;
// More stretches than this are drawn per day even for a short range (the chart stays readable).
constexpr std::int64_t maxHourBuckets = 48;

QChartView* NewView(QWidget* parent) {
    auto* view = new QChartView(new QChart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(180);
    return view;
}

QString BucketLabel(std::int64_t start, std::int64_t length) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(start / 1000, QTimeZone::utc());
    return time.toString(length < day ? "MM-dd HH'h'" : "yyyy-MM-dd");
}

// Replaces the chart's series and axes with a bar series over categories.
void ShowBars(QChart* chart, const QString& title, QAbstractBarSeries* series,
              const QStringList& categories, bool horizontal) {
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    chart->setTitle(title);
    chart->addSeries(series);
    auto* categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    auto* valueAxis = new QValueAxis;
    valueAxis->setLabelFormat("%d");
    chart->addAxis(categoryAxis, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(valueAxis, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(categoryAxis);
    series->attachAxis(valueAxis);
    chart->legend()->setVisible(series->count() > 1);
}

// The top list as a horizontal bar chart, the most at the top.
void ShowTop(QChart* chart, const QString& title, const std::vector<TopEntry>& entries) {
    auto* set = new QBarSet("attacks");
    QStringList labels;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        *set << static_cast<qreal>(entry->count);
        labels << QString::fromStdString(entry->label);
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    ShowBars(chart, title, series, labels, true);
}

}  // namespace

HistoryCharts::HistoryCharts(QWidget* parent)
    : QWidget(parent),
      overTimeView(NewView(this)),
      topPortsView(NewView(this)),
      topSendersView(NewView(this)) {
    auto* tops = new QSplitter(Qt::Horizontal, this);
    tops->addWidget(topPortsView);
    tops->addWidget(topSendersView);
    auto* all = new QSplitter(Qt::Vertical, this);
    all->addWidget(overTimeView);
    all->addWidget(tops);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(all);
}

QChart* HistoryCharts::OverTime() const {
    return overTimeView->chart();
}

QChart* HistoryCharts::TopPorts() const {
    return topPortsView->chart();
}

QChart* HistoryCharts::TopSenders() const {
    return topSendersView->chart();
}

void HistoryCharts::Show(HistoryReader& reader, const HistoryFilter& filter,
                         std::int64_t nowMicroseconds) {
    const std::int64_t end = filter.toMicroseconds.value_or(nowMicroseconds);
    const bool hourly =
        filter.fromMicroseconds && end - *filter.fromMicroseconds <= maxHourBuckets * hour;
    bucketMicroseconds = hourly ? hour : day;
    const std::vector<TimeBucketCount> counts = reader.AttacksOverTime(filter, bucketMicroseconds);

    // Every stretch from the first to the last shows, the quiet ones as gaps.
    std::int64_t first = counts.empty() ? 0 : counts.front().startMicroseconds;
    std::int64_t last = counts.empty() ? -1 : counts.back().startMicroseconds;
    if (filter.fromMicroseconds && hourly) {
        first = *filter.fromMicroseconds / bucketMicroseconds * bucketMicroseconds;
        last = std::max(last, (end - 1) / bucketMicroseconds * bucketMicroseconds);
    }
    std::map<std::string, std::map<std::int64_t, std::int64_t>> perKind;
    for (const TimeBucketCount& count : counts) {
        perKind[count.kind][count.startMicroseconds] += count.count;
    }
    QStringList categories;
    for (std::int64_t start = first; start <= last; start += bucketMicroseconds) {
        categories << BucketLabel(start, bucketMicroseconds);
    }
    auto* series = new QStackedBarSeries;
    for (const auto& [kind, buckets] : perKind) {
        auto* set = new QBarSet(QString::fromStdString(kind));
        for (std::int64_t start = first; start <= last; start += bucketMicroseconds) {
            const auto found = buckets.find(start);
            *set << static_cast<qreal>(found == buckets.end() ? 0 : found->second);
        }
        series->append(set);
    }
    ShowBars(OverTime(), hourly ? "Attacks per hour (UTC)" : "Attacks per day (UTC)", series,
             categories, false);
    ShowTop(TopPorts(), "Top ports", reader.TopPorts(filter, topCount));
    ShowTop(TopSenders(), "Top senders", reader.TopSenders(filter, topCount));
}
