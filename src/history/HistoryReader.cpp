/*
 * Read-only queries on the history, each built from a HistoryFilter's SQL condition. Every query
 * goes through Select, which prepares the statement, binds the values in the order the condition's
 * placeholders appear, runs it forward-only, and throws HistoryError on failure. Row queries hand
 * the running QSqlQuery back to the caller, whose rows it reads by the column positions AttacksSql
 * and IncidentsSql fix. Chart and summary methods fold their rows into vectors or Totals.
 */
#include "history/HistoryReader.h"

#include "history/HistoryError.h"
#include "history/HistorySchema.h"

#include <QVariant>

#include <limits>

namespace {

// Rounds toward negative infinity for a positive divisor: -5 / 3 gives -1 - 1 = -2.
std::int64_t FloorDivision(std::int64_t value, std::int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// For example 5 / 3 gives -FloorDivision(-5, 3) = 2.
std::int64_t CeilingDivision(std::int64_t value, std::int64_t divisor) {
    return -FloorDivision(-value, divisor);
}

}  // namespace

HistoryReader::HistoryReader(const std::string& path)
    : connection(path, HistoryConnection::Mode::Read) {}

QString HistoryReader::AttacksSql(const SqlCondition& condition, const QString& orderBy) {
    // orderBy is spliced in as SQL text, not bound.
    return "SELECT id, time_us, kind, probe_kind, address_text, name, sender_port, port, "
           "protocol, count, reactions, data, incident, sender_proven FROM attacks WHERE " +
           condition.sql + " ORDER BY " + orderBy;
}

QString HistoryReader::IncidentsSql(const SqlCondition& condition, const QString& orderBy) {
    // The name is the newest non-empty one among the incident's attacks, by highest id; it is null
    // when there is none.
    return "SELECT id, first_us, last_us, address_text, count, ports, kinds, lockdown, "
           "(SELECT name FROM attacks a WHERE a.incident = incidents.id AND a.name <> '' "
           "ORDER BY a.id DESC LIMIT 1) AS name FROM incidents WHERE " +
           condition.sql + " ORDER BY " + orderBy;
}

QSqlQuery HistoryReader::Select(const QString& sql, const QVariantList& values) {
    QSqlQuery query(connection.Database());
    query.setForwardOnly(true);
    Prepare(query, sql);
    for (int i = 0; i < values.size(); ++i) {
        // Positional binding: values[i] goes to the i-th "?", so each caller's values list must
        // follow the order of its SQL.
        query.bindValue(i, values[i]);
    }
    Run(query);
    return query;
}

QSqlQuery HistoryReader::Attacks(const HistoryFilter& filter, const QString& orderBy) {
    const SqlCondition condition = AttackCondition(filter);
    return Select(AttacksSql(condition, orderBy), condition.values);
}

QSqlQuery HistoryReader::NewestAttacks(const HistoryFilter& filter, std::int64_t limit) {
    const SqlCondition condition = AttackCondition(filter);
    QVariantList values = condition.values;
    values.append(QVariant::fromValue<qint64>(limit));
    // The inner query takes the newest limit rows, and the outer one turns them oldest first.
    // LIMIT's value is appended last because its "?" comes last.
    return Select("SELECT * FROM (" + AttacksSql(condition, "time_us DESC, id DESC") +
                      " LIMIT ?) ORDER BY time_us, id",
                  values);
}

QSqlQuery HistoryReader::Incidents(const HistoryFilter& filter, const QString& orderBy) {
    const SqlCondition condition = IncidentCondition(filter);
    return Select(IncidentsSql(condition, orderBy), condition.values);
}

std::vector<TimeBucketCount> HistoryReader::AttacksOverTime(const HistoryFilter& filter,
                                                            std::int64_t bucketMicroseconds,
                                                            std::int64_t offsetMicroseconds) {
    const SqlCondition condition = AttackCondition(filter);
    QString rows = "SELECT time_us AS start, kind, count AS n FROM attacks WHERE " + condition.sql;
    QVariantList values = condition.values;
    // The hourly counts are split by kind only, so this path is taken only without a sender or
    // port filter and when buckets are whole hours.
    if (filter.sender.empty() && !filter.port && bucketMicroseconds % hourMicroseconds == 0) {
        // Whole hours come from the hourly counts; the attacks themselves are read only before
        // the first and after the last whole hour of the range.
        const std::int64_t firstHour =
            filter.fromMicroseconds ? CeilingDivision(*filter.fromMicroseconds, hourMicroseconds)
                                    : std::numeric_limits<std::int64_t>::min() / hourMicroseconds;
        const std::int64_t endHour =
            filter.toMicroseconds ? FloorDivision(*filter.toMicroseconds, hourMicroseconds)
                                  : std::numeric_limits<std::int64_t>::max() / hourMicroseconds;
        QString hours = QString(
                            "SELECT hour * %1 AS start, kind, count AS n FROM attack_hours "
                            "WHERE hour >= ? AND hour < ?")
                            .arg(hourMicroseconds);
        QVariantList hourValues{QVariant::fromValue<qint64>(firstHour),
                                QVariant::fromValue<qint64>(endHour)};
        if (!filter.kind.empty()) {
            hours += " AND kind = ?";
            hourValues.append(QString::fromStdString(filter.kind));
        }
        rows = hours + " UNION ALL " + rows + " AND (time_us < ? OR time_us >= ?)";
        // The order follows the placeholders: the hour bounds (and kind), then the attack
        // condition's values, then the two edges of the whole hours.
        values = hourValues + values;
        values.append(QVariant::fromValue<qint64>(firstHour * hourMicroseconds));
        values.append(QVariant::fromValue<qint64>(endHour * hourMicroseconds));
    }
    // Bucket k gathers times from k·bucket − offset up to the next bucket, and its start is mapped
    // back that way below. HAVING drops buckets whose counts add up to zero or less.
    QSqlQuery query = Select(QString("SELECT (start + %3) / %1, kind, sum(n) FROM (%2) "
                                     "GROUP BY 1, 2 HAVING sum(n) > 0 ORDER BY 1, 2")
                                 .arg(bucketMicroseconds)
                                 .arg(rows)
                                 .arg(offsetMicroseconds),
                             values);
    std::vector<TimeBucketCount> buckets;
    while (query.next()) {
        buckets.push_back({query.value(0).toLongLong() * bucketMicroseconds - offsetMicroseconds,
                           query.value(1).toString().toStdString(), query.value(2).toLongLong()});
    }
    return buckets;
}

std::vector<TopEntry> HistoryReader::Top(const QString& column, const QString& name,
                                         const HistoryFilter& filter, int limit) {
    const SqlCondition condition = AttackCondition(filter);
    // column and name are spliced as SQL text. Ties in total are broken by the column's value, so
    // the order is stable.
    QSqlQuery query = Select(QString("SELECT %1, sum(count) AS total, %2 FROM attacks WHERE %3 "
                                     "GROUP BY %1 ORDER BY total DESC, %1 LIMIT %4")
                                 .arg(column, name, condition.sql)
                                 .arg(limit),
                             condition.values);
    std::vector<TopEntry> entries;
    while (query.next()) {
        entries.push_back({query.value(0).toString().toStdString(), query.value(1).toLongLong(),
                           query.value(2).toString().toStdString()});
    }
    return entries;
}

std::vector<TopEntry> HistoryReader::TopPorts(const HistoryFilter& filter, int limit) {
    return Top("port", "''", filter, limit);
}

// The largest non-empty name is taken, or '' when the sender never had one.
std::vector<TopEntry> HistoryReader::TopSenders(const HistoryFilter& filter, int limit) {
    // A sender's name rarely changes; of several, one is shown.
    return Top("address_text", "coalesce(max(nullif(name, '')), '')", filter, limit);
}

HistoryReader::Totals HistoryReader::Count(const HistoryFilter& filter) {
    Totals totals;
    const SqlCondition attacks = AttackCondition(filter);
    QSqlQuery query =
        Select("SELECT count(*), total(count), min(time_us) FROM attacks WHERE " + attacks.sql,
               attacks.values);
    if (query.next()) {
        totals.rows = query.value(0).toLongLong();
        totals.attacks = query.value(1).toLongLong();
        if (!query.value(2).isNull()) {
            totals.oldestMicroseconds = query.value(2).toLongLong();
        }
    }
    const SqlCondition incidents = IncidentCondition(filter);
    query = Select("SELECT count(*) FROM incidents WHERE " + incidents.sql, incidents.values);
    if (query.next()) {
        totals.incidents = query.value(0).toLongLong();
    }
    return totals;
}

std::int64_t HistoryReader::NewestId() {
    // 0 for an empty history.
    QSqlQuery query = Select("SELECT coalesce(max(id), 0) FROM attacks", {});
    return query.next() ? query.value(0).toLongLong() : 0;
}

QSqlQuery HistoryReader::Marks(const HistoryFilter& filter) {
    // Only the time range applies to marks: they have no sender, port or kind, and AttackCondition
    // on times tests only time_us, which marks also have.
    HistoryFilter range;
    range.fromMicroseconds = filter.fromMicroseconds;
    range.toMicroseconds = filter.toMicroseconds;
    const SqlCondition condition = AttackCondition(range);
    return Select(
        "SELECT time_us, kind, text FROM marks WHERE " + condition.sql + " ORDER BY time_us",
        condition.values);
}
