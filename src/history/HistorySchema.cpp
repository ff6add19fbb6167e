#include "history/HistorySchema.h"

#include "history/HistoryError.h"
#include "history/IncidentBook.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// Version 1: every attack a row, and the watch's own marks (start, stop, scans, lock-downs).
void CreateFirstVersion(QSqlDatabase& database) {
    QSqlQuery query(database);
    Run(query,
        "CREATE TABLE attacks (id INTEGER PRIMARY KEY, time_us INTEGER NOT NULL, "
        "kind TEXT NOT NULL, probe_kind TEXT, address BLOB, address_text TEXT NOT NULL, "
        "name TEXT, sender_port INTEGER, port INTEGER, protocol TEXT, "
        "count INTEGER NOT NULL DEFAULT 1, reactions TEXT, data TEXT)");
    Run(query, "CREATE INDEX attacks_time ON attacks (time_us)");
    Run(query,
        "CREATE TABLE marks (id INTEGER PRIMARY KEY, time_us INTEGER NOT NULL, "
        "kind TEXT NOT NULL, text TEXT NOT NULL, address_text TEXT)");
    Run(query, "CREATE INDEX marks_time ON marks (time_us)");
}

// Version 2: incidents, built from the attacks already kept, and the indexes the sender and
// port filters use.
void AddIncidents(QSqlDatabase& database) {
    QSqlQuery query(database);
    Run(query,
        "CREATE TABLE incidents (id INTEGER PRIMARY KEY, address BLOB, "
        "address_text TEXT NOT NULL, first_us INTEGER NOT NULL, last_us INTEGER NOT NULL, "
        "count INTEGER NOT NULL, ports TEXT NOT NULL, kinds TEXT NOT NULL, "
        "lockdown INTEGER NOT NULL DEFAULT 0)");
    Run(query, "CREATE INDEX incidents_sender ON incidents (address_text, last_us)");
    Run(query, "CREATE INDEX incidents_last ON incidents (last_us)");
    Run(query, "ALTER TABLE attacks ADD COLUMN incident INTEGER");
    Run(query, "CREATE INDEX attacks_address ON attacks (address, time_us)");
    Run(query, "CREATE INDEX attacks_port ON attacks (port, time_us)");
    Run(query, "CREATE INDEX attacks_incident ON attacks (incident)");

    IncidentBook incidents(database);
    QSqlQuery attacks(database);
    attacks.setForwardOnly(true);
    Run(attacks,
        "SELECT id, address_text, address, time_us, port, kind, count FROM attacks "
        "ORDER BY time_us, id");
    QSqlQuery assign(database);
    Prepare(assign, "UPDATE attacks SET incident = ? WHERE id = ?");
    while (attacks.next()) {
        const std::int64_t incident = incidents.Add(
            attacks.value(1).toString().toStdString(), attacks.value(2).toByteArray(),
            attacks.value(3).toLongLong(), static_cast<std::uint16_t>(attacks.value(4).toUInt()),
            attacks.value(5).toString().toStdString(), attacks.value(6).toLongLong());
        assign.bindValue(0, QVariant::fromValue<qint64>(incident));
        assign.bindValue(1, attacks.value(0));
        Run(assign);
    }
    incidents.Save();
    // A scan marks the incident of its sender that was open at the time.
    Run(query, QString("UPDATE incidents SET lockdown = 1 WHERE EXISTS (SELECT 1 FROM marks "
                       "WHERE marks.kind = 'scan' AND marks.address_text = incidents.address_text "
                       "AND marks.time_us >= incidents.first_us AND marks.time_us < "
                       "incidents.last_us + %1)")
                   .arg(incidentGapMicroseconds));
}

// Version 3: attacks per hour and kind, kept by triggers on every insert and delete of an
// attack, so a chart of weeks reads one row per hour instead of every attack. Hours whose
// attacks were all pruned keep a row with a count of 0.
void AddHourlyCounts(QSqlDatabase& database) {
    QSqlQuery query(database);
    Run(query,
        "CREATE TABLE attack_hours (hour INTEGER NOT NULL, kind TEXT NOT NULL, "
        "count INTEGER NOT NULL, PRIMARY KEY (hour, kind)) WITHOUT ROWID");
    Run(query, QString("INSERT INTO attack_hours SELECT time_us / %1, kind, sum(count) "
                       "FROM attacks GROUP BY 1, 2")
                   .arg(hourMicroseconds));
    Run(query, QString("CREATE TRIGGER attack_hours_insert AFTER INSERT ON attacks BEGIN "
                       "INSERT INTO attack_hours VALUES (new.time_us / %1, new.kind, new.count) "
                       "ON CONFLICT (hour, kind) DO UPDATE "
                       "SET count = attack_hours.count + excluded.count; END")
                   .arg(hourMicroseconds));
    Run(query, QString("CREATE TRIGGER attack_hours_delete AFTER DELETE ON attacks BEGIN "
                       "UPDATE attack_hours SET count = count - old.count "
                       "WHERE hour = old.time_us / %1 AND kind = old.kind; END")
                   .arg(hourMicroseconds));
}

// Version 4: whether each attack's sender is proven (1: a completed TCP handshake) or only
// claimed (0: a datagram or probe, whose source address may be forged), and the same for each
// scan and lock-down mark. The kind of an attack already kept tells which it was; the marks kept
// before say nothing.
void AddSenderProven(QSqlDatabase& database) {
    QSqlQuery query(database);
    Run(query, "ALTER TABLE attacks ADD COLUMN sender_proven INTEGER");
    Run(query, "UPDATE attacks SET sender_proven = (kind = 'connection')");
    Run(query, "ALTER TABLE marks ADD COLUMN sender_proven INTEGER");
}

}  // namespace

int SchemaVersion(QSqlDatabase& database) {
    QSqlQuery query(database);
    Run(query, "PRAGMA user_version");
    return query.next() ? query.value(0).toInt() : 0;
}

bool HoldsForeignTables(QSqlDatabase& database) {
    QSqlQuery query(database);
    Run(query, "SELECT count(*) FROM sqlite_schema");
    return query.next() && query.value(0).toInt() > 0;
}

void UpgradeSchema(QSqlDatabase& database, int fromVersion) {
    QSqlQuery query(database);
    Run(query, "BEGIN IMMEDIATE");
    try {
        if (fromVersion < 1) {
            CreateFirstVersion(database);
        }
        if (fromVersion < 2) {
            AddIncidents(database);
        }
        if (fromVersion < 3) {
            AddHourlyCounts(database);
        }
        if (fromVersion < 4) {
            AddSenderProven(database);
        }
        Run(query, QString("PRAGMA user_version = %1").arg(historySchemaVersion));
        Run(query, "COMMIT");
    } catch (const HistoryError&) {
        query.exec("ROLLBACK");
        throw;
    }
}
