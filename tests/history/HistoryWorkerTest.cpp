// The window's reading thread: jobs run off the owner's thread on a connection of their own, a
// newer request stops an older one inside SQLite, Cancel stops a running statement, answers come
// back on the owner's thread, and a file that appears later is read by the next job.
#include "HistoryFixture.h"

#include "history/HistoryError.h"
#include "history/HistoryReader.h"
#include "history/HistoryWorker.h"

#include "support/EventPump.h"

#include <QThread>

#include <gmock/gmock.h>

#include <atomic>
#include <mutex>

namespace {

using testing::HasSubstr;

// A statement that would run for minutes: counting to ten thousand million.
const QString endless =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10000000000) "
    "SELECT count(*) FROM n";

class HistoryWorkerTest : public HistoryTest {
  protected:
    // One stored attack, so a count over the whole history gives 1.
    void SetUp() override { Write({AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne)}); }

    // A job that runs the endless statement and says how it ended.
    HistoryWorker::Job Endless() {
        // The job runs on the worker's thread, so the test waits on the atomic started. The
        // outcome is kept under the mutex because the test reads it from its own thread.
        return [this](HistoryReader& reader, const HistoryWorker::Ticket&) {
            started = true;
            std::string outcome = "finished";
            try {
                QSqlQuery query(reader.Database());
                ::Run(query, endless);
            } catch (const HistoryError& error) {
                // An interrupted statement ends in a HistoryError, whose text is kept as the
                // outcome.
                outcome = error.what();
            }
            const std::lock_guard lock(mutex);
            endlessOutcome = outcome;
        };
    }
    std::string EndlessOutcome() {
        const std::lock_guard lock(mutex);
        return endlessOutcome;
    }

    // Answers Posted by a job run on this object's thread, which is the test's thread.
    QObject owner;
    std::atomic<bool> started{false};
    std::mutex mutex;
    std::string endlessOutcome;
};

TEST_F(HistoryWorkerTest, ANewerRequestStopsTheRunningOneAndIsAnswered) {
    HistoryWorker worker(&owner, Path());
    // The same lane, charts, takes both submits, so the second one stops the endless job.
    worker.Submit(HistoryWorker::charts, Endless());
    ASSERT_TRUE(PumpUntil([this] { return started.load(); }));
    std::int64_t rows = -1;
    QThread* answeredOn = nullptr;
    worker.Submit(
        HistoryWorker::charts,
        [&worker, &rows, &answeredOn](HistoryReader& reader, const HistoryWorker::Ticket& ticket) {
            const std::int64_t counted = reader.Count({}).rows;
            // No newer request came on this lane, so the ticket still wants the answer.
            EXPECT_TRUE(ticket.Wanted());
            worker.Post([&rows, &answeredOn, counted] {
                rows = counted;
                answeredOn = QThread::currentThread();
            });
        });
    // PumpUntil runs the owner's events; without that, the Posted closure never runs and rows
    // stays -1.
    ASSERT_TRUE(PumpUntil([&rows] { return rows >= 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_THAT(EndlessOutcome(), HasSubstr("interrupted"));
}

TEST_F(HistoryWorkerTest, CancelStopsTheRunningStatementAndOtherLanesGoOn) {
    HistoryWorker worker(&owner, Path());
    worker.Submit(HistoryWorker::exports, Endless());
    ASSERT_TRUE(PumpUntil([this] { return started.load(); }));
    EXPECT_TRUE(worker.Busy());
    // Cancel on the exports lane interrupts the endless statement.
    worker.Cancel(HistoryWorker::exports);
    ASSERT_TRUE(PumpUntil([this] { return !EndlessOutcome().empty(); }, std::chrono::seconds(20)));
    EXPECT_THAT(EndlessOutcome(), HasSubstr("interrupted"));
    // Once the interrupted job returns, the worker is no longer busy.
    EXPECT_TRUE(PumpUntil([&worker] { return !worker.Busy(); }));
}

TEST_F(HistoryWorkerTest, AWaitingRequestThatWasSupersededNeverRuns) {
    HistoryWorker worker(&owner, Path());
    worker.Submit(HistoryWorker::exports, Endless());
    ASSERT_TRUE(PumpUntil([this] { return started.load(); }));
    std::atomic<int> runs{0};
    const auto count = [&runs](HistoryReader&, const HistoryWorker::Ticket&) { ++runs; };
    // Both attackRows jobs wait behind the running export, and the second replaces the first
    // before either starts, so runs ends at 1.
    worker.Submit(HistoryWorker::attackRows, count);
    worker.Submit(HistoryWorker::attackRows, count);
    worker.Cancel(HistoryWorker::exports);
    ASSERT_TRUE(PumpUntil([&worker] { return !worker.Busy(); }, std::chrono::seconds(20)));
    EXPECT_EQ(runs, 1);
}

TEST(HistoryWorkerWithoutFile, ReadsTheFileOnceItIsThere) {
    TempDir dir;
    QObject owner;
    // No file exists at this path yet.
    const std::string path = dir.File("later.sqlite");
    HistoryWorker worker(&owner, path);
    std::string problem = "unanswered";
    const auto ask = [&worker, &problem](HistoryReader& reader, const HistoryWorker::Ticket&) {
        // The problem text is captured by value on the worker's thread and set on the owner's
        // thread.
        worker.Post([&problem, said = reader.Problem()] { problem = said; });
    };
    worker.Submit(HistoryWorker::counts, ask);
    ASSERT_TRUE(PumpUntil([&problem] { return problem != "unanswered"; }));
    // The first job's reader finds no file and says so instead of failing.
    EXPECT_THAT(problem, HasSubstr("There is no history in"));

    HistorySink sink([](const std::string&) {});
    sink.Open(path, {});
    sink.Deliver(AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne));
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    sink.Close();
    problem = "unanswered";
    // A new job opens the file the sink has just written, so its reader has no problem to report.
    worker.Submit(HistoryWorker::counts, ask);
    ASSERT_TRUE(PumpUntil([&problem] { return problem != "unanswered"; }));
    EXPECT_EQ(problem, "");
}

}  // namespace
