/*
 * Every event goes into AttackMetrics; while a directory is set, a QTimer hands the exposition
 * text to MetricsFile's worker each interval. A write's outcome is checked at the next tick, or
 * right after WriteNow's wait, and reported through report when the latch lets it through.
 */
#include "outputs/metrics/MetricsSink.h"

#include "config/AppSettings.h"

#include <chrono>
#include <utility>

MetricsSink::MetricsSink(std::function<void(const std::string& problem)> report,
                         StateFunction state)
    : report(std::move(report)), state(std::move(state)) {
    timer.setInterval(writeIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, [this] { WriteTimer(); });
}

void MetricsSink::Apply(const AppSettings& settings) {
    SetDirectory(settings.metricsdir);
}

void MetricsSink::SetDirectory(const std::string& value) {
    if (value == directory) {
        return;
    }
    directory = value;
    failures.Reset();
    if (directory.empty()) {
        timer.stop();
        return;
    }
    timer.start();
    WriteTimer();  // the exporter shows the metrics from the start, not 15 seconds later
}

void MetricsSink::Deliver(const WatchEvent& event) {
    metrics.Count(event);
}

void MetricsSink::WriteTimer() {
    // The worker has had the whole interval for the previous write; its outcome is known now.
    ReportLastWrite();
    if (!directory.empty()) {
        file.Write(directory, metrics.Exposition(state()));
    }
}

void MetricsSink::WriteNow() {
    if (directory.empty()) {
        return;
    }
    file.Write(directory, metrics.Exposition(state()));
    // When the two seconds run out, LastError still holds an earlier write's outcome, so that is
    // what gets reported.
    file.Flush(std::chrono::seconds(2));
    ReportLastWrite();
}

void MetricsSink::ReportLastWrite() {
    const std::error_code error = file.LastError();
    if (!failures.ShouldReport(error)) {
        return;
    }
    report("The metrics file could not be written in \"" + directory + "\" (" + error.message() +
           "); metrics go on being counted.");
}
