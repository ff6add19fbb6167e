// Attack metrics for Prometheus: counts every event (AttackMetrics) and, while a directory is
// set (the "metricsdir" setting), writes them for the node exporter's textfile collector every
// 15 seconds and at exit. A directory that cannot be written is reported once, and again only
// after a write worked in between; its failures are counted among the outputs' failures.
#pragma once

#include "events/EventSink.h"
#include "outputs/metrics/AttackMetrics.h"
#include "outputs/metrics/MetricsFile.h"
#include "platform/FailureLatch.h"

#include <QTimer>

#include <functional>
#include <string>

class MetricsSink : public EventSink {
  public:
    using StateFunction = std::function<AttackMetrics::WatchState()>;
    static constexpr int writeIntervalMs = 15000;

    MetricsSink(std::function<void(const std::string& problem)> report, StateFunction state);

    // Follows the "metricsdir" setting.
    void Apply(const AppSettings& settings) override;
    // Empty: no file (the default).
    void SetDirectory(const std::string& directory);
    const std::string& Directory() const { return directory; }

    void Deliver(const WatchEvent& event) override;

    // Runs every 15 seconds while a directory is set: writes the file on the worker.
    void WriteTimer();
    // Writes the file now and waits a moment for it to be written (at exit).
    void WriteNow();
    void Stop() override { WriteNow(); }
    bool WriteTimerActive() const { return timer.isActive(); }

    // Writes that failed since the start.
    std::uint64_t Failures() const override { return file.Failures(); }
    const char* FailureName() const override { return "metrics_file"; }

  private:
    void ReportLastWrite();

    std::function<void(const std::string& problem)> report;
    StateFunction state;
    std::string directory;
    AttackMetrics metrics;
    MetricsFile file;
    QTimer timer;
    platform::FailureLatch failures;
};
