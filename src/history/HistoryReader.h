// Reading the history: a read-only connection of the calling thread, which works while a running
// instance writes (the write-ahead log lets readers be), and the questions the window, its charts
// and the command line ask, each through a HistoryFilter.
#pragma once

#include "history/HistoryConnection.h"
#include "history/HistoryFilter.h"

#include <QSqlQuery>

#include <cstdint>
#include <string>
#include <vector>

// The columns of an attack row, in the order Attacks() selects them.
enum AttackColumn {
    attackId,
    attackTime,
    attackKind,
    attackProbeKind,
    attackAddress,
    attackName,
    attackSenderPort,
    attackPort,
    attackProtocol,
    attackCount,
    attackReactions,
    attackData,
    attackIncident,
    attackSenderProven,
    attackColumnCount
};

// The columns of an incident row, in the order Incidents() selects them.
enum IncidentColumn {
    incidentId,
    incidentFirst,
    incidentLast,
    incidentAddress,
    incidentCount,
    incidentPorts,
    incidentKinds,
    incidentLockdown,
    incidentColumnCount
};

// How many attacks of one kind fell into one stretch of time.
struct TimeBucketCount {
    std::int64_t startMicroseconds = 0;
    std::string kind;
    std::int64_t count = 0;
};

// A port or sender with its number of attacks.
struct TopEntry {
    std::string label;
    std::int64_t count = 0;
};

class HistoryReader {
  public:
    explicit HistoryReader(const std::string& path);

    bool IsOpen() const { return connection.IsOpen(); }
    const std::string& Problem() const { return connection.Problem(); }
    QSqlDatabase Database() const { return connection.Database(); }

    // The select statement of the attacks (or incidents) that the filter passes, ordered as
    // orderBy says (column names such as "time_us DESC"); its values are the condition's.
    static QString AttacksSql(const SqlCondition& condition, const QString& orderBy);
    static QString IncidentsSql(const SqlCondition& condition, const QString& orderBy);

    // The attacks the filter passes, executed and ready to step through; throws HistoryError.
    QSqlQuery Attacks(const HistoryFilter& filter, const QString& orderBy = "time_us, id");
    // The incidents the filter passes.
    QSqlQuery Incidents(const HistoryFilter& filter, const QString& orderBy = "last_us DESC");
    // Attacks per stretch of bucketMicroseconds (hours or days, counted from the epoch in UTC),
    // per kind, oldest first.
    std::vector<TimeBucketCount> AttacksOverTime(const HistoryFilter& filter,
                                                 std::int64_t bucketMicroseconds);
    // The most attacked ports and the senders of the most attacks, most first.
    std::vector<TopEntry> TopPorts(const HistoryFilter& filter, int limit);
    std::vector<TopEntry> TopSenders(const HistoryFilter& filter, int limit);
    // The marks (start, stop, scans, lock-downs) in the filter's time range, oldest first:
    // time, kind, text.
    QSqlQuery Marks(const HistoryFilter& filter);

  private:
    QSqlQuery Select(const QString& sql, const QVariantList& values);
    std::vector<TopEntry> Top(const QString& column, const HistoryFilter& filter, int limit);

    HistoryConnection connection;
};
