#include "historyview/HistoryCharts.h"

#include "history/HistoryReader.h"
#include "historyview/HistoryTableModel.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHorizontalBarSeries>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>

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

// Short enough to stand upright under a bar: "12-14 01:00" for an hour, "2026-12-14" for a day.
QString BucketLabel(std::int64_t start, std::int64_t length, const HistoryClock& clock) {
    const std::string text = clock.PersonText(start);  // "2026-12-14 01:00:00"
    return QString::fromStdString(length < day ? text.substr(5, 11) : text.substr(0, 10));
}

// The start of the stretch that holds a moment.
std::int64_t StretchStart(std::int64_t time, std::int64_t length, std::int64_t offset) {
    const std::int64_t shifted = time + offset;
    return (shifted / length - (shifted % length < 0 ? 1 : 0)) * length - offset;
}

// Replaces the chart's series and axes with a bar series over categories; counts up to most.
void ShowBars(QChart* chart, const QString& title, QAbstractBarSeries* series,
              const QStringList& categories, bool horizontal, std::int64_t most) {
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    chart->setTitle(title);
    chart->addSeries(series);
    auto* categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    categoryAxis->setTruncateLabels(false);
    if (!horizontal) {
        categoryAxis->setLabelsAngle(-90);
    }
    auto* valueAxis = new QValueAxis;
    const HistoryCharts::CountScale scale = HistoryCharts::ScaleFor(most);
    valueAxis->setLabelFormat("%d");
    valueAxis->setRange(0, static_cast<qreal>(scale.top));
    valueAxis->setTickCount(scale.ticks);
    chart->addAxis(categoryAxis, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(valueAxis, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(categoryAxis);
    series->attachAxis(valueAxis);
    chart->legend()->setVisible(series->count() > 1);
}

// The top list as a horizontal bar chart, the most at the top.
QAbstractBarSeries* ShowTop(QChart* chart, const QString& title,
                            const std::vector<TopEntry>& entries, const QStringList& labels) {
    auto* set = new QBarSet("attacks");
    QStringList shownLabels;
    std::int64_t most = 0;
    for (std::size_t i = entries.size(); i-- > 0;) {
        *set << static_cast<qreal>(entries[i].count);
        shownLabels << labels[static_cast<int>(i)];
        most = std::max(most, entries[i].count);
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    ShowBars(chart, title, series, shownLabels, true, most);
    return series;
}

}  // namespace

HistoryCharts::CountScale HistoryCharts::ScaleFor(std::int64_t most) {
    // A step of 1, 2 or 5 times a power of ten gives at most five steps up to the top.
    std::int64_t step = 1;
    for (std::int64_t power = 1;; power *= 10) {
        const std::int64_t candidates[] = {power, 2 * power, 5 * power};
        const auto fits = std::find_if(std::begin(candidates), std::end(candidates),
                                       [most](std::int64_t c) { return most <= 5 * c; });
        if (fits != std::end(candidates)) {
            step = *fits;
            break;
        }
    }
    const std::int64_t steps = std::max<std::int64_t>(1, (most + step - 1) / step);
    return {steps * step, static_cast<int>(steps) + 1};
}

QString HistoryCharts::PortLabel(const std::string& port) {
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    const int number = std::atoi(port.c_str());
    getservbyport_r(htons(static_cast<std::uint16_t>(number)), nullptr, &entry, buffer,
                    sizeof buffer, &found);
    return QString::fromStdString(port) +
           (found != nullptr ? " " + QString::fromLocal8Bit(found->s_name) : QString());
}

void HistoryCharts::Chosen(const QChart* chart, int index) {
    if (chart == OverTime()) {
        Q_EMIT StretchChosen(shown.first + index * shown.bucketMicroseconds,
                             shown.bucketMicroseconds);
        return;
    }
    const std::vector<TopEntry>& entries = chart == TopPorts() ? shown.topPorts : shown.topSenders;
    // The most is drawn at the top, so the bars count from the end of the list.
    const int entry = static_cast<int>(entries.size()) - 1 - index;
    if (entry < 0 || entry >= static_cast<int>(entries.size())) {
        return;
    }
    if (chart == TopPorts()) {
        Q_EMIT PortChosen(static_cast<std::uint16_t>(std::stoi(entries[entry].label)));
    } else {
        Q_EMIT SenderChosen(QString::fromStdString(entries[entry].label));
    }
}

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

HistoryCharts::Figures HistoryCharts::Read(HistoryReader& reader, const HistoryFilter& filter,
                                           std::int64_t nowMicroseconds,
                                           const HistoryClock& clock) {
    Figures figures;
    const std::int64_t end = filter.toMicroseconds.value_or(nowMicroseconds);
    const bool hourly =
        filter.fromMicroseconds && end - *filter.fromMicroseconds <= maxHourBuckets * hour;
    figures.bucketMicroseconds = hourly ? hour : day;
    figures.offsetMicroseconds = clock.OffsetMicroseconds(end);
    figures.overTime =
        reader.AttacksOverTime(filter, figures.bucketMicroseconds, figures.offsetMicroseconds);
    if (!figures.overTime.empty()) {
        figures.first = figures.overTime.front().startMicroseconds;
        figures.last = figures.overTime.back().startMicroseconds;
    }
    if (filter.fromMicroseconds && hourly) {
        figures.first = StretchStart(*filter.fromMicroseconds, hour, figures.offsetMicroseconds);
        figures.last =
            std::max(figures.last, StretchStart(end - 1, hour, figures.offsetMicroseconds));
    }
    figures.topPorts = reader.TopPorts(filter, topCount);
    figures.topSenders = reader.TopSenders(filter, topCount);
    return figures;
}

void HistoryCharts::Show(const Figures& figures, const HistoryClock& clock) {
    shown = figures;
    bucketMicroseconds = figures.bucketMicroseconds;
    const bool hourly = bucketMicroseconds == hour;
    std::map<std::string, std::map<std::int64_t, std::int64_t>> perKind;
    std::map<std::int64_t, std::int64_t> perStretch;
    for (const TimeBucketCount& count : figures.overTime) {
        perKind[count.kind][count.startMicroseconds] += count.count;
        perStretch[count.startMicroseconds] += count.count;
    }
    QStringList categories;
    for (std::int64_t start = figures.first; start <= figures.last; start += bucketMicroseconds) {
        categories << BucketLabel(start, bucketMicroseconds, clock);
    }
    auto* series = new QStackedBarSeries;
    for (const auto& [kind, buckets] : perKind) {
        auto* set = new QBarSet(QString::fromStdString(kind));
        for (std::int64_t start = figures.first; start <= figures.last;
             start += bucketMicroseconds) {
            const auto found = buckets.find(start);
            *set << static_cast<qreal>(found == buckets.end() ? 0 : found->second);
        }
        series->append(set);
    }
    std::int64_t most = 0;
    for (const auto& [start, count] : perStretch) {
        most = std::max(most, count);
    }
    const QString zone = QString::fromStdString(clock.ZoneText(figures.last));
    ShowBars(OverTime(), (hourly ? "Attacks per hour (" : "Attacks per day (") + zone + ")", series,
             categories, false, most);
    connect(series, &QAbstractBarSeries::clicked, this,
            [this](int index) { Chosen(OverTime(), index); });

    QStringList ports;
    for (const TopEntry& entry : figures.topPorts) {
        ports << PortLabel(entry.label);
    }
    QStringList senders;
    for (const TopEntry& entry : figures.topSenders) {
        senders << QString::fromStdString(entry.label) +
                       (entry.name.empty()
                            ? QString()
                            : " " + HistoryTableModel::OneLine(QString::fromStdString(entry.name)));
    }
    for (auto [chart, title, entries, labels] :
         {std::tuple{TopPorts(), "Top ports", &figures.topPorts, ports},
          std::tuple{TopSenders(), "Top senders", &figures.topSenders, senders}}) {
        QAbstractBarSeries* top = ShowTop(chart, title, *entries, labels);
        connect(top, &QAbstractBarSeries::clicked, this,
                [this, chart = chart](int index) { Chosen(chart, index); });
    }
}
