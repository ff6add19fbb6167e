// Incidents: a sender's attacks less than ten minutes apart are one incident, kept up to date as
// attacks arrive, across runs, and built from the attacks of a file of the first version.
#include "HistoryFixture.h"

#include "history/HistoryConnection.h"
#include "history/HistorySchema.h"

namespace {

// One row of the incidents table as the tests read it back; the defaulted equality lets EXPECT_EQ
// compare whole vectors of rows field by field, and ports and kinds stay as the stored
// comma-separated text.
struct IncidentRow {
    std::string address;
    std::int64_t first = 0;
    std::int64_t last = 0;
    int count = 0;
    std::string ports;
    std::string kinds;
    bool lockdown = false;
    bool operator==(const IncidentRow&) const = default;
};

// Google Test finds this PrintTo through argument-dependent lookup, so a failed comparison prints
// each row readably instead of as raw bytes.
void PrintTo(const IncidentRow& row, std::ostream* out) {
    *out << row.address << " " << row.first << ".." << row.last << " n=" << row.count
         << " ports=" << row.ports << " kinds=" << row.kinds << " lockdown=" << row.lockdown;
}

// Reads every incident of the file at path, ordered by sender text and then by first time, so the
// expected vectors below can be written in a fixed order. If the query fails, the failure is
// recorded and the loop finds no rows, so an empty vector comes back.
std::vector<IncidentRow> Incidents(const std::string& path) {
    SqlFile file(path);
    QSqlQuery query(file.Database());
    EXPECT_TRUE(
        query.exec("SELECT address_text, first_us, last_us, count, ports, kinds, lockdown "
                   "FROM incidents ORDER BY address_text, first_us"));
    std::vector<IncidentRow> rows;
    while (query.next()) {
        // The value indexes follow the order of the SELECT list, and times come back as
        // microsecond counts like the fixture's dayOne and minute.
        rows.push_back({query.value(0).toString().toStdString(), query.value(1).toLongLong(),
                        query.value(2).toLongLong(), query.value(3).toInt(),
                        query.value(4).toString().toStdString(),
                        query.value(5).toString().toStdString(), query.value(6).toBool()});
    }
    return rows;
}

TEST_F(HistoryTest, AttacksLessThanTenMinutesApartAreOneIncidentOfTheirSender) {
    WatchEvent probe = AttackEvent(EventKind::Probe, "192.0.2.7", 22, dayOne + 18 * minute);
    // A folded event stands for several attacks, and the expected count of eight shows that all
    // five are added to the incident.
    probe.foldedCount = 5;
    WatchEvent scan =
        MarkEvent(EventKind::Scan, "Possible PortScan Detected.", dayOne + 19 * minute);
    // The scan mark carries the sender, so it sets lockdown on that sender's open incident; the
    // incident's last time stays at 18 minutes, so the mark at 19 does not extend it.
    scan.senderAddress = "192.0.2.7";
    Write({AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne),
           AttackEvent(EventKind::Datagram, "192.0.2.7", 19, dayOne + 9 * minute),
           AttackEvent(EventKind::Connection, "198.51.100.1", 80, dayOne + 9 * minute),
           AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne + 18 * minute), probe, scan,
           // Ten minutes after the last one: a new incident.
           AttackEvent(EventKind::Connection, "192.0.2.7", 21, dayOne + 28 * minute)});

    EXPECT_EQ(Incidents(Path()),
              (std::vector<IncidentRow>{{"192.0.2.7", dayOne, dayOne + 18 * minute, 8, "19,22,23",
                                         "connection,datagram,probe", true},
                                        {"192.0.2.7", dayOne + 28 * minute, dayOne + 28 * minute, 1,
                                         "21", "connection", false},
                                        {"198.51.100.1", dayOne + 9 * minute, dayOne + 9 * minute,
                                         1, "80", "connection", false}}));
    SqlFile file(Path());
    EXPECT_EQ(file.Value("SELECT count(DISTINCT incident) FROM attacks").toInt(), 3);
}

// Each Write is a separate run, so the incident opened in the first run must be found again in the
// file. The attack at 5 minutes is within ten minutes of it, so last moves to 5, the count becomes
// 2 and the ports merge to "23,25".
TEST_F(HistoryTest, AnIncidentGoesOnInTheNextRun) {
    Write({AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne)});
    Write({AttackEvent(EventKind::Connection, "192.0.2.7", 25, dayOne + 5 * minute)});
    EXPECT_EQ(Incidents(Path()),
              (std::vector<IncidentRow>{
                  {"192.0.2.7", dayOne, dayOne + 5 * minute, 2, "23,25", "connection", false}}));
}

// The attacks arrive stamped 0, 5 and then 2 minutes; the one stamped 2 still joins and counts
// (3), but last stays at the larger 5.
TEST_F(HistoryTest, AnAttackStampedEarlierNeverMovesItsIncidentsEndBackwards) {
    Write({AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne),
           AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne + 5 * minute),
           // The clock was set back by three minutes.
           AttackEvent(EventKind::Connection, "192.0.2.7", 25, dayOne + 2 * minute)});
    EXPECT_EQ(Incidents(Path()),
              (std::vector<IncidentRow>{
                  {"192.0.2.7", dayOne, dayOne + 5 * minute, 3, "23,25", "connection", false}}));
}

TEST_F(HistoryTest, IncidentsClosedByLaterAttacksKeepTheirUnsavedChanges) {
    // The first sender's incident changes, then the second's attack, ten minutes after, closes
    // it within the same batch; a third comes back to an incident forgotten that way while the
    // clock was set back.
    Write({AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne),
           AttackEvent(EventKind::Datagram, "192.0.2.7", 19, dayOne + minute),
           AttackEvent(EventKind::Connection, "192.0.2.9", 80, dayOne + 2 * minute),
           AttackEvent(EventKind::Connection, "198.51.100.1", 80, dayOne + 12 * minute),
           AttackEvent(EventKind::Connection, "192.0.2.9", 81, dayOne + 11 * minute)});
    EXPECT_EQ(Incidents(Path()),
              (std::vector<IncidentRow>{
                  {"192.0.2.7", dayOne, dayOne + minute, 2, "19,23", "connection,datagram", false},
                  {"192.0.2.9", dayOne + 2 * minute, dayOne + 11 * minute, 2, "80,81", "connection",
                   false},
                  {"198.51.100.1", dayOne + 12 * minute, dayOne + 12 * minute, 1, "80",
                   "connection", false}}));
}

// The tables exactly as the first version made them.
void MakeFirstVersionFile(const std::string& path) {
    // Only the two first-version tables are created, with no incidents table, no incident column
    // and no attack_hours, so the upgrade has to build all of them from these rows.
    SqlFile file(path);
    file.Exec(
        "CREATE TABLE attacks (id INTEGER PRIMARY KEY, time_us INTEGER NOT NULL, "
        "kind TEXT NOT NULL, probe_kind TEXT, address BLOB, address_text TEXT NOT NULL, "
        "name TEXT, sender_port INTEGER, port INTEGER, protocol TEXT, "
        "count INTEGER NOT NULL DEFAULT 1, reactions TEXT, data TEXT)");
    file.Exec("CREATE INDEX attacks_time ON attacks (time_us)");
    file.Exec(
        "CREATE TABLE marks (id INTEGER PRIMARY KEY, time_us INTEGER NOT NULL, "
        "kind TEXT NOT NULL, text TEXT NOT NULL, address_text TEXT)");
    file.Exec("CREATE INDEX marks_time ON marks (time_us)");
    // Inserts one tcp connection attack; count is the number of attacks the row stands for, which
    // the rebuilt incidents must sum.
    const auto attack = [&file](std::int64_t time, const char* address, int port, int count) {
        file.Exec(QString("INSERT INTO attacks (time_us, kind, address_text, port, protocol, count)"
                          " VALUES (%1, 'connection', '%2', %3, 'tcp', %4)")
                      .arg(time)
                      .arg(address)
                      .arg(port)
                      .arg(count));
    };
    // Worked rebuild: the rows at 0 and 4 minutes join into one incident of 1 + 3 = 4 attacks on
    // ports 23 and 80; the row at 30 minutes is 26 minutes later and starts another.
    attack(dayOne, "192.0.2.7", 23, 1);
    attack(dayOne + 4 * minute, "192.0.2.7", 80, 3);
    attack(dayOne + 30 * minute, "192.0.2.7", 23, 1);
    // An IPv6 sender at 31 minutes must get its own incident, since incidents are kept per sender.
    attack(dayOne + 31 * minute, "2001:db8::5", 22, 1);
    file.Exec(QString("INSERT INTO marks (time_us, kind, text, address_text) VALUES (%1, 'scan', "
                      "'Possible PortScan Detected.', '192.0.2.7')")
                  .arg(dayOne + 5 * minute));
    // Version 1 is what the upgrade reads to know that the tables are in their first-version form.
    file.Exec("PRAGMA user_version = 1");
}

TEST_F(HistoryTest, AFileOfTheFirstVersionGetsIncidentsBuiltFromItsAttacks) {
    MakeFirstVersionFile(Path());
    // Five minutes after the rebuilt incident at 30, so it extends that incident to 30..35 with a
    // count of 2 and ports "19,23", proving that the rebuilt incident is found as the open one.
    Write({AttackEvent(EventKind::Datagram, "192.0.2.7", 19, dayOne + 35 * minute)});

    EXPECT_EQ(Incidents(Path()),
              (std::vector<IncidentRow>{
                  {"192.0.2.7", dayOne, dayOne + 4 * minute, 4, "23,80", "connection", true},
                  {"192.0.2.7", dayOne + 30 * minute, dayOne + 35 * minute, 2, "19,23",
                   "connection,datagram", false},
                  {"2001:db8::5", dayOne + 31 * minute, dayOne + 31 * minute, 1, "22", "connection",
                   false}}));
    SqlFile file(Path());
    // After the upgrade the file is at the current schema version and every attack belongs to an
    // incident.
    EXPECT_EQ(file.Value("PRAGMA user_version").toInt(), historySchemaVersion);
    EXPECT_EQ(file.Value("SELECT count(*) FROM attacks WHERE incident IS NULL").toInt(), 0);
    // The hourly totals must add up to the attack counts: 1 + 3 + 1 + 1 + 1 = 7 here.
    EXPECT_EQ(file.Value("SELECT sum(count) FROM attack_hours").toInt(),
              file.Value("SELECT sum(count) FROM attacks").toInt());
    EXPECT_EQ(file.Value("PRAGMA integrity_check").toString(), "ok");
    // reports[0] is streamed only when the expectation fails, that is, when reports holds at least
    // one entry.
    EXPECT_TRUE(reports.empty()) << reports[0];
}

// A reader refuses a first-version file and names the reason; even a Write with no events upgrades
// the file, after which the same read-only open succeeds.
TEST_F(HistoryTest, AFileOfTheFirstVersionIsReadOnlyOnceUpdated) {
    MakeFirstVersionFile(Path());
    const HistoryConnection before(Path(), HistoryConnection::Mode::Read);
    EXPECT_FALSE(before.IsOpen());
    EXPECT_NE(before.Problem().find("older version"), std::string::npos) << before.Problem();
    Write({});
    const HistoryConnection after(Path(), HistoryConnection::Mode::Read);
    EXPECT_TRUE(after.IsOpen()) << after.Problem();
}

}  // namespace
