// The metrics file of a real run, read by a real node exporter: Zembrik with "metricsdir" set is
// attacked by a known sequence from loopback and stopped (the file is written at exit); the
// exporter's textfile collector serves the same counts over HTTP on loopback. The settings file,
// which may hold a webhook token, stays readable by its owner alone.
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include "support/TempDir.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

namespace {

using ::testing::HasSubstr;

TEST(Metrics, TheNodeExporterServesTheCountsOfAKnownSequenceOfAttacks) {
    const QString exporter = QStandardPaths::findExecutable("prometheus-node-exporter");
    const QString curl = QStandardPaths::findExecutable("curl");
    if (exporter.isEmpty() || curl.isEmpty()) {
        GTEST_SKIP() << "prometheus-node-exporter or curl is not installed";
    }
    TempDir metrics;
    WatchSetup setup;
    const int tcpPort = FreePort();
    const int udpPort = FreePort();
    setup.ports = {{tcpPort, "tcp"}, {udpPort, "udp"}};
    WatchedProgram zembrik(setup);
    // The metrics directory and a webhook header are inserted right after the firstrun line of the
    // generated settings.
    std::string settings = SettingsText(setup);
    const std::string firstRun = "\"firstrun\"=\"0\"\n";
    settings.insert(
        settings.find(firstRun) + firstRun.size(),
        "\"metricsdir\"=\"" + metrics.Path() + "\"\n\"webhookheader\"=\"X-Token: t\"\n");
    zembrik.process.SeedSettings(settings);
    ASSERT_TRUE(zembrik.Start());
    // Each pass waits for a running total of i + 1 connection lines, so the two connections are
    // counted apart and the metric must read 2.
    for (int i = 0; i < 2; ++i) {
        TcpAttacker attacker(static_cast<std::uint16_t>(tcpPort));
        ASSERT_TRUE(zembrik.process.WaitForLogLines("] Connection: ", i + 1));
    }
    UdpAttacker sender;
    ASSERT_TRUE(sender.SendTo(static_cast<std::uint16_t>(udpPort), "ping"));
    ASSERT_TRUE(zembrik.process.WaitForLogLine("UDP from "));
    // The metrics file is written at exit, so the program is stopped before the exporter reads it.
    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);

    struct stat status {};
    ASSERT_EQ(stat(zembrik.process.SettingsPath().c_str(), &status), 0);
    // After the run the settings file must still be mode 0600 and keep the header, so the token is
    // neither dropped nor exposed.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_THAT(zembrik.process.SettingsText(), HasSubstr("\"webhookheader\"=\"X-Token: t\""));

    const std::string listen = "127.0.0.1:" + std::to_string(ReserveFreePort());
    QProcess node;
    // Only the textfile collector runs, reading the metrics directory, so the page holds just that
    // file's metrics and the collector's own.
    node.start(exporter,
               {"--web.listen-address=" + QString::fromStdString(listen),
                "--collector.disable-defaults", "--collector.textfile",
                "--collector.textfile.directory=" + QString::fromStdString(metrics.Path())});
    ASSERT_TRUE(node.waitForStarted(10000));
    std::string page;
    // The exporter may not be listening yet, so the page is fetched up to 100 times, 100 ms apart,
    // until it shows a zembrik_ metric; each curl is capped at 2 seconds.
    for (int i = 0; i < 100 && page.find("zembrik_") == std::string::npos; ++i) {
        QProcess scrape;
        scrape.start(curl, {"-s", "--max-time", "2",
                            QString::fromStdString("http://" + listen + "/metrics")});
        scrape.waitForFinished(5000);
        page = scrape.readAllStandardOutput().toStdString();
        if (page.find("zembrik_") == std::string::npos) {
            QThread::msleep(100);
        }
    }
    node.terminate();
    node.waitForFinished(10000);

    const std::string tcp = std::to_string(tcpPort);
    const std::string udp = std::to_string(udpPort);
    // The newlines on both sides make each match a whole line, so a count of 2 cannot match 20;
    // the TCP connection is labelled sender_proven true, the UDP datagram false.
    EXPECT_THAT(page, HasSubstr("\nzembrik_attacks_total{kind=\"connection\",port=\"" + tcp +
                                "\",protocol=\"tcp\",sender_proven=\"true\"} 2\n"));
    EXPECT_THAT(page, HasSubstr("\nzembrik_attacks_total{kind=\"datagram\",port=\"" + udp +
                                "\",protocol=\"udp\",sender_proven=\"false\"} 1\n"));
    EXPECT_THAT(page, HasSubstr("\nzembrik_ports_watched 2\n"));
    // Written at exit, after every port was shut.
    EXPECT_THAT(page, HasSubstr("\nzembrik_ports_open 0\n"));
    // None of the three attacks is counted as a scan.
    EXPECT_THAT(page, HasSubstr("\nzembrik_scans_total 0\n"));
    // The exporter reports 0 here when it parsed the metrics file without error.
    EXPECT_THAT(page, HasSubstr("\nnode_textfile_scrape_error 0\n"));
}

}  // namespace
