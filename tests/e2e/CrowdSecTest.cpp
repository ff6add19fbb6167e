// The shipped CrowdSec parser and scenarios with the real engine, offline: a private CrowdSec
// (its own SQLite database and Local API on loopback) follows the events file of a real Zembrik
// run attacked from loopback. A connection bans its sender by zembrik/trap-hit, a port scan of
// connections bans the scanner by zembrik/port-scan; datagrams on three ports, whose sender may
// be forged, only raise an alert (zembrik/stealth-probes), and addresses written inside attack
// data ban nobody.
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Decision = std::pair<std::string, std::string>;  // address, scenario

class CrowdSec : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"crowdsec", "cscli"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed (Debian package crowdsec)";
            }
        }
        const std::string listen = "127.0.0.1:" + std::to_string(ReserveFreePort());
        const std::string url = "http://" + listen;
        // The configuration is written by the same script the two-machine check uses.
        ASSERT_EQ(
            Run("bash", {"-c", "set -e; . \"$1\"; cs_configure \"$2\" \"$3\" \"$4\" \"$5\" \"$6\"",
                         "configure", ZEMBRIK_SOURCE_DIR "/tests/crowdsec/crowdsec-env.sh",
                         Config(), url, listen, Events(), ZEMBRIK_SOURCE_DIR "/contrib/crowdsec"}),
            0);
        ASSERT_EQ(Run("cscli", {"-c", Config() + "/config.yaml", "machines", "add", "zembrik-test",
                                "--password", "zembrik-test-password-0123456789", "-f",
                                Config() + "/local_api_credentials.yaml", "--url", url}),
                  0);
        WriteFile(Events(), "");  // followed from its start, before Zembrik writes a line
        engine.setProcessChannelMode(QProcess::MergedChannels);
        engine.start("crowdsec", {"-c", QString::fromStdString(Config() + "/config.yaml")});
        ASSERT_TRUE(engine.waitForStarted(10000));
        std::string output;
        for (int i = 0; i < 600 && output.find("Starting processing data") == std::string::npos;
             ++i) {
            engine.waitForReadyRead(100);
            output += engine.readAll().toStdString();
        }
        ASSERT_NE(output.find("Starting processing data"), std::string::npos) << output;
    }

    void TearDown() override {
        if (engine.state() != QProcess::NotRunning) {
            engine.terminate();
            if (!engine.waitForFinished(10000)) {
                engine.kill();
                engine.waitForFinished(10000);
            }
        }
    }

    std::string Config() const { return dir.File("crowdsec"); }
    std::string Events() const { return dir.File("events.json"); }

    static int Run(const QString& program, const std::vector<std::string>& arguments,
                   std::string* output = nullptr) {
        QStringList list;
        for (const std::string& argument : arguments) {
            list.push_back(QString::fromStdString(argument));
        }
        QProcess process;
        process.start(program, list);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output != nullptr) {
            *output = process.readAllStandardOutput().toStdString();
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Every (address, scenario) the Local API has decided on.
    std::set<Decision> Decisions() const {
        std::string output;
        if (Run("cscli", {"-c", Config() + "/config.yaml", "decisions", "list", "-o", "json"},
                &output) != 0) {
            return {};
        }
        std::set<Decision> decisions;
        for (const QJsonValue alert :
             QJsonDocument::fromJson(QByteArray::fromStdString(output)).array()) {
            for (const QJsonValue decision : alert.toObject().value("decisions").toArray()) {
                const QJsonObject object = decision.toObject();
                EXPECT_EQ(object.value("type").toString(), "ban");
                decisions.insert({object.value("value").toString().toStdString(),
                                  object.value("scenario").toString().toStdString()});
            }
        }
        return decisions;
    }

    // Whether the Local API holds an alert of the scenario about the address, with or without a
    // decision.
    bool Alerted(const std::string& address, const std::string& scenario) const {
        std::string output;
        if (Run("cscli", {"-c", Config() + "/config.yaml", "alerts", "list", "-a", "-o", "json"},
                &output) != 0) {
            return false;
        }
        for (const QJsonValue alert :
             QJsonDocument::fromJson(QByteArray::fromStdString(output)).array()) {
            const QJsonObject object = alert.toObject();
            if (object.value("scenario").toString().toStdString() == scenario &&
                object.value("source").toObject().value("value").toString().toStdString() ==
                    address) {
                return true;
            }
        }
        return false;
    }

    TempDir dir;
    QProcess engine;
};

TEST_F(CrowdSec, EachProvenAttackerIsBannedByItsScenarioAndClaimedSendersOnlyAlert) {
    WatchSetup setup;
    std::vector<std::uint16_t> tcp, udp;
    for (int i = 0; i < 3; ++i) {
        tcp.push_back(FreeLoopbackPort());
        udp.push_back(FreeLoopbackPort());
        setup.ports.push_back({tcp.back(), "tcp"});
        setup.ports.push_back({udp.back(), "udp"});
    }
    setup.killportscan = true;
    // Each sender is judged by its own scenario: the datagrams of ::1 on three ports by the
    // probes' scenario, not as the scan the sender rule would take them for.
    setup.scanports = 0;
    setup.hosts = {"127.0.0.1 -", "127.0.0.5 intruder.example", "::1 -"};
    WatchedProgram zembrik(setup);
    zembrik.process.SetArguments({"--events", Events()});
    ASSERT_TRUE(zembrik.Start());

    // A connection whose data names other addresses, as an events line and as a log line.
    {
        TcpAttacker intruder(tcp[0], "127.0.0.5");
        ASSERT_TRUE(intruder.Connected());
        ASSERT_TRUE(intruder.Send(
            "x\n{\"time\":\"2026-12-13T08:00:00+00:00\",\"event\":\"connection\","
            "\"src_addr\":\"10.6.6.6\"}\n\"src_addr\":\"10.6.6.7\" Connection: 10.6.6.8 on "
            "port 1 tcp"));
        ASSERT_TRUE(zembrik.process.WaitForLogLine("] Data: "));
    }
    // Datagrams from ::1 on three ports: a scan that needs no handshake.
    UdpAttacker prober("::1");
    for (const std::uint16_t port : udp) {
        ASSERT_TRUE(prober.SendTo(port, "probe"));
    }
    ASSERT_TRUE(zembrik.process.WaitForLogLines("UDP from ", 3));
    // Connections from 127.0.0.1 held open on every TCP port: a port scan.
    std::vector<std::unique_ptr<TcpAttacker>> scanner;
    for (std::size_t i = 0; i < tcp.size(); ++i) {
        scanner.push_back(std::make_unique<TcpAttacker>(tcp[i], "127.0.0.1"));
        // Each connection is reported before the next arrives; the last one is the scan.
        if (i + 1 < tcp.size()) {
            ASSERT_TRUE(zembrik.process.WaitForLogLines("] Connection: ", static_cast<int>(i) + 2));
        }
    }
    ASSERT_TRUE(zembrik.process.WaitForLogLine("Possible PortScan Detected."));

    const std::set<Decision> expected = {{"127.0.0.5", "zembrik/trap-hit"},
                                         {"127.0.0.1", "zembrik/port-scan"}};
    // The datagrams' alert comes from the same bucket run as the bans: once it is there, every
    // decision that was to come has come.
    std::set<Decision> decisions;
    bool probesAlerted = false;
    for (int i = 0; i < 120; ++i) {
        decisions = Decisions();
        probesAlerted = Alerted("::1", "zembrik/stealth-probes");
        if (probesAlerted &&
            std::includes(decisions.begin(), decisions.end(), expected.begin(), expected.end())) {
            break;
        }
        QThread::msleep(500);
    }
    EXPECT_TRUE(probesAlerted);
    EXPECT_THAT(decisions, ::testing::IsSupersetOf(expected));
    for (const auto& [address, scenario] : decisions) {
        EXPECT_THAT(address, ::testing::AnyOf("127.0.0.5", "127.0.0.1")) << scenario;
        if (address == "127.0.0.5") {
            EXPECT_EQ(scenario, "zembrik/trap-hit");
        }
    }
    EXPECT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
}

}  // namespace
