// A thread of its own that writes what its owner's thread queues, so that a slow disk or a
// blocking journal socket never holds up the owner (the GUI thread, which also takes the
// attacks). Items reach the write function in the order they were queued, in batches: one item
// when calm, many under a burst, so a burst costs one write instead of one per item.
//
// Waking a sleeping thread is a system call for the owner and a switch for the writer, which
// under a flood cost more than the writes themselves. So the owner wakes the writer only when it
// sleeps for want of work, or when the queue holds a full batch; once awake, the writer gathers
// what comes for a short, bounded time before it writes, unless a full batch waits, Flush waits
// or the destructor ends the thread. A lone item is therefore written within that time (about a
// millisecond), with nothing else needed to push it out.
//
// What the write function has to say to the owner (a failure, a line for the log window) goes
// through PostBack and runs on the owner's thread, in order: at the owner's next event-loop turn,
// or in Flush at the latest.
//
// The queue is bounded, and a full queue makes Queue wait for room: nothing is ever dropped and
// memory stays bounded, and the owner then runs at the writer's pace, as it did when it wrote
// itself. The destructor writes everything queued before the thread ends, so a program that
// ends right after queueing loses nothing.
#pragma once

#include <QObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <typename Item>
class WriterThread {
  public:
    // Runs on the writer's thread; may leave the batch changed, the writer empties it.
    using WriteFunction = std::function<void(std::vector<Item>& batch)>;

    // More than a flood brings between two writes, yet little memory when full: log lines are
    // at most 255 bytes, so a full queue of them holds a quarter of a megabyte.
    static constexpr std::size_t defaultCapacity = 1024;

    // How long an awake writer waits for more items before it writes what it has. Long enough
    // for a flood (thousands of items a second) to bring tens of items per wake, short enough
    // that a person watching the file never notices.
    static constexpr std::chrono::milliseconds gatherTime{1};

    explicit WriterThread(WriteFunction write, std::size_t capacity = defaultCapacity)
        : write(std::move(write)),
          capacity(capacity),
          // Half the queue: written at once, so the owner seldom meets a full queue.
          fullBatch(std::max<std::size_t>(1, capacity / 2)) {
        thread = std::thread([this] { Work(); });
    }

    // Writes everything queued, ends the thread, then runs what was posted back.
    ~WriterThread() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        queued.notify_one();
        thread.join();
        RunPostedBack();
    }

    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    // Queues item behind everything queued before; waits for room while the queue is full.
    void Queue(Item item) {
        bool wake = false;
        {
            std::unique_lock lock(mutex);
            room.wait(lock, [this] { return queue.size() < capacity; });
            queue.push_back(std::move(item));
            ++queuedCount;
            // Once per sleep: the items queued until the writer runs need no wake of their own.
            wake = idle || queue.size() == fullBatch;
            idle = false;
        }
        if (wake) {
            queued.notify_one();
        }
    }

    // Waits until everything queued so far is written, then runs what was posted back.
    void Flush() {
        {
            std::unique_lock lock(mutex);
            const std::uint64_t target = queuedCount;
            if (writtenCount < target) {
                // A gathering writer stops gathering for this.
                ++flushing;
                queued.notify_one();
                written.wait(lock, [&] { return writtenCount >= target; });
                --flushing;
            }
        }
        RunPostedBack();
    }

    // From the write function: runs call on the owner's thread, after what was posted before.
    void PostBack(std::function<void()> call) {
        bool first = false;
        {
            const std::lock_guard lock(postMutex);
            first = posted.empty();
            posted.push_back(std::move(call));
        }
        if (first) {
            // Dropped by Qt once the context is gone; the destructor runs what is left itself.
            QMetaObject::invokeMethod(
                &context, [this] { RunPostedBack(); }, Qt::QueuedConnection);
        }
    }

  private:
    void Work() {
        std::vector<Item> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (queue.empty() && !stopping) {
                    idle = true;
                    queued.wait(lock, [this] { return stopping || !queue.empty(); });
                    idle = false;
                }
                if (queue.empty()) {
                    return;
                }
                queued.wait_for(lock, gatherTime, [this] {
                    return stopping || flushing > 0 || queue.size() >= fullBatch;
                });
                batch.swap(queue);
            }
            room.notify_all();
            const std::size_t count = batch.size();
            write(batch);
            batch.clear();
            {
                const std::lock_guard lock(mutex);
                writtenCount += count;
            }
            written.notify_all();
        }
    }

    void RunPostedBack() {
        std::vector<std::function<void()>> calls;
        {
            const std::lock_guard lock(postMutex);
            calls.swap(posted);
        }
        for (const std::function<void()>& call : calls) {
            call();
        }
    }

    const WriteFunction write;
    const std::size_t capacity;
    const std::size_t fullBatch;
    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable room;
    std::condition_variable written;
    std::vector<Item> queue;
    std::uint64_t queuedCount = 0;
    std::uint64_t writtenCount = 0;
    bool idle = false;  // the writer sleeps until the next item: Queue has to wake it
    int flushing = 0;   // owners waiting in Flush: no gathering while there are any
    bool stopping = false;

    std::mutex postMutex;
    std::vector<std::function<void()>> posted;
    // Lives on the owner's thread, so calls queued to it run there.
    QObject context;

    std::thread thread;  // last: it starts once everything above is ready
};
