// The writer thread: items reach the write function in order, a full queue waits instead of
// dropping, what the writer posts back runs on the owner's thread in order, a lone item is
// written without anything else to push it out, a trickle is written in batches, Flush and the
// end write what waits.
#include "events/WriterThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What reached the write function, seen from the owner's thread while the writer runs.
class Recorder {
  public:
    void Write(const std::vector<int>& batch) {
        {
            const std::lock_guard lock(mutex);
            items.insert(items.end(), batch.begin(), batch.end());
            ++writes;
        }
        changed.notify_all();
    }

    // Waits until count items arrived, at most timeout; bounded so a lost item fails, not hangs.
    bool WaitForItems(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return items.size() >= count; });
    }

    std::vector<int> Items() {
        const std::lock_guard lock(mutex);
        return items;
    }

    std::size_t Writes() {
        const std::lock_guard lock(mutex);
        return writes;
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> items;
    std::size_t writes = 0;
};

std::vector<int> Sequence(int count) {
    std::vector<int> sequence(static_cast<std::size_t>(count));
    std::iota(sequence.begin(), sequence.end(), 0);
    return sequence;
}

TEST(WriterThread, AFullQueueWaitsForRoomAndEveryItemArrivesInOrder) {
    std::vector<int> written;
    std::size_t largestBatch = 0;
    {
        // A slow writer and a queue of two: the owner has to wait, and batches form.
        WriterThread<int> writer(
            [&](std::vector<int>& batch) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                largestBatch = std::max(largestBatch, batch.size());
                written.insert(written.end(), batch.begin(), batch.end());
            },
            2);
        for (int i = 0; i < 500; ++i) {
            writer.Queue(i);
        }
    }
    EXPECT_EQ(written, Sequence(500));
    EXPECT_LE(largestBatch, 2u);
}

TEST(WriterThread, WhatTheWriterPostsBackRunsOnTheOwnersThreadInOrder) {
    std::vector<int> reported;
    std::vector<std::thread::id> reportingThreads;
    WriterThread<int>* self = nullptr;
    WriterThread<int> writer([&](std::vector<int>& batch) {
        for (const int item : batch) {
            self->PostBack([&, item] {
                reported.push_back(item);
                reportingThreads.push_back(std::this_thread::get_id());
            });
        }
    });
    self = &writer;
    for (int i = 0; i < 100; ++i) {
        writer.Queue(i);
    }
    writer.Flush();
    ASSERT_EQ(reported.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(reported[i], i);
        EXPECT_EQ(reportingThreads[i], std::this_thread::get_id());
    }
    // Posted back without a flush: the owner's event loop runs it.
    writer.Queue(100);
    for (int turn = 0; turn < 1000 && reported.size() < 101; ++turn) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(reported.size(), 101u);
}

TEST(WriterThread, ALoneItemIsWrittenWithoutAnotherItemOrAFlush) {
    Recorder recorder;
    WriterThread<int> writer([&](std::vector<int>& batch) { recorder.Write(batch); });
    // The first item finds the writer just started, the later ones find it asleep after a write.
    for (int item = 0; item < 3; ++item) {
        writer.Queue(item);
        ASSERT_TRUE(recorder.WaitForItems(static_cast<std::size_t>(item) + 1))
            << "item " << item << " was not written";
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(recorder.Items(), Sequence(3));
}

TEST(WriterThread, ATrickleOfItemsIsWrittenInBatches) {
    Recorder recorder;
    WriterThread<int> writer([&](std::vector<int>& batch) { recorder.Write(batch); });
    // An item every fifth of a millisecond: fast enough for several to meet in one write.
    const int count = 200;
    for (int item = 0; item < count; ++item) {
        writer.Queue(item);
        std::this_thread::sleep_for(200us);
    }
    writer.Flush();
    EXPECT_EQ(recorder.Items(), Sequence(count));
    EXPECT_LT(recorder.Writes(), static_cast<std::size_t>(count));
}

TEST(WriterThread, FlushReturnsOnlyOnceEverythingQueuedIsWritten) {
    Recorder recorder;
    WriterThread<int> writer([&](std::vector<int>& batch) {
        // A slow disk: Flush must still wait for the last write.
        std::this_thread::sleep_for(100us);
        recorder.Write(batch);
    });
    // Nothing, one, around the size of a batch that is written at once, and several queues full.
    int next = 0;
    for (const int burst : {0, 1, 2, 511, 512, 513, 3000}) {
        for (int i = 0; i < burst; ++i) {
            writer.Queue(next++);
        }
        writer.Flush();
        EXPECT_EQ(recorder.Items(), Sequence(next)) << "after a burst of " << burst;
    }
}

TEST(WriterThread, TheEndWritesWhatIsQueuedAndNeverHangs) {
    // Nothing queued: the writer sleeps; a few: it is gathering; many: it is writing.
    for (const int count : {0, 1, 5, 2000}) {
        Recorder recorder;
        {
            WriterThread<int> writer([&](std::vector<int>& batch) { recorder.Write(batch); });
            for (int item = 0; item < count; ++item) {
                writer.Queue(item);
            }
        }
        EXPECT_EQ(recorder.Items(), Sequence(count)) << count << " items queued";
    }
}

}  // namespace
