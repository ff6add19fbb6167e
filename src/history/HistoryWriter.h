// The history's own thread: it opens the file with a connection of its own, takes the events the
// watch queues, and writes them in transactions of up to 100 ms or 1,000 rows, pruning between
// them. The watch never waits for the disk: Push only queues, and a full queue refuses the event.
// A file that cannot be opened stops the writer for the run, with one report. A write that fails
// later (another program holds a lock, the disk is full) pauses it: what was not written goes back
// to the front of the queue and is tried again after a back-off of 1 s, doubling up to a minute,
// while the queue keeps its bound. The pause is said once, and so is the resumption.
#pragma once

#include "events/WatchEvent.h"
#include "history/HistoryPruner.h"
#include "history/HistoryRecorder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HistoryWriter {
  public:
    // Called on the writer's thread with a sentence for the log.
    using ReportFunction = std::function<void(const std::string& sentence)>;

    static constexpr std::size_t defaultQueueCapacity = 100000;
    static constexpr std::size_t rowsPerBatch = 1000;
    static constexpr std::chrono::milliseconds batchInterval{100};
    static constexpr std::chrono::hours pruneInterval{1};
    static constexpr std::chrono::seconds firstRetry{1};
    static constexpr std::chrono::seconds longestRetry{60};

    HistoryWriter(std::string path, Retention retention, ReportFunction report,
                  std::size_t queueCapacity = defaultQueueCapacity);
    // Writes what is queued, then ends the thread.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Queues an event; false when the queue is full.
    bool Push(WatchEvent event);
    // Applies from the next pruning run on.
    void SetRetention(const Retention& retention);
    // Prunes now instead of at the next hour.
    void PruneSoon();
    // The file could not be opened or prepared for writing: nothing is written this run.
    bool Failed() const { return failed; }
    // Waits until the file is open, everything queued so far is written and no pruning is due
    // or running, or until the writer failed; true when idle (for tests and benchmarks).
    bool WaitUntilIdle(std::chrono::milliseconds timeout);

  private:
    void Work();
    // Waits for a batch (unless pruning goes on) and takes it; false when the writer is to end
    // and nothing waits.
    bool TakeBatch(std::vector<WatchEvent>& batch, bool pruning);
    // Writes the batch, or puts it back to wait; true when it was written.
    bool WriteOrPutBack(HistoryRecorder& recorder, std::vector<WatchEvent>& batch);
    // A write failed: said when the pause begins, and the next try put off.
    void Pause(const std::string& reason);
    void Fail(const std::string& sentence);

    const std::string path;
    const ReportFunction report;
    const std::size_t queueCapacity;
    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable written;
    std::vector<WatchEvent> queue;
    Retention retention;
    bool opened = false;
    bool pruneSoon = true;
    bool pruning = false;
    bool stopping = false;
    // Zero while writing; while paused, how long until the next try.
    std::chrono::seconds retryAfter{0};
    std::uint64_t pushedCount = 0;
    std::uint64_t writtenCount = 0;
    std::atomic<bool> failed{false};
    std::thread thread;  // last: it starts once everything above is ready
};
