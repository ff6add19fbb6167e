// The history sink with its writer thread on a real file: what an attack row keeps, what stays
// out, that a connection's data joins its row, that a lone attack is written while the sink
// stays open, and that a full queue is counted and said.
#include "HistoryFixture.h"

#include "history/StoredAddress.h"
#include "history/HistoryRecorder.h"

#include <gmock/gmock.h>

#include <thread>

using testing::HasSubstr;

namespace {

TEST_F(HistoryTest, AnAttackRowKeepsEveryFactOfTheEvent) {
    WatchEvent connection = AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne + 123456);
    connection.senderName = "scanner.example";
    connection.senderPort = 40001;
    connection.reactions = "disable,sound";
    WatchEvent probe = AttackEvent(EventKind::Probe, "2001:db8::1", 22, dayOne + minute);
    probe.probeKind = "xmas";
    probe.foldedCount = 417;
    WatchEvent datagram = AttackEvent(EventKind::Datagram, "198.51.100.9", 19, dayOne + 2 * minute);
    // The backslashes are literal characters, and the data column stores them unchanged.
    datagram.data = "hello\\r\\n";
    Write({connection, probe, datagram});

    SqlFile file(Path());
    QSqlQuery rows(file.Database());
    ASSERT_TRUE(
        rows.exec("SELECT time_us, kind, probe_kind, address, address_text, name, "
                  "sender_port, port, protocol, count, reactions, data FROM attacks "
                  "ORDER BY time_us"));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toLongLong(), dayOne + 123456);
    EXPECT_EQ(rows.value(1).toString(), "connection");
    // A connection has no probe kind, so the column is null rather than an empty string.
    EXPECT_TRUE(rows.value(2).isNull());
    // The address is stored twice: as StoredAddress's bytes and as text.
    EXPECT_EQ(rows.value(3).toByteArray(), StoredAddress("192.0.2.7"));
    EXPECT_EQ(rows.value(4).toString(), "192.0.2.7");
    EXPECT_EQ(rows.value(5).toString(), "scanner.example");
    EXPECT_EQ(rows.value(6).toInt(), 40001);
    EXPECT_EQ(rows.value(7).toInt(), 23);
    EXPECT_EQ(rows.value(8).toString(), "tcp");
    EXPECT_EQ(rows.value(9).toInt(), 1);
    EXPECT_EQ(rows.value(10).toString(), "disable,sound");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(2).toString(), "xmas");
    EXPECT_EQ(rows.value(3).toByteArray(), StoredAddress("2001:db8::1"));
    // The count column holds the event's folded count.
    EXPECT_EQ(rows.value(9).toInt(), 417);
    ASSERT_TRUE(rows.next());
    // A datagram is stored as udp, while the connection above is stored as tcp.
    EXPECT_EQ(rows.value(8).toString(), "udp");
    EXPECT_EQ(rows.value(11).toString(), "hello\\r\\n");
    EXPECT_FALSE(rows.next());
    EXPECT_THAT(reports, testing::IsEmpty());
}

TEST_F(HistoryTest, AConnectionsDataJoinsItsRowBoundedAndADatagramsDataIsNotRepeated) {
    WatchEvent connection = AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne);
    connection.senderPort = 5000;
    // Copies share the connection's sender address and port, so each data event below can be
    // matched to that connection's row.
    WatchEvent data = connection;
    data.kind = EventKind::Data;
    data.data = "USER root";
    WatchEvent flood = data;
    flood.data = std::string(3 * maxStoredDataLength, 'A');
    WatchEvent otherSender = data;
    // This event's port differs from the connection's, and the row count below shows it adds no
    // row.
    otherSender.senderPort = 5001;  // a connection never seen: its data has no row
    WatchEvent datagram = AttackEvent(EventKind::Datagram, "192.0.2.8", 19, dayOne + 1);
    datagram.data = "ping";
    // Data that follows a datagram with the datagram's own sender; the datagram's row still reads
    // just "ping".
    WatchEvent datagramData = datagram;
    datagramData.kind = EventKind::Data;
    Write({connection, data, flood, otherSender, datagram, datagramData});

    SqlFile file(Path());
    const QString connectionData =
        file.Value("SELECT data FROM attacks WHERE kind = 'connection'").toString();
    // Data events are appended in order. The flood fills the rest of the row, and the size check
    // shows it stops at maxStoredDataLength.
    EXPECT_TRUE(connectionData.startsWith("USER rootAAAA"));
    EXPECT_EQ(connectionData.size(), static_cast<qsizetype>(maxStoredDataLength));
    EXPECT_EQ(file.Value("SELECT data FROM attacks WHERE kind = 'datagram'").toString(), "ping");
    // Only the connection and the datagram have rows; no data event added one.
    EXPECT_EQ(file.Value("SELECT count(*) FROM attacks").toInt(), 2);
}

TEST_F(HistoryTest, StartStopScansAndLockdownsAreMarksAndPortEventsStayOut) {
    WatchEvent scan = MarkEvent(EventKind::Scan, "Possible PortScan Detected.", dayOne + 2);
    scan.senderAddress = "192.0.2.7";
    // The port-ready event is missing from the kinds read back below, so it stays out of marks.
    Write({MarkEvent(EventKind::Start, "Zembrik 2.0 started.", dayOne),
           MarkEvent(EventKind::PortReady, "Port 23 ready.", dayOne + 1), scan,
           MarkEvent(EventKind::Lockdown, "Closing all open ports for 120 seconds.", dayOne + 3),
           MarkEvent(EventKind::Stop, "Zembrik 2.0 stopped.", dayOne + 4)});

    SqlFile file(Path());
    EXPECT_EQ(file.Value("SELECT group_concat(kind, ' ') FROM (SELECT kind FROM marks ORDER BY "
                         "time_us)")
                  .toString(),
              "start scan lockdown stop");
    EXPECT_EQ(file.Value("SELECT text FROM marks WHERE kind = 'lockdown'").toString(),
              "Closing all open ports for 120 seconds.");
    EXPECT_EQ(file.Value("SELECT count(*) FROM attacks").toInt(), 0);
}

TEST_F(HistoryTest, AttacksAreKeptAcrossRuns) {
    Write({AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne)});
    Write({AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne + minute)});
    SqlFile file(Path());
    EXPECT_EQ(file.Value("SELECT count(*) FROM attacks").toInt(), 2);
    // The file is left in write-ahead-log mode, and the second run opened it without damage.
    EXPECT_EQ(file.Value("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(file.Value("PRAGMA integrity_check").toString(), "ok");
}

TEST_F(HistoryTest, ALoneAttackIsWrittenWithoutAnotherAttackOrAWait) {
    HistorySink sink(Recorder());
    sink.Open(Path(), {});
    // After the first attack is written, the writer waits for more events.
    sink.Deliver(AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne));
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    // Long enough for the writer to be waiting for its next batch again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A single attack arriving while the writer waits must reach the file without any later event.
    sink.Deliver(AttackEvent(EventKind::Connection, "192.0.2.8", 23, dayOne + minute));
    SqlFile file(Path());
    int rows = 0;
    // Polls every 10 ms for up to about ten seconds, stopping at two rows.
    for (int poll = 0; poll < 1000 && rows < 2; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rows = file.Value("SELECT count(*) FROM attacks").toInt();
    }
    EXPECT_EQ(rows, 2) << "the lone attack never reached the file";
}

TEST_F(HistoryTest, AttacksAFullQueueRefusesAreCountedAndSaidOnceWhenItTakesEventsAgain) {
    HistorySink sink(Recorder());
    // A queue of 10 here is what lets ten of the thirty probes get in while the writer is blocked.
    sink.Open(Path(), {}, 10);
    sink.Deliver(AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne));
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));

    // Another program's write lock holds the writer in its next transaction.
    SqlFile other(Path());
    // Takes the write lock, so the writer's next transaction cannot commit.
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    sink.Deliver(AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne + 1));
    // Lets the writer take this attack and block on the lock, leaving the queue to fill behind it.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (int i = 0; i < 30; ++i) {
        WatchEvent probe = AttackEvent(EventKind::Probe, "192.0.2.7", 23, dayOne + 2 + i);
        probe.foldedCount = 2;
        sink.Deliver(probe);
    }
    ASSERT_TRUE(other.Exec("COMMIT"));
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    TakeReports();
    // The skips are not reported while the queue drains, only once it accepts an event again.
    EXPECT_THAT(reports, testing::IsEmpty()) << "said only once the queue takes events again";

    // These two attacks are accepted, which produces the single report read after Close.
    sink.Deliver(AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne + 100));
    sink.Deliver(AttackEvent(EventKind::Connection, "192.0.2.7", 23, dayOne + 101));
    ASSERT_TRUE(sink.WaitUntilIdle(std::chrono::seconds(10)));
    sink.Close();
    TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0],
              "History skipped 40 attacks: they came faster than the history file could take "
              "them.");
    SqlFile file(Path());
    // The first attack, the one held behind the lock, ten queued probes and the two late attacks.
    EXPECT_EQ(file.Value("SELECT count(*) FROM attacks").toInt(), 1 + 1 + 10 + 2);
}

}  // namespace
