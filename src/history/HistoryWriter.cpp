/*
 * Runs a background thread that owns the write connection, groups the events the watch pushes into
 * batches for HistoryRecorder, and between batches drives retention pruning through HistoryPruner
 * one step at a time. Push queues under the mutex and wakes the thread only once a batch is full;
 * otherwise the thread collects events for up to batchInterval. A failed write puts the batch back
 * at the front of the queue and pauses with a growing retry delay, while a failure to open or any
 * other error sets failed, after which pushes are silently dropped. WaitUntilIdle lets a caller
 * wait until everything pushed so far has been written and no pruning is due.
 */
#include "history/HistoryWriter.h"

#include "history/HistoryConnection.h"
#include "history/HistoryError.h"
#include "history/HistoryFilter.h"
#include "history/HistoryRecorder.h"

#include <algorithm>
#include <iterator>
#include <utility>

HistoryWriter::HistoryWriter(std::string path, Retention retention, ReportFunction report,
                             std::size_t queueCapacity)
    : path(std::move(path)),
      report(std::move(report)),
      queueCapacity(queueCapacity),
      retention(retention) {
    // The thread starts in the body, after every member is initialized, because Work reads them at
    // once.
    thread = std::thread([this] { Work(); });
}

HistoryWriter::~HistoryWriter() {
    {
        const std::lock_guard lock(mutex);
        // Queued events are still written after this: TakeBatch returns false only when stopping
        // and nothing is left.
        stopping = true;
    }
    queued.notify_one();
    thread.join();
}

bool HistoryWriter::Push(WatchEvent event) {
    {
        const std::lock_guard lock(mutex);
        if (failed) {
            return true;  // said once when it failed; the watch goes on without history
        }
        // False tells the caller the event was not kept. The capacity also counts a batch put back
        // after a failed write.
        if (queue.size() >= queueCapacity) {
            return false;
        }
        queue.push_back(std::move(event));
        ++pushedCount;
        if (queue.size() < rowsPerBatch) {
            return true;
        }
    }
    queued.notify_one();
    return true;
}

void HistoryWriter::SetRetention(const Retention& limits) {
    const std::lock_guard lock(mutex);
    retention = limits;
}

void HistoryWriter::PruneSoon() {
    {
        const std::lock_guard lock(mutex);
        pruneSoon = true;
    }
    queued.notify_one();
}

// The target is fixed when the call begins, so events pushed later are not awaited. For example,
// with 150 pushed and 100 written, it waits for the next batch. It returns false on timeout or
// failure.
bool HistoryWriter::WaitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    const std::uint64_t target = pushedCount;
    queued.notify_one();
    return written.wait_for(lock, timeout, [&] {
        return failed || (opened && writtenCount >= target && !pruneSoon && !pruning);
    }) && !failed;
}

bool HistoryWriter::TakeBatch(std::vector<WatchEvent>& batch, bool pruning) {
    std::unique_lock lock(mutex);
    // While paused, the whole retry delay is waited out unless stopping. While pruning, there is
    // no wait, so prune steps follow each other closely.
    if (retryAfter.count() > 0) {
        queued.wait_for(lock, retryAfter, [this] { return stopping; });
    } else if (!pruning) {
        queued.wait_for(lock, batchInterval,
                        [this] { return stopping || pruneSoon || queue.size() >= rowsPerBatch; });
    }
    // Swapping leaves the queue empty only because Work clears batch before each call.
    batch.swap(queue);
    return !(stopping && batch.empty());
}

void HistoryWriter::Work() {
    const HistoryConnection connection(path, HistoryConnection::Mode::Write);
    if (!connection.IsOpen()) {
        Fail("History is off for this run: " + connection.Problem());
        return;
    }
    try {
        HistoryRecorder recorder(connection.Database());
        HistoryPruner pruner(connection.Database());
        {
            const std::lock_guard lock(mutex);
            opened = true;
        }
        auto lastPrune = std::chrono::steady_clock::now();
        std::vector<WatchEvent> batch;
        while (TakeBatch(batch, pruner.Running())) {
            if (!batch.empty() && !WriteOrPutBack(recorder, batch)) {
                const std::lock_guard lock(mutex);
                if (stopping) {
                    return;  // the pause was said; what waits is lost with the run
                }
                continue;
            }
            {
                const std::lock_guard lock(mutex);
                writtenCount += batch.size();
                const auto now = std::chrono::steady_clock::now();
                // A prune begins when one is asked for or when pruneInterval has passed, and never
                // while one is running.
                if (!pruner.Running() && (pruneSoon || now - lastPrune >= pruneInterval)) {
                    pruner.Begin(retention, NowMicroseconds());
                    lastPrune = now;
                }
                pruneSoon = false;
                pruning = pruner.Running();
            }
            batch.clear();
            if (pruner.Running()) {
                try {
                    // Each loop runs one prune step, so new batches are written between steps. An
                    // empty sentence means there is nothing to report.
                    if (const std::string sentence = pruner.Continue(); !sentence.empty()) {
                        report(sentence);
                    }
                } catch (const HistoryError& error) {
                    // Pause sets retryAfter, so the next TakeBatch waits before the next write.
                    pruner.Abandon();
                    Pause(error.what());
                }
                const std::lock_guard lock(mutex);
                pruning = pruner.Running();
            }
            written.notify_all();
        }
        // What the history takes on disk ends within its limit: the log goes into the file.
        HistoryPruner::TruncateLog(connection.Database());
    } catch (const HistoryError& error) {
        Fail("History is off for this run: \"" + path + "\" could not be written (" + error.what() +
             ").");
    }
}

bool HistoryWriter::WriteOrPutBack(HistoryRecorder& recorder, std::vector<WatchEvent>& batch) {
    try {
        recorder.Write(batch);
    } catch (const HistoryError& error) {
        {
            const std::lock_guard lock(mutex);
            // Put at the front so these events keep their place ahead of any pushed during the
            // write.
            queue.insert(queue.begin(), std::make_move_iterator(batch.begin()),
                         std::make_move_iterator(batch.end()));
        }
        batch.clear();
        Pause(error.what());
        return false;
    }
    bool resumed = false;
    {
        const std::lock_guard lock(mutex);
        // A resume is reported only when a pause was in effect, once for each run of failures.
        resumed = retryAfter.count() > 0;
        retryAfter = std::chrono::seconds(0);
    }
    if (resumed) {
        report("History resumed: \"" + path + "\" is written again, with what waited.");
    }
    return true;
}

void HistoryWriter::Pause(const std::string& reason) {
    bool began = false;
    {
        const std::lock_guard lock(mutex);
        began = retryAfter.count() == 0;
        // Only the first failure of a run reports and starts at firstRetry. Each later failure
        // doubles the delay, up to longestRetry.
        retryAfter = began ? firstRetry : std::min(retryAfter * 2, longestRetry);
    }
    if (began) {
        report("History paused: \"" + path + "\" could not be written (" + reason +
               "); it is tried again, and what waits is kept meanwhile.");
    }
}

void HistoryWriter::Fail(const std::string& sentence) {
    {
        const std::lock_guard lock(mutex);
        failed = true;
        queue.clear();
    }
    // Waiters in WaitUntilIdle wake and return false.
    written.notify_all();
    report(sentence);
}
