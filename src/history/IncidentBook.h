// Groups each sender's attacks into incidents: an attack less than ten minutes after the sender's
// previous one extends its incident (last time, ports, kinds, count), a later one opens a new one.
// The incidents a burst may still extend stay in memory, so a flood costs no look-up per attack;
// Save writes the changed ones in the writer's transaction. Closed incidents are written and
// forgotten oldest first through an index by last attack, so a flood of distinct senders costs
// O(log n) per attack, however many incidents are open.
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

constexpr std::int64_t incidentGapMicroseconds = 10LL * 60 * 1000 * 1000;

class IncidentBook {
  public:
    explicit IncidentBook(QSqlDatabase database);

    // Adds an attack to its sender's incident, opening one when needed; the incident's id.
    std::int64_t Add(const std::string& addressText, const QByteArray& address,
                     std::int64_t timeMicroseconds, std::uint16_t port, const std::string& kind,
                     std::int64_t count);
    // The sender's incident led to a lock-down; nothing when the sender has none open.
    void MarkLockdown(const std::string& addressText, std::int64_t timeMicroseconds);
    // Writes the incidents changed since the last call.
    void Save();
    // Forgets what is known in memory (after a failed transaction, whose changes are gone).
    void Forget();

  private:
    struct Incident {
        std::int64_t id = 0;
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::int64_t count = 0;
        std::set<std::uint16_t> ports;
        std::set<std::string> kinds;
        bool lockdown = false;
        bool changed = false;
    };

    using Incidents = std::unordered_map<std::string, Incident>;

    // The sender's incident that an attack at timeMicroseconds extends, or nullptr.
    Incident* OpenIncident(const std::string& addressText, std::int64_t timeMicroseconds);
    Incident& Remember(const std::string& addressText, Incident incident);
    // Moves the incident's last attack to timeMicroseconds if that is later.
    void Extend(const std::string& addressText, Incident& incident, std::int64_t timeMicroseconds);
    void MarkChanged(const std::string& addressText, Incident& incident);
    // Writes and forgets the incidents that an attack at nowMicroseconds can no longer extend.
    void ForgetClosed(std::int64_t nowMicroseconds);
    void SaveIncident(Incident& incident);

    QSqlQuery findLatest;
    QSqlQuery insert;
    QSqlQuery update;
    Incidents open;
    // The open incidents by their last attack, oldest first; the pointers are open's keys.
    std::set<std::pair<std::int64_t, const std::string*>> byLast;
    // The senders whose incident changed since the last Save (each once).
    std::vector<std::string> unsaved;
};
