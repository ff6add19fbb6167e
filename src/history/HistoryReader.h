// Reading the history: a read-only connection of the calling thread, which works while a running
// instance writes (the write-ahead log lets readers be), and the questions the window, its charts
// and the command line ask, each through a HistoryFilter.
#pragma once

#include "history/HistoryConnection.h"
#include "history/HistoryFilter.h"

#include <QSqlQuery>

#include <cstdint>
#include <optional>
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
    incidentName,  // the name of the sender's latest named attack in it
    incidentColumnCount
};

// How many attacks of one kind fell into one stretch of time.
struct TimeBucketCount {
    std::int64_t startMicroseconds = 0;
    std::string kind;
    std::int64_t count = 0;
};

// A port or sender with its number of attacks; a sender with a name it had, if any.
struct TopEntry {
    std::string label;
    std::int64_t count = 0;
    std::string name{};
};

class HistoryReader {
  public:
    explicit HistoryReader(const std::string& path);

    bool IsOpen() const { return connection.IsOpen(); }
    // Whether it is not open because there is no history yet: no file, or an empty one.
    bool IsMissing() const { return connection.IsMissing(); }
    const std::string& Problem() const { return connection.Problem(); }
    QSqlDatabase Database() const { return connection.Database(); }

    // The select statement of the attacks (or incidents) that the filter passes, ordered as
    // orderBy says (column names such as "time_us DESC"); its values are the condition's.
    static QString AttacksSql(const SqlCondition& condition, const QString& orderBy);
    static QString IncidentsSql(const SqlCondition& condition, const QString& orderBy);

    // The attacks the filter passes, executed and ready to step through; throws HistoryError.
    QSqlQuery Attacks(const HistoryFilter& filter, const QString& orderBy = "time_us, id");
    // The newest limit attacks the filter passes, oldest first.
    QSqlQuery NewestAttacks(const HistoryFilter& filter, std::int64_t limit);
    // The incidents the filter passes.
    QSqlQuery Incidents(const HistoryFilter& filter, const QString& orderBy = "last_us DESC");
    // Attacks per stretch of bucketMicroseconds (hours or days, counted from the epoch in a zone
    // offsetMicroseconds ahead of UTC), per kind, oldest first.
    std::vector<TimeBucketCount> AttacksOverTime(const HistoryFilter& filter,
                                                 std::int64_t bucketMicroseconds,
                                                 std::int64_t offsetMicroseconds = 0);
    // The most attacked ports and the senders of the most attacks, most first.
    std::vector<TopEntry> TopPorts(const HistoryFilter& filter, int limit);
    std::vector<TopEntry> TopSenders(const HistoryFilter& filter, int limit);
    // How many incidents, attack rows and attacks (a row of folded probes counts each) the
    // filter passes, and the time of the oldest of them.
    struct Totals {
        std::int64_t incidents = 0;
        std::int64_t rows = 0;
        std::int64_t attacks = 0;
        std::optional<std::int64_t> oldestMicroseconds;
    };
    Totals Count(const HistoryFilter& filter);
    // The id of the attack written last, 0 for none: it changes whenever one is written.
    std::int64_t NewestId();
    // The marks (start, stop, scans, lock-downs) in the filter's time range, oldest first:
    // time, kind, text.
    QSqlQuery Marks(const HistoryFilter& filter);

  private:
    QSqlQuery Select(const QString& sql, const QVariantList& values);
    std::vector<TopEntry> Top(const QString& column, const QString& name,
                              const HistoryFilter& filter, int limit);

    HistoryConnection connection;
};
