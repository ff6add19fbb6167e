// The attack history of the real program: what a running instance wrote is printed by a second
// start with --history; a kill -9 during a flood loses at most the last batch and leaves a sound
// file; a history file the program cannot use never stops the watch. Attacks come from loopback.
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include "support/LinesOf.h"
#include "support/SqlFile.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

using testing::HasSubstr;

// Each test gets two fresh ports and one setup holding both ports and a name for 127.0.0.5.
class History : public testing::Test {
  protected:
    History() : tcpPort(FreePort()), udpPort(FreePort()) {
        setup.ports = {{tcpPort, "tcp"}, {udpPort, "udp"}};
        setup.hosts.push_back("127.0.0.5 dialup-5.example");
    }

    // Runs `zembrik --history` with the arguments beside the running instance; its stdout.
    std::string PrintHistory(const WatchedProgram& running, std::vector<std::string> arguments,
                             bool mustSucceed = true) {
        // A second process sharing the running instance's directories reads the same history file
        // while the instance keeps running.
        ZembrikProcess printer;
        printer.ShareDirectoriesWith(running.process);
        arguments.insert(arguments.begin(), "--history");
        printer.SetArguments(arguments);
        EXPECT_TRUE(printer.Start());
        const int status = printer.WaitForExit();
        // When polling, exit status is not checked, so an attempt made before the rows exist does
        // not fail the test.
        if (mustSucceed) {
            EXPECT_EQ(status, 0) << printer.Stderr();
        }
        return printer.Stdout();
    }

    // The --history JSON rows, once there are count of them (the writer commits every 100 ms).
    QJsonArray WaitForRows(const WatchedProgram& running, int count,
                           std::vector<std::string> arguments = {}) {
        // JSON output lets the rows be counted and their fields compared.
        arguments.insert(arguments.end(), {"--format", "json"});
        QJsonArray rows;
        // The loop tries up to 50 times, 100 ms apart. It returns the last rows even if there are
        // fewer than count, so callers still assert the size.
        for (int attempt = 0; attempt < 50; ++attempt) {
            rows = QJsonDocument::fromJson(
                       QByteArray::fromStdString(PrintHistory(running, arguments, false)))
                       .array();
            if (rows.size() >= count) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        return rows;
    }

    static int DatagramLines(const WatchedProgram& zembrik) {
        int lines = 0;
        for (const std::string& line : zembrik.process.LogLines()) {
            // The bool from the comparison adds 1 for each datagram line.
            lines += line.find("] UDP from address ") != std::string::npos;
        }
        return lines;
    }

    const int tcpPort;
    const int udpPort;
    WatchSetup setup;
};

TEST_F(History, ASecondStartPrintsWhatTheRunningInstanceWrote) {
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    {
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort), "127.0.0.5");
        // The CRLF sent here appears in the stored row as the escaped text \r\n.
        ASSERT_TRUE(attacker.Send("USER root\r\n"));
        ASSERT_TRUE(zembrik.process.WaitForLogLine("] Data: USER root"));
    }
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "ping"));

    const QJsonArray rows = WaitForRows(zembrik, 2);
    ASSERT_EQ(rows.size(), 2) << zembrik.process.Stderr();
    EXPECT_EQ(rows[0]["kind"], "connection");
    EXPECT_EQ(rows[0]["sender"], "127.0.0.5");
    EXPECT_EQ(rows[0]["name"], "dialup-5.example");
    EXPECT_EQ(rows[0]["port"], tcpPort);
    EXPECT_EQ(rows[0]["data"], "USER root\\r\\n");
    EXPECT_EQ(rows[1]["kind"], "datagram");
    EXPECT_EQ(rows[1]["protocol"], "udp");
    EXPECT_EQ(rows[1]["data"], "ping");
    // Only the connection proves its sender.
    EXPECT_EQ(rows[0]["sender_proven"], true);
    EXPECT_EQ(rows[1]["sender_proven"], false);

    // The port filter keeps only the datagram's row.
    EXPECT_EQ(WaitForRows(zembrik, 1, {"--port", std::to_string(udpPort)}).size(), 1);
    const QJsonArray claimed = WaitForRows(zembrik, 1, {"--proven", "no"});
    ASSERT_EQ(claimed.size(), 1);
    EXPECT_EQ(claimed[0]["kind"], "datagram");
    const QJsonArray proven = WaitForRows(zembrik, 1, {"--proven", "yes"});
    ASSERT_EQ(proven.size(), 1);
    EXPECT_EQ(proven[0]["kind"], "connection");
    EXPECT_EQ(WaitForRows(zembrik, 1, {"--sender", "127.0.0.4/31"}).size(), 2 - 1);
    const std::string csv = PrintHistory(zembrik, {"--format", "csv", "--since", "1h"});
    // For two rows, CSV output has three line ends: one more than the rows.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
    // A sender filter of plain text finds the row through its host name.
    EXPECT_TRUE(PrintHistory(zembrik, {"--since", "2000-01-01", "--sender", "dialup"})
                    .find("dialup-5.example") != std::string::npos);
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

    // After a clean stop the marks table holds, in id order, a start mark and then a stop mark.
    SqlFile file(zembrik.process.HistoryPath());
    EXPECT_EQ(file.Value("SELECT group_concat(kind, ' ') FROM (SELECT kind FROM marks ORDER BY id)")
                  .toString(),
              "start stop");
}

// "Nukes:" counts the attack that revealed a scan although it gets no line of its own: the
// history, the events file and the metrics record it all the same, so all four agree.
TEST_F(History, TheCountAndTheRecordsAgreeAfterAScan) {
    TempDir outputs;
    WatchSetup scanned;
    // With killportscan on, connecting to three watched ports in a row is what produces the scan
    // message waited for below.
    scanned.killportscan = true;
    for (int i = 0; i < 3; ++i) {
        scanned.ports.push_back({FreePort(), "tcp"});
    }
    WatchedProgram zembrik(scanned);
    std::string settings = SettingsText(scanned);
    const std::string firstRun = "\"firstrun\"=\"0\"\n";
    const std::string eventsFile = outputs.File("events.json");
    // Both settings go in after the firstrun line, pointing the events file and the metrics
    // directory into the test's own directory.
    settings.insert(
        settings.find(firstRun) + firstRun.size(),
        "\"eventsfile\"=\"" + eventsFile + "\"\n\"metricsdir\"=\"" + outputs.Path() + "\"\n");
    zembrik.process.SeedSettings(settings);
    ASSERT_TRUE(zembrik.Start());
    for (const WatchedPort& port : scanned.ports) {
        // Each attacker exists for one iteration only, so the three connections come one after
        // another.
        TcpAttacker attacker(static_cast<std::uint16_t>(port.port));
        ASSERT_TRUE(attacker.Connected());
    }
    ASSERT_TRUE(zembrik.WaitForMessages("Possible PortScan Detected."));
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

    // The count as it was when the last event left: what "Nukes:" showed.
    int nukes = -1;
    int eventAttacks = 0;
    for (const std::string& line : LinesOf(ReadFile(eventsFile))) {
        const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        // Only the last line's count survives the loop; after a clean stop that is the stop event.
        nukes = event["count"].toInt();
        eventAttacks += event["event"] == "connection";
    }
    int historyAttacks = 0;
    for (const QJsonValue row : WaitForRows(zembrik, 1)) {
        historyAttacks += row["count"].toInt();
    }
    int metricAttacks = 0;
    for (const std::string& line : LinesOf(ReadFile(outputs.File("zembrik.prom")))) {
        // Each sample line of the attack counter ends with its value after the last space, and the
        // values are summed.
        if (line.rfind("zembrik_attacks_total{", 0) == 0) {
            metricAttacks += std::stoi(line.substr(line.rfind(' ') + 1));
        }
    }
    EXPECT_GE(nukes, 2);
    EXPECT_EQ(historyAttacks, nukes);
    EXPECT_EQ(eventAttacks, nukes);
    EXPECT_EQ(metricAttacks, nukes);
}

TEST_F(History, AKillDuringAFloodLosesAtMostTheLastBatchAndLeavesASoundFile) {
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // The flood stops at 200000 sends, after 20 seconds, or when told to. It sleeps 1 ms every 64
    // sends to pace itself.
    std::thread flood([&] {
        UdpAttacker sender;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!stop && sent < 200000 && std::chrono::steady_clock::now() < end) {
            if (sender.SendTo(static_cast<std::uint16_t>(udpPort), "flood")) {
                ++sent;
            }
            if (sent % 64 == 0) {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    // The result is only asserted after the thread is joined, so a failed wait never leaves the
    // flood running.
    const bool flowing = zembrik.process.WaitForLogLines("] UDP from address ", 2000, 15s);
    const int loggedBeforeKill = DatagramLines(zembrik);
    // Longer than a batch takes to come due: what was logged before is in the file.
    std::this_thread::sleep_for(400ms);
    // SIGKILL gives the program no chance to finish or close its history.
    kill(static_cast<pid_t>(zembrik.process.Pid()), SIGKILL);
    zembrik.process.WaitForExit();
    stop = true;
    flood.join();
    ASSERT_TRUE(flowing);

    SqlFile file(zembrik.process.HistoryPath());
    EXPECT_EQ(file.Value("PRAGMA integrity_check").toString(), "ok");
    const int rows = file.Value("SELECT count(*) FROM attacks").toInt();
    // Rows logged before the pause must be in the file, since the 400 ms wait lets their batch
    // come due.
    EXPECT_GE(rows, loggedBeforeKill);
    // Nothing is recorded that was not sent. The log's writer is a thread of its own, which may
    // be behind the history's when the kill comes, so the log is no upper bound.
    EXPECT_LE(rows, sent.load());
}

struct FaultCase {
    const char* name;
    // Each case prepares its file in the program's directory and returns the path passed to
    // --history-file.
    std::function<std::string(const TempDir& dir)> prepare;  // the history file's path
    const char* sentence;
};

class HistoryFaults : public History, public testing::WithParamInterface<FaultCase> {};

TEST_P(HistoryFaults, NeverStopTheWatch) {
    WatchedProgram zembrik(setup);
    const std::string path = GetParam().prepare(zembrik.process.Dir());
    // The bad file is read up front, to show below that the program left it exactly as it was.
    const std::string before = ReadFile(path);
    zembrik.process.SetArguments({"--history-file", path});
    ASSERT_TRUE(zembrik.Start());
    ASSERT_TRUE(zembrik.process.WaitForLogLine("History is off for this run: \"" + path + "\""));
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "still watching"));
    ASSERT_TRUE(zembrik.process.WaitForLogLine("] Data: still watching"));
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
    EXPECT_EQ(ReadFile(path), before);
    int historyLines = 0;
    for (const std::string& message : zembrik.process.LogMessages()) {
        // Only one message mentions History at all, and the one that says it is off carries the
        // case's reason.
        historyLines += message.find("History") != std::string::npos;
        if (message.find("History is off") != std::string::npos) {
            EXPECT_THAT(message, HasSubstr(GetParam().sentence));
        }
    }
    EXPECT_EQ(historyLines, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HistoryFaults,
    testing::Values(FaultCase{"NewerVersion",
                              [](const TempDir& dir) {
                                  // An otherwise empty database whose user_version is set higher
                                  // than the program writes.
                                  SqlFile(dir.File("newer.sqlite")).Exec("PRAGMA user_version = 7");
                                  return dir.File("newer.sqlite");
                              },
                              "was written by a newer Zembrik (version 7"},
                    FaultCase{"NoDatabase",
                              [](const TempDir& dir) {
                                  // A page filled with a single repeated byte lacks SQLite's
                                  // header, so opening it fails.
                                  WriteFile(dir.File("corrupt.sqlite"), std::string(4096, '\x5a'));
                                  return dir.File("corrupt.sqlite");
                              },
                              "file is not a database"},
                    FaultCase{
                        "Unwritable",
                        [](const TempDir&) { return std::string("/proc/self/history.sqlite"); },
                        "could not be opened"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(History, ADatabaseLockedByAnotherProgramNeverStopsTheWatch) {
    WatchedProgram zembrik(setup);
    const std::string path = zembrik.process.Dir().File("locked.sqlite");
    SqlFile other(path);
    ASSERT_TRUE(other.Exec("PRAGMA user_version = 2"));
    // The exclusive transaction holds the lock until the ROLLBACK after the program has stopped.
    ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(other.Exec("CREATE TABLE held (x)"));
    zembrik.process.SetArguments({"--history-file", path});
    ASSERT_TRUE(zembrik.Start());
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "while locked"));
    ASSERT_TRUE(zembrik.process.WaitForLogLine("] Data: while locked"));
    ASSERT_TRUE(zembrik.process.WaitForLogLine("database is locked"));
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
    ASSERT_TRUE(other.Exec("ROLLBACK"));
    // After the rollback the schema is empty: the held table is gone, and the program created no
    // tables while the database was locked.
    EXPECT_EQ(other.Value("SELECT count(*) FROM sqlite_schema").toInt(), 0);
}

}  // namespace
