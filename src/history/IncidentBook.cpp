/*
 * Groups attacks into one incident row per sender and burst, keeping the incidents that may still
 * grow in memory by address text. On first sight of a sender the latest row is read back from the
 * incidents table, and incidentGapMicroseconds decides whether an attack extends it or opens a new
 * row. New rows are inserted at once to learn their id, while changes to existing ones wait in
 * unsaved until Save, or until ForgetClosed writes and drops them. byLast mirrors open, ordered by
 * last attack, and Extend keeps the two in step.
 */
#include "history/IncidentBook.h"

#include "history/HistoryError.h"

#include <QStringList>
#include <QVariant>

namespace {

// Ports come out ascending from the set, joined by commas: {443, 22} gives "22,443". OpenIncident
// splits this same form back, and an empty set gives an empty text that reads back as no ports.
QString PortsText(const std::set<std::uint16_t>& ports) {
    QStringList texts;
    for (const std::uint16_t port : ports) {
        texts.append(QString::number(port));
    }
    return texts.join(',');
}

QString KindsText(const std::set<std::string>& kinds) {
    QStringList texts;
    for (const std::string& kind : kinds) {
        texts.append(QString::fromStdString(kind));
    }
    return texts.join(',');
}

}  // namespace

// The three statements are prepared once, and each call only binds values and runs them again.
IncidentBook::IncidentBook(QSqlDatabase database)
    : findLatest(database), insert(database), update(database) {
    Prepare(findLatest,
            "SELECT id, first_us, last_us, count, ports, kinds, lockdown FROM incidents "
            "WHERE address_text = ? ORDER BY last_us DESC LIMIT 1");
    Prepare(insert,
            "INSERT INTO incidents (address, address_text, first_us, last_us, count, ports, "
            "kinds, lockdown) VALUES (?, ?, ?, ?, ?, ?, ?, 0)");
    Prepare(update,
            "UPDATE incidents SET last_us = ?, count = ?, ports = ?, kinds = ?, lockdown = ? "
            "WHERE id = ?");
}

IncidentBook::Incident* IncidentBook::OpenIncident(const std::string& addressText,
                                                   std::int64_t timeMicroseconds) {
    // A sender not in memory is looked up in the table even if its last incident is long closed.
    // It is loaded anyway, the gap check below then returns nullptr, and Add's ForgetClosed drops
    // it again without writing, since it is unchanged.
    auto known = open.find(addressText);
    if (known == open.end()) {
        findLatest.bindValue(0, QString::fromStdString(addressText));
        Run(findLatest);
        if (!findLatest.next()) {
            return nullptr;
        }
        Incident incident;
        incident.id = findLatest.value(0).toLongLong();
        incident.first = findLatest.value(1).toLongLong();
        incident.last = findLatest.value(2).toLongLong();
        incident.count = findLatest.value(3).toLongLong();
        // Parses the text written by PortsText; SkipEmptyParts turns an empty column into an empty
        // set.
        for (const QString& port : findLatest.value(4).toString().split(',', Qt::SkipEmptyParts)) {
            incident.ports.insert(static_cast<std::uint16_t>(port.toUInt()));
        }
        for (const QString& kind : findLatest.value(5).toString().split(',', Qt::SkipEmptyParts)) {
            incident.kinds.insert(kind.toStdString());
        }
        incident.lockdown = findLatest.value(6).toBool();
        // Releases the active result so the query can be bound and run again for the next sender.
        findLatest.finish();
        Remember(addressText, std::move(incident));
        known = open.find(addressText);
    }
    // A clock set back by a few minutes still continues the incident it is in.
    return timeMicroseconds - known->second.last < incidentGapMicroseconds ? &known->second
                                                                           : nullptr;
}

// byLast holds a pointer to the map's key. Keys of an unordered_map stay at the same address
// across rehashing, so the pointer is valid until the entry is erased.
IncidentBook::Incident& IncidentBook::Remember(const std::string& addressText, Incident incident) {
    const auto [entry, added] = open.emplace(addressText, std::move(incident));
    byLast.emplace(entry->second.last, &entry->first);
    return entry->second;
}

void IncidentBook::Extend(const std::string& addressText, Incident& incident,
                          std::int64_t timeMicroseconds) {
    if (timeMicroseconds <= incident.last) {
        return;  // an attack stamped earlier (a clock set back) never moves the end backwards
    }
    // The old pair must be erased before last changes: byLast is ordered by last, and a stale pair
    // would make ForgetClosed evict by the wrong time.
    const std::string* key = &open.find(addressText)->first;
    byLast.erase({incident.last, key});
    incident.last = timeMicroseconds;
    byLast.emplace(incident.last, key);
}

void IncidentBook::MarkChanged(const std::string& addressText, Incident& incident) {
    // The flag keeps each sender in unsaved only once, however many attacks a burst brings.
    if (!incident.changed) {
        incident.changed = true;
        unsaved.push_back(addressText);
    }
}

std::int64_t IncidentBook::Add(const std::string& addressText, const QByteArray& address,
                               std::int64_t timeMicroseconds, std::uint16_t port,
                               const std::string& kind, std::int64_t count) {
    // Example: last attack at 12:00:00, a new one at 12:09:59 is 599 s later, under the 600 s gap,
    // so it extends. One at 12:10:00 is exactly the gap and opens a new incident. The sets ignore
    // a port or kind already seen; count always grows.
    if (Incident* incident = OpenIncident(addressText, timeMicroseconds)) {
        Extend(addressText, *incident, timeMicroseconds);
        incident->count += count;
        incident->ports.insert(port);
        incident->kinds.insert(kind);
        MarkChanged(addressText, *incident);
        return incident->id;
    }
    // The sender's previous incident is closed, and so is every incident that ended as long
    // before: what changed of them is written as they make way.
    ForgetClosed(timeMicroseconds);
    Incident fresh;
    fresh.first = fresh.last = timeMicroseconds;
    fresh.ports.insert(port);
    fresh.kinds.insert(kind);
    fresh.count = count;
    insert.bindValue(0, address);
    insert.bindValue(1, QString::fromStdString(addressText));
    insert.bindValue(2, QVariant::fromValue<qint64>(timeMicroseconds));
    insert.bindValue(3, QVariant::fromValue<qint64>(timeMicroseconds));
    insert.bindValue(4, QVariant::fromValue<qint64>(count));
    insert.bindValue(5, PortsText(fresh.ports));
    insert.bindValue(6, KindsText(fresh.kinds));
    // lockdown starts at 0 in the statement itself; lastInsertId then gives the id that later
    // updates and Add's callers use.
    Run(insert);
    fresh.id = insert.lastInsertId().toLongLong();
    return Remember(addressText, std::move(fresh)).id;
}

void IncidentBook::MarkLockdown(const std::string& addressText, std::int64_t timeMicroseconds) {
    // A lock-down later than the gap after the sender's last attack finds no open incident and
    // changes nothing.
    if (Incident* incident = OpenIncident(addressText, timeMicroseconds)) {
        incident->lockdown = true;
        MarkChanged(addressText, *incident);
    }
}

void IncidentBook::Save() {
    for (const std::string& addressText : unsaved) {
        // A sender may already be gone from open because ForgetClosed wrote it and dropped it;
        // SaveIncident also skips incidents whose changes were already written.
        if (const auto incident = open.find(addressText); incident != open.end()) {
            SaveIncident(incident->second);
        }
    }
    unsaved.clear();
}

void IncidentBook::Forget() {
    // byLast is cleared first, while the keys it points to still exist; each sender is then read
    // back from the table on its next attack.
    byLast.clear();
    open.clear();
    unsaved.clear();
}

void IncidentBook::SaveIncident(Incident& incident) {
    if (!incident.changed) {
        return;
    }
    // first is never updated: it is fixed when the row is inserted.
    update.bindValue(0, QVariant::fromValue<qint64>(incident.last));
    update.bindValue(1, QVariant::fromValue<qint64>(incident.count));
    update.bindValue(2, PortsText(incident.ports));
    update.bindValue(3, KindsText(incident.kinds));
    update.bindValue(4, incident.lockdown ? 1 : 0);
    update.bindValue(5, QVariant::fromValue<qint64>(incident.id));
    Run(update);
    incident.changed = false;
}

void IncidentBook::ForgetClosed(std::int64_t nowMicroseconds) {
    // byLast is ascending, so the loop stops at the first incident still within the gap. Example:
    // now 13:00 with last attacks at 12:40 and 12:55 drops 12:40 (20 minutes old) and stops at
    // 12:55 (5 minutes). byLast is erased before open while its key pointer is still valid.
    while (!byLast.empty() && nowMicroseconds - byLast.begin()->first >= incidentGapMicroseconds) {
        const auto incident = open.find(*byLast.begin()->second);
        SaveIncident(incident->second);
        byLast.erase(byLast.begin());
        open.erase(incident);
    }
}
