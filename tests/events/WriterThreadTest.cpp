// The writer thread: items reach the write function in order, a full queue waits instead of
// dropping, what the writer posts back runs on the owner's thread in order, and the end writes
// what waits.
#include "events/WriterThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace {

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
    std::vector<int> expected(500);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(written, expected);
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

}  // namespace
