#include "history/HistoryPruner.h"

#include "history/HistoryError.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

constexpr std::int64_t rowsPerChunk = 20000;
constexpr std::int64_t megabyte = 1024 * 1024;
// SQLite's own default for the log: checkpointed at 1,000 pages.
constexpr std::int64_t defaultLogPages = 1000;
// 86,400,000,000 microseconds.
constexpr std::int64_t microsecondsPerDay = 24LL * 60 * 60 * 1000 * 1000;

}  // namespace

HistoryPruner::HistoryPruner(QSqlDatabase database) : database(database) {}

void HistoryPruner::Begin(const Retention& limits, std::int64_t nowMicroseconds) {
    retention = limits;
    // With days 0 the cutoff stays 0 and the age pass is skipped; with 90 days it is now minus
    // 7,776,000,000,000.
    cutoffMicroseconds =
        retention.days > 0 ? nowMicroseconds - retention.days * microsecondsPerDay : 0;
    removedForAge = removedForSize = 0;
    step = Step::Age;
    QSqlQuery query(database);
    Run(query, "PRAGMA page_size");
    const std::int64_t pageSize = query.next() ? query.value(0).toLongLong() : 4096;
    const std::int64_t logBytes = LogBytes();
    // For 256 MB the log gets 33,554,432 bytes; with 4096-byte pages, autocheckpoint is 4096 pages
    // (16 MiB), half that share. Without a size limit the log size is not capped (-1) and SQLite's
    // 1000 pages apply.
    Run(query, QString("PRAGMA journal_size_limit = %1").arg(logBytes > 0 ? logBytes : -1));
    Run(query, QString("PRAGMA wal_autocheckpoint = %1")
                   .arg(logBytes > 0 ? std::max<std::int64_t>(logBytes / pageSize / 2, 1)
                                     : defaultLogPages));
}

std::int64_t HistoryPruner::LogBytes() const {
    return std::int64_t{retention.maxMegabytes} * megabyte / 8;
}

void HistoryPruner::TruncateLog(QSqlDatabase database) {
    QSqlQuery query(database);
    Run(query, "PRAGMA wal_checkpoint(TRUNCATE)");
}

std::string HistoryPruner::Continue() {
    if (step == Step::Age) {
        const std::int64_t removed =
            retention.days > 0
                ? RemoveChunk(QString("time_us < %1 ORDER BY time_us").arg(cutoffMicroseconds),
                              rowsPerChunk)
                : 0;
        removedForAge += removed;
        // A short chunk means nothing older than the cutoff is left; with days 0 removed is 0, so
        // the run goes straight to Size.
        if (removed < rowsPerChunk) {
            step = Step::Size;
        }
        return {};
    }
    if (step == Step::Size) {
        const std::int64_t removed = retention.maxMegabytes > 0 ? RemoveOverSize() : 0;
        removedForSize += removed;
        // Also taken at once when maxMegabytes is 0, so a run always ends in Finish.
        if (removed == 0) {
            return Finish();
        }
    }
    return {};
}

void HistoryPruner::Abandon() {
    step = Step::Idle;
    // The result is ignored: when no transaction is open the ROLLBACK just fails and nothing
    // changes.
    QSqlQuery(database).exec("ROLLBACK");
}

std::int64_t HistoryPruner::RemoveChunk(const QString& condition, std::int64_t rows) {
    QSqlQuery query(database);
    // The condition is spliced in as text and may carry its own ORDER BY, so a chunk takes the
    // oldest rows first.
    Run(query, QString("DELETE FROM attacks WHERE id IN (SELECT id FROM attacks WHERE %1 LIMIT %2)")
                   .arg(condition)
                   .arg(rows));
    return query.numRowsAffected();
}

std::int64_t HistoryPruner::RemoveOverSize() {
    // The database alone must fit under the limit minus the log's share: 268,435,456 − 33,554,432
    // = 234,881,024 bytes for 256 MB.
    const std::int64_t limit = std::int64_t{retention.maxMegabytes} * megabyte - LogBytes();
    const std::int64_t used = UsedBytes();
    if (used <= limit) {
        return 0;
    }
    QSqlQuery query(database);
    Run(query, "SELECT count(*) FROM attacks");
    const std::int64_t rows = query.next() ? query.value(0).toLongLong() : 0;
    // The share of rows the excess is, and a little more, so a run ends in a few steps without
    // taking much more than it must.
    const std::int64_t excess = rows * (used - limit) / used + rows / 100 + 1;
    return rows == 0 ? 0 : RemoveChunk("1 ORDER BY time_us", std::min(excess, rowsPerChunk));
}

std::int64_t HistoryPruner::UsedBytes() {
    QSqlQuery query(database);
    Run(query,
        "SELECT (SELECT page_count FROM pragma_page_count) - (SELECT freelist_count FROM "
        "pragma_freelist_count), (SELECT page_size FROM pragma_page_size)");
    // Free-list pages are left out, so deleted rows lower this at once, before GiveBackFreePages
    // shrinks the file; without that, the size pass would never see progress.
    return query.next() ? query.value(0).toLongLong() * query.value(1).toLongLong() : 0;
}

void HistoryPruner::GiveBackFreePages() {
    // Each run of the vacuum statement gives back one page (Qt steps a statement without
    // columns once). A transaction gives back what its log can hold, so the log never grows to
    // the size of what is freed; between them the log is checkpointed.
    QSqlQuery query(database);
    Run(query, "PRAGMA page_size");
    const std::int64_t pageSize = query.next() ? query.value(0).toLongLong() : 4096;
    // For 256 MB and 4096-byte pages: 33,554,432 / 4096 / 4 = 2048 pages per transaction, and
    // never fewer than 16.
    const std::int64_t pagesPerStep =
        LogBytes() > 0 ? std::max<std::int64_t>(LogBytes() / pageSize / 4, 16) : defaultLogPages;
    // Releases the page_size statement before the loop's BEGIN IMMEDIATE.
    query.finish();
    QSqlQuery vacuum(database);
    Prepare(vacuum, "PRAGMA incremental_vacuum(1)");
    for (;;) {
        Run(query, "BEGIN IMMEDIATE");
        Run(query, "PRAGMA freelist_count");
        const std::int64_t freePages = query.next() ? query.value(0).toLongLong() : 0;
        query.finish();
        for (std::int64_t page = 0; page < std::min(freePages, pagesPerStep); ++page) {
            Run(vacuum);
        }
        vacuum.finish();
        Run(query, "COMMIT");
        // Stops once a step could hold every free page; otherwise it empties the log before the
        // next transaction.
        if (freePages <= pagesPerStep) {
            return;
        }
        TruncateLog(database);
    }
}

std::string HistoryPruner::Finish() {
    step = Step::Idle;
    // A run that removed nothing skips the cleanup and says nothing.
    if (removedForAge + removedForSize == 0) {
        return {};
    }
    QSqlQuery query(database);
    // Incidents and marks go with the oldest attack kept, and the hours left without attacks.
    Run(query, "DELETE FROM attack_hours WHERE count <= 0");
    Run(query,
        "DELETE FROM incidents WHERE NOT EXISTS (SELECT 1 FROM attacks WHERE attacks.incident = "
        "incidents.id)");
    // Keeps marks from the oldest attack on. With no attacks left, coalesce falls back to the
    // newest mark's time, so only the newest marks stay.
    Run(query,
        "DELETE FROM marks WHERE time_us < coalesce((SELECT min(time_us) FROM attacks), "
        "(SELECT max(time_us) FROM marks))");
    GiveBackFreePages();
    TruncateLog(database);
    // Example: 120 attacks for age and 30 for size at 90 days and 256 MB give "History pruned 150
    // attacks: 120 older than 90 days; 30 to stay under 256 MB."
    std::string sentence =
        "History pruned " + std::to_string(removedForAge + removedForSize) + " attacks:";
    if (removedForAge > 0) {
        sentence += " " + std::to_string(removedForAge) + " older than " +
                    std::to_string(retention.days) + " days";
    }
    if (removedForSize > 0) {
        sentence += std::string(removedForAge > 0 ? ";" : "") + " " +
                    std::to_string(removedForSize) + " to stay under " +
                    std::to_string(retention.maxMegabytes) + " MB";
    }
    return sentence + ".";
}
