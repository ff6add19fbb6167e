/*
 * Draws HistoryChartFigures as three charts: a stacked bar chart of attacks per stretch and kind
 * above, and horizontal bar charts of top ports and top senders side by side below. Show rebuilds
 * every chart's series and axes and keeps a copy of the figures in shown. Chosen later maps a
 * clicked bar's index back through that copy to a stretch's bounds or a list entry, and emits
 * StretchChosen, PortChosen or SenderChosen. ScaleFor and TimeLabels are static helpers that pick
 * the count axis and the labelled stretches.
 */
#include "historyview/HistoryCharts.h"

#include "history/HistoryReader.h"
#include "historyview/HistoryTableModel.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QHorizontalBarSeries>
#include <QLocale>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QValueAxis>

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>

namespace {

using Stretch = HistoryChartFigures::Stretch;

// The time axis names at most this many stretches.
constexpr int maxTimeLabels = 12;

QChartView* NewView(QWidget* parent) {
    auto* view = new QChartView(new QChart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(180);
    return view;
}

// Which stretches a label may name, counted from a whole hour, day or month of the zone, for
// every step-th of them; and the label's text.
std::int64_t StretchNumber(Stretch stretch, const QDateTime& clock) {
    // Day numbers before the Monday in question are negative, which is why TimeLabels takes the
    // remainder in a way that stays non-negative.
    switch (stretch) {
        case Stretch::Hour:
            return clock.time().hour();
        case Stretch::Day:
            // 1970-01-05, day 4, was a Monday: weeks start on Mondays.
            return clock.date().toJulianDay() - QDate(1970, 1, 5).toJulianDay();
        case Stretch::Month:
            break;
    }
    // A running month number, so a step of 3 labels January, April, July and October, and a step
    // of 12 labels each January.
    return std::int64_t{clock.date().year()} * 12 + clock.date().month() - 1;
}

QString StretchText(Stretch stretch, const QDateTime& clock) {
    const char* format = stretch == Stretch::Hour  ? "ddd HH:mm"
                         : stretch == Stretch::Day ? "d MMM"
                                                   : "MMM yyyy";
    return QLocale::c().toString(clock, format);
}

std::vector<int> LabelSteps(Stretch stretch) {
    switch (stretch) {
        case Stretch::Hour:
            return {1, 2, 3, 6, 12, 24};
        case Stretch::Day:
            return {1, 2, 7, 14, 28};
        case Stretch::Month:
            break;
    }
    return {1, 2, 3, 6, 12, 24, 60, 120, 600};
}

// Replaces the chart's series and axes with a bar series over an axis of its stretches (or
// entries) and an axis of counts up to most.
void ShowBars(QChart* chart, const QString& title, QAbstractBarSeries* series,
              QAbstractAxis* stretchAxis, bool horizontal, std::int64_t most) {
    // removeAllSeries deletes the old series, but removeAxis only detaches an axis, so each old
    // axis is deleted here.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    chart->setTitle(title);
    chart->addSeries(series);
    auto* valueAxis = new QValueAxis;
    const HistoryCharts::CountScale scale = HistoryCharts::ScaleFor(most);
    valueAxis->setLabelFormat("%d");
    valueAxis->setRange(0, static_cast<qreal>(scale.top));
    valueAxis->setTickCount(scale.ticks);
    chart->addAxis(stretchAxis, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(valueAxis, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(stretchAxis);
    series->attachAxis(valueAxis);
    // count is the number of bar sets: the top charts and an over-time chart with a single kind
    // show no legend.
    chart->legend()->setVisible(series->count() > 1);
}

// The top list as a horizontal bar chart, the most at the top.
QAbstractBarSeries* ShowTop(QChart* chart, const QString& title,
                            const std::vector<TopEntry>& entries, const QStringList& labels) {
    auto* set = new QBarSet("attacks");
    QStringList shownLabels;
    std::int64_t most = 0;
    // Walking backwards appends entries[0] last, and the horizontal series draws its last category
    // at the top. labels must have at least as many items as entries, index for index.
    for (std::size_t i = entries.size(); i-- > 0;) {
        *set << static_cast<qreal>(entries[i].count);
        shownLabels << labels[static_cast<int>(i)];
        most = std::max(most, entries[i].count);
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    auto* labelAxis = new QBarCategoryAxis;
    labelAxis->append(shownLabels);
    labelAxis->setTruncateLabels(false);
    ShowBars(chart, title, series, labelAxis, true, most);
    return series;
}

// The time axis: the bars stand at 0, 1, 2...; the labels name the bars they stand under.
QAbstractAxis* TimeAxis(const HistoryChartFigures& figures) {
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Bar i stands at value i, so half a unit on each side gives every bar its full width at both
    // ends.
    axis->setRange(-0.5, figures.StretchCount() - 0.5);
    axis->setStartValue(-0.5);
    axis->setGridLineVisible(false);
    axis->setTruncateLabels(false);
    for (const auto& [index, text] : HistoryCharts::TimeLabels(figures)) {
        axis->append(text, index);
    }
    return axis;
}

}  // namespace

HistoryCharts::CountScale HistoryCharts::ScaleFor(std::int64_t most) {
    // A step of 1, 2 or 5 times a power of ten gives at most five steps up to the top.
    std::int64_t step = 1;
    // Example: most 37 fails 1, 2 and 5, then fits 10 because 37 ≤ 50. steps = (37 + 9) / 10 = 4,
    // so the top is 40 with 5 ticks. most 0 fits 1 and is raised to one step: top 1, 2 ticks.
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
    // Passing nullptr as the protocol matches a service of any protocol; found stays null when
    // nothing matches, and only the number is shown.
    getservbyport_r(htons(static_cast<std::uint16_t>(number)), nullptr, &entry, buffer,
                    sizeof buffer, &found);
    return QString::fromStdString(port) +
           (found != nullptr ? " " + QString::fromLocal8Bit(found->s_name) : QString());
}

std::vector<std::pair<int, QString>> HistoryCharts::TimeLabels(const Figures& figures) {
    const int count = figures.StretchCount();
    const std::vector<int> steps = LabelSteps(figures.stretch);
    // The first step that keeps ceil(count / step) within maxTimeLabels wins; the search stops
    // before the last candidate, which is used when none fits. Example: 48 hourly stretches try 1,
    // 2 and 3 (16 labels), then take 6: 8 labels at 00, 06, 12 and 18.
    const int step = *std::find_if(steps.begin(), steps.end() - 1, [count](int candidate) {
        return (count + candidate - 1) / candidate <= maxTimeLabels;
    });
    std::vector<std::pair<int, QString>> labels;
    for (int index = 0; index < count; ++index) {
        const QDateTime clock = figures.WallClock(figures.bounds[index]);
        const std::int64_t number = StretchNumber(figures.stretch, clock);
        if ((number % step + step) % step == 0) {
            labels.emplace_back(index, StretchText(figures.stretch, clock));
        }
    }
    return labels;
}

void HistoryCharts::Chosen(const QChart* chart, int index) {
    if (chart == OverTime()) {
        // The stretch's start and its length come from consecutive bounds, so month and
        // summer-time stretches report their real length.
        if (index >= 0 && index < shown.StretchCount()) {
            Q_EMIT StretchChosen(shown.bounds[index],
                                 shown.bounds[index + 1] - shown.bounds[index]);
        }
        return;
    }
    const std::vector<TopEntry>& entries = chart == TopPorts() ? shown.topPorts : shown.topSenders;
    // The most is drawn at the top, so the bars count from the end of the list.
    const int entry = static_cast<int>(entries.size()) - 1 - index;
    if (entry < 0 || entry >= static_cast<int>(entries.size())) {
        return;
    }
    if (chart == TopPorts()) {
        // The port entry's label is parsed back to its number.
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
    // The over-time chart sits above a horizontal splitter holding the two top charts.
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

void HistoryCharts::Show(const Figures& figures, const HistoryClock& clock) {
    // Kept so that Chosen maps clicks on the bars built below back to these figures.
    shown = figures;
    const int stretches = figures.StretchCount();
    std::map<std::string, std::map<std::int64_t, std::int64_t>> perKind;
    std::map<std::int64_t, std::int64_t> perStretch;
    for (const TimeBucketCount& count : figures.overTime) {
        perKind[count.kind][count.startMicroseconds] += count.count;
        // perStretch adds up all kinds of a stretch: the height of its stacked bar, which sets the
        // count axis.
        perStretch[count.startMicroseconds] += count.count;
    }
    auto* series = new QStackedBarSeries;
    for (const auto& [kind, buckets] : perKind) {
        auto* set = new QBarSet(QString::fromStdString(kind));
        // Every set gets one value per stretch, 0 for quiet ones, so the stacked sets line up
        // index for index.
        for (int index = 0; index < stretches; ++index) {
            const auto found = buckets.find(figures.bounds[index]);
            *set << static_cast<qreal>(found == buckets.end() ? 0 : found->second);
        }
        series->append(set);
    }
    std::int64_t most = 0;
    for (const auto& [start, count] : perStretch) {
        most = std::max(most, count);
    }
    QString overTimeTitle = figures.stretch == Stretch::Hour  ? "Attacks per hour"
                            : figures.stretch == Stretch::Day ? "Attacks per day"
                                                              : "Attacks per month";
    if (stretches > 0) {
        const auto date = [&figures](std::int64_t time) {
            return figures.WallClock(time).toString("yyyy-MM-dd");
        };
        overTimeTitle +=
            ", " + date(figures.bounds.front()) + " to " + date(figures.bounds.back() - 1);
    }
    overTimeTitle += " (" +
                     QString::fromStdString(clock.ZoneText(
                         figures.bounds.empty() ? NowMicroseconds() : figures.bounds.back() - 1)) +
                     ")";
    ShowBars(OverTime(), overTimeTitle, series, TimeAxis(figures), false, most);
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
        // The init-capture copies the chart pointer out of the structured binding for the lambda.
        connect(top, &QAbstractBarSeries::clicked, this,
                [this, chart = chart](int index) { Chosen(chart, index); });
    }
}
