/*
 * Turns each batch of watch events into writes inside one SQLite transaction. Write opens the
 * transaction and hands every event to Record, which picks by kind: connections, datagrams and
 * probes become attack rows tied to an incident from the IncidentBook, data sent over a TCP
 * connection is appended to that connection's row, a disconnect forgets the row, and the remaining
 * kinds become marks. The three statements are prepared once in the constructor and rebound for
 * every event. The incident book and connectionRows carry state from batch to batch, so a failed
 * batch rolls back and resets both.
 */
#include "history/HistoryRecorder.h"

#include "history/StoredAddress.h"
#include "history/HistoryError.h"

#include <QVariant>

namespace {

// Connections left open by senders that never closed them are forgotten past this many.
constexpr std::size_t connectionRowsKept = 10000;

std::string ConnectionKey(const WatchEvent& event) {
    return event.senderAddress + ' ' + std::to_string(event.senderPort) + ' ' +
           std::to_string(event.watchedPort);
}

// Passing the byte length keeps any embedded null bytes instead of stopping at the first one.
QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An empty string is stored as NULL, not as empty text.
QString OptionalText(const std::string& text) {
    return text.empty() ? QString() : Text(text);
}

// The cut counts bytes of the std::string: 5000 bytes keep the first 4096. No data at all gives
// NULL.
QString BoundedData(const std::optional<std::string>& data) {
    return data ? Text(data->substr(0, maxStoredDataLength)) : QString();
}

// 1 or 0; null for an event that says nothing of its sender.
QVariant ProvenValue(std::optional<bool> senderProven) {
    return senderProven ? QVariant(*senderProven ? 1 : 0) : QVariant();
}

}  // namespace

// Must match Record's switch: a kind that returns true here but is not named there (Lockdown,
// Start, Stop) is written as a mark.
bool IsKeptInHistory(EventKind kind) {
    switch (kind) {
        case EventKind::Connection:
        case EventKind::Datagram:
        case EventKind::Probe:
        case EventKind::Data:
        case EventKind::Disconnect:
        case EventKind::Scan:
        case EventKind::Lockdown:
        case EventKind::Start:
        case EventKind::Stop:
            return true;
        default:
            return false;
    }
}

HistoryRecorder::HistoryRecorder(QSqlDatabase database)
    : database(database),
      insertAttack(database),
      appendData(database),
      insertMark(database),
      incidents(database) {
    Prepare(insertAttack,
            "INSERT INTO attacks (time_us, kind, probe_kind, address, address_text, name, "
            "sender_port, port, protocol, count, reactions, data, incident, sender_proven) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // coalesce lets the first append start from a NULL column, and substr keeps the running total
    // capped: 4000 stored plus 200 appended keeps 4096.
    Prepare(appendData,
            QString("UPDATE attacks SET data = substr(coalesce(data, '') || ?, 1, %1) WHERE id = ?")
                .arg(maxStoredDataLength));
    Prepare(insertMark,
            "INSERT INTO marks (time_us, kind, text, address_text, sender_proven) "
            "VALUES (?, ?, ?, ?, ?)");
}

// The incident book is saved before COMMIT, so incidents and the attack rows that name them are
// committed or rolled back together. On failure connectionRows is cleared because its ids may
// belong to rows just rolled back; later data from those connections is then dropped by
// AppendData.
void HistoryRecorder::Write(const std::vector<WatchEvent>& events) {
    QSqlQuery transaction(database);
    Run(transaction, "BEGIN IMMEDIATE");
    try {
        for (const WatchEvent& event : events) {
            Record(event);
        }
        incidents.Save();
        Run(transaction, "COMMIT");
    } catch (const HistoryError&) {
        transaction.exec("ROLLBACK");
        incidents.Forget();
        connectionRows.clear();
        throw;
    }
}

void HistoryRecorder::Record(const WatchEvent& event) {
    switch (event.kind) {
        case EventKind::Connection:
        case EventKind::Datagram:
        case EventKind::Probe:
            RecordAttack(event);
            break;
        case EventKind::Data:
            AppendData(event);
            break;
        case EventKind::Disconnect:
            connectionRows.erase(ConnectionKey(event));
            break;
        case EventKind::Scan:
            // The lock-down is set on the sender's incident in the book before the scan is also
            // kept as a mark.
            incidents.MarkLockdown(event.senderAddress, event.timeMicroseconds);
            RecordMark(event);
            break;
        default:
            RecordMark(event);
            break;
    }
}

void HistoryRecorder::RecordAttack(const WatchEvent& event) {
    const QByteArray address = StoredAddress(event.senderAddress);
    const std::string kind(EventName(event.kind));
    // The incident id is needed first because the attack row stores it in its incident column.
    const std::int64_t incident =
        incidents.Add(event.senderAddress, address, event.timeMicroseconds, event.watchedPort, kind,
                      event.foldedCount);
    // Bind positions follow the column list of the INSERT prepared in the constructor.
    insertAttack.bindValue(0, QVariant::fromValue<qint64>(event.timeMicroseconds));
    insertAttack.bindValue(1, Text(kind));
    insertAttack.bindValue(2, OptionalText(event.probeKind));
    insertAttack.bindValue(3, address.isEmpty() ? QVariant() : QVariant(address));
    insertAttack.bindValue(4, Text(event.senderAddress));
    insertAttack.bindValue(5, OptionalText(event.senderName));
    insertAttack.bindValue(6, event.senderPort);
    insertAttack.bindValue(7, event.watchedPort);
    insertAttack.bindValue(8, Text(event.protocol));
    insertAttack.bindValue(9, QVariant::fromValue<qint64>(event.foldedCount));
    insertAttack.bindValue(10, OptionalText(event.reactions));
    insertAttack.bindValue(11, BoundedData(event.data));
    insertAttack.bindValue(12, QVariant::fromValue<qint64>(incident));
    insertAttack.bindValue(13, ProvenValue(event.senderProven));
    Run(insertAttack);
    if (event.kind == EventKind::Connection) {
        // At the cap the whole map is cleared, not just its oldest entries, so data from
        // connections still open at that moment is no longer appended.
        if (connectionRows.size() >= connectionRowsKept) {
            connectionRows.clear();
        }
        // A new connection with the same key replaces the older one's row, so later data goes to
        // the newest row.
        connectionRows[ConnectionKey(event)] = insertAttack.lastInsertId().toLongLong();
    }
}

void HistoryRecorder::AppendData(const WatchEvent& event) {
    // A datagram's data came with its attack; a connection's follows it in reads.
    if (event.protocol != "tcp" || !event.data) {
        return;
    }
    const auto row = connectionRows.find(ConnectionKey(event));
    if (row == connectionRows.end()) {
        // Data from a connection not in the map (never recorded, or cleared by the cap or a
        // rollback) is dropped.
        return;
    }
    appendData.bindValue(0, BoundedData(event.data));
    appendData.bindValue(1, QVariant::fromValue<qint64>(row->second));
    Run(appendData);
}

void HistoryRecorder::RecordMark(const WatchEvent& event) {
    insertMark.bindValue(0, QVariant::fromValue<qint64>(event.timeMicroseconds));
    insertMark.bindValue(1, Text(std::string(EventName(event.kind))));
    insertMark.bindValue(2, Text(event.text));
    insertMark.bindValue(3, OptionalText(event.senderAddress));
    insertMark.bindValue(4, ProvenValue(event.senderProven));
    Run(insertMark);
}
