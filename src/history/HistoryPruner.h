// Keeps the history within its limits: attacks older than the days kept go, and the oldest go
// while the file holds more than its size limit. A run removes a chunk at a time in transactions
// of their own, so the writer can write the watch's new attacks in between.
//
// The size limit bounds the database with its write-ahead log: an eighth of it is left to the
// log, which is checkpointed when it reaches that size and cut back to it after; pruning gives
// freed pages back in steps that fit in it, and ends with the log checkpointed and emptied, as
// the writer's close does with TruncateLog.
#pragma once

#include <QSqlDatabase>

#include <cstdint>
#include <string>

struct Retention {
    int days = 90;           // 0 keeps attacks of any age
    int maxMegabytes = 256;  // 0 sets no size limit
};

class HistoryPruner {
  public:
    explicit HistoryPruner(QSqlDatabase database);

    // Starts a run that keeps what retention allows at nowMicroseconds.
    void Begin(const Retention& retention, std::int64_t nowMicroseconds);
    bool Running() const { return step != Step::Idle; }
    // Gives up the run after a failed step, with whatever transaction it had open; what it
    // removed so far stays removed, unsaid.
    void Abandon();
    // Removes one chunk; throws HistoryError. At the end of a run that removed attacks it
    // returns the log's sentence about it, otherwise nothing.
    std::string Continue();

    // Copies the write-ahead log into the database and empties it; a reader that still needs
    // the log leaves it as it is, for the next time.
    static void TruncateLog(QSqlDatabase database);

  private:
    enum class Step { Idle, Age, Size };

    // How much of the limit the write-ahead log may take; 0 without a limit.
    std::int64_t LogBytes() const;

    // Removes up to rows attacks that meet condition; how many it removed.
    std::int64_t RemoveChunk(const QString& condition, std::int64_t rows);
    // Removes the oldest attacks by about the share the file is over its limit.
    std::int64_t RemoveOverSize();
    std::int64_t UsedBytes();
    std::string Finish();
    void GiveBackFreePages();

    QSqlDatabase database;
    Step step = Step::Idle;
    Retention retention;
    std::int64_t cutoffMicroseconds = 0;
    std::int64_t removedForAge = 0;
    std::int64_t removedForSize = 0;
};
