// Writes the watch's events into the history file, a batch in one transaction: attacks as rows
// with their incident, what a connection sent added to its row, and the watch's marks (start,
// stop, scans, lock-downs).
#pragma once

#include "events/WatchEvent.h"
#include "history/IncidentBook.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// What a row keeps of a sender's data: the log's escaped text, cut here.
constexpr std::size_t maxStoredDataLength = 4096;

// The events the history keeps; the others are left out before they are queued.
bool IsKeptInHistory(EventKind kind);

class HistoryRecorder {
  public:
    explicit HistoryRecorder(QSqlDatabase database);

    // Writes the events in one transaction; throws HistoryError, with nothing of them written.
    void Write(const std::vector<WatchEvent>& events);

  private:
    void Record(const WatchEvent& event);
    void RecordAttack(const WatchEvent& event);
    void AppendData(const WatchEvent& event);
    void RecordMark(const WatchEvent& event);

    QSqlDatabase database;
    QSqlQuery insertAttack;
    QSqlQuery appendData;
    QSqlQuery insertMark;
    IncidentBook incidents;
    // Each open connection's row, so the data it sends joins it.
    std::unordered_map<std::string, std::int64_t> connectionRows;
};
