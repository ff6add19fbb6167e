// The history as one of the watch's event sinks: attacks, lock-downs and start and stop go to the
// history file through its writer thread. Whatever the writer has to say (a file it cannot use,
// a pruning) reaches the report function on the thread that made the sink. Attacks the full
// queue refused are counted and said once, when the queue takes events again or at Close.
#pragma once

#include "events/EventSink.h"
#include "history/HistoryPruner.h"
#include "history/HistoryWriter.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class HistorySink : public EventSink {
  public:
    explicit HistorySink(std::function<void(const std::string& sentence)> report);
    ~HistorySink() override;

    // Follows the settings: off, the file is left as it is; on, it is opened (again where it
    // moved) with what the settings keep, or keeps what they now keep.
    void Apply(const AppSettings& settings) override;
    // Starts writing to path; the file is opened on the writer's thread, and a file that cannot
    // be used is reported from there.
    void Open(const std::string& path, const Retention& retention,
              std::size_t queueCapacity = HistoryWriter::defaultQueueCapacity);
    // Writes what waits and stops writing.
    void Close();
    void Stop() override { Close(); }
    bool IsOpen() const { return writer != nullptr; }
    const std::string& Path() const { return path; }
    void SetRetention(const Retention& retention);

    void Deliver(const WatchEvent& event) override;

    // Waits until the events delivered so far are in the file; false on time-out or failure.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);

  private:
    void ReportSkipped();

    std::function<void(const std::string& sentence)> report;
    // The writer's reports are queued to this object's thread, and dropped once it is gone.
    QObject reportContext;
    std::string path;
    Retention retention;
    std::int64_t skippedAttacks = 0;
    std::unique_ptr<HistoryWriter> writer;
};
