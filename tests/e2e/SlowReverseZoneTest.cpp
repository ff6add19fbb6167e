// An attacker's own reverse zone may answer slowly or never. The real program, with the hosts
// file making some senders' look-ups take ten minutes: every other sender's attacks are logged
// at once meanwhile, the slow senders' attacks are logged without a name once their look-up has
// waited long enough, in the order they came, with a bounded number of look-up threads; and a
// stop while attacks still wait logs and counts every one of them.
#include "e2e/WatchedProgram.h"
#include "watch/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr const char* tenMinutes = "600000";

int ThreadsOf(qint64 pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(tasks),
                                          std::filesystem::directory_iterator()));
}

std::vector<std::string> With(const std::vector<std::string>& messages, const std::string& text) {
    std::vector<std::string> found;
    std::copy_if(
        messages.begin(), messages.end(), std::back_inserter(found),
        [&](const std::string& message) { return message.find(text) != std::string::npos; });
    return found;
}

class SlowReverseZone : public testing::Test {
  protected:
    SlowReverseZone() : tcpPort(FreePort()), udpPort(FreePort()) {}

    std::string Connection(const std::string& sender) const {
        return "Connection: " + sender + " on port " + std::to_string(tcpPort) + " tcp";
    }
    std::string Datagram(const std::string& sender, const UdpAttacker& from) const {
        return "UDP from address " + sender + " remote port " + std::to_string(from.LocalPort()) +
               " on local port " + std::to_string(udpPort);
    }
    std::uint16_t Tcp() const { return static_cast<std::uint16_t>(tcpPort); }
    std::uint16_t Udp() const { return static_cast<std::uint16_t>(udpPort); }

    const int tcpPort;
    const int udpPort;
};

TEST_F(SlowReverseZone, QuickSendersAreLoggedWhileSlowLookUpsHangAndTheSlowOnesFollowInOrder) {
    WatchSetup setup;
    setup.ports = {{tcpPort, "tcp"}, {udpPort, "udp"}};
    setup.hosts = {"127.0.0.1 -", "127.0.0.8 quick.example"};
    constexpr int slowSenders = 12;  // twice the look-ups at once; all held within the port's 16
    for (int i = 0; i < slowSenders; ++i) {
        setup.hosts.push_back("127.0.1." + std::to_string(i + 1) + " slow.example " + tenMinutes);
    }
    WatchedProgram zembrik(setup);
    ASSERT_TRUE(zembrik.Start());
    const int threadsAtStart = ThreadsOf(zembrik.process.Pid());
    // The quick sender's name is known before the slow senders take every look-up there is.
    {
        TcpAttacker quick(Tcp(), "127.0.0.8");
        ASSERT_TRUE(zembrik.WaitForMessages(Connection("quick.example (127.0.0.8)")));
    }

    // Every slow sender connects; the first also sends data and a datagram, and comes again
    // later.
    std::vector<std::unique_ptr<TcpAttacker>> slow;
    for (int i = 0; i < slowSenders; ++i) {
        slow.push_back(std::make_unique<TcpAttacker>(Tcp(), "127.0.1." + std::to_string(i + 1)));
        ASSERT_TRUE(slow.back()->Connected());
    }
    ASSERT_TRUE(slow[0]->Send("slow-first"));
    UdpAttacker slowDatagrams("127.0.1.1");
    ASSERT_TRUE(slowDatagrams.SendTo(Udp(), "slow-datagram"));

    // A quick sender's attacks all get their lines while those look-ups hang.
    constexpr int quickConnections = 30;
    for (int i = 0; i < quickConnections; ++i) {
        TcpAttacker quick(Tcp(), "127.0.0.8");
        ASSERT_TRUE(quick.Connected());
    }
    ASSERT_TRUE(
        zembrik.WaitForMessages(Connection("quick.example (127.0.0.8)"), quickConnections + 1, 4s));
    // The first slow sender comes again, behind his datagram.
    TcpAttacker slowAgain(Tcp(), "127.0.1.1");
    ASSERT_TRUE(slowAgain.Send("slow-second"));
    // The look-ups running at once are bounded: the senders beyond the bound were logged at
    // once without a name, the others are still waiting for theirs.
    const std::vector<std::string> meanwhile = zembrik.NewMessages();
    EXPECT_EQ(With(meanwhile, "Connection: 127.0.1.").size(), slowSenders - 6u);
    EXPECT_TRUE(With(meanwhile, Connection("127.0.1.1")).empty());
    EXPECT_TRUE(With(meanwhile, "slow-").empty());
    EXPECT_LE(ThreadsOf(zembrik.process.Pid()), threadsAtStart + 8)
        << "look-ups run on a bounded number of workers";

    // Past the look-up's limit every slow sender's attacks are logged, without a name.
    ASSERT_TRUE(zembrik.WaitForMessages("Data: slow-second", 1, 20s));
    const std::vector<std::string> messages = zembrik.NewMessages();
    for (int i = 0; i < slowSenders; ++i) {
        EXPECT_EQ(With(messages, Connection("127.0.1." + std::to_string(i + 1))).size(),
                  i == 0 ? 2u : 1u)
            << i;
    }
    EXPECT_TRUE(With(messages, "slow.example").empty()) << "no slow name ever came";
    // The first slow sender's attacks in the order they came.
    const auto at = [&](const std::string& message) {
        return std::find(messages.begin(), messages.end(), message) - messages.begin();
    };
    // (The data and the datagram, sent together on two sockets, may be taken in either order.)
    EXPECT_LT(at(Connection("127.0.1.1")), at("Data: slow-first"));
    EXPECT_LT(at(Datagram("127.0.1.1", slowDatagrams)), at("Data: slow-datagram"));
    EXPECT_LT(at("Data: slow-first"), at("Data: slow-second"));
    EXPECT_LT(at("Data: slow-datagram"), at("Data: slow-second"));
    EXPECT_LE(ThreadsOf(zembrik.process.Pid()), threadsAtStart + 8);
    slow.clear();
    EXPECT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
}

TEST_F(SlowReverseZone, AStopWhileLookUpsHangLogsAndCountsEveryWaitingAttack) {
    WatchSetup setup;
    setup.ports = {{tcpPort, "tcp"}, {udpPort, "udp"}};
    setup.hosts = {"127.0.0.1 -", "127.0.0.8 quick.example",
                   std::string("127.0.0.7 slow.example ") + tenMinutes};
    WatchedProgram zembrik(setup);
    std::string settings = SettingsText(setup);
    const std::string firstRun = "\"firstrun\"=\"0\"\n";
    settings.insert(settings.find(firstRun) + firstRun.size(), "\"eventsfile\"=\"events.json\"\n");
    zembrik.process.SeedSettings(settings);
    ASSERT_TRUE(zembrik.Start());

    std::vector<std::unique_ptr<TcpAttacker>> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<TcpAttacker>(Tcp(), "127.0.0.7"));
        ASSERT_TRUE(slow.back()->Connected());
    }
    UdpAttacker slowDatagram("127.0.0.7");
    ASSERT_TRUE(slowDatagram.SendTo(Udp(), "slow"));
    // Quick attacks behind them show that the program has taken the slow ones.
    std::this_thread::sleep_for(200ms);
    TcpAttacker quick(Tcp(), "127.0.0.8");
    UdpAttacker quickDatagram("127.0.0.8");
    ASSERT_TRUE(quickDatagram.SendTo(Udp(), "quick"));
    ASSERT_TRUE(zembrik.WaitForMessages(Connection("quick.example (127.0.0.8)")));
    ASSERT_TRUE(zembrik.WaitForMessages("Data: quick"));
    EXPECT_TRUE(With(zembrik.NewMessages(), "127.0.0.7").empty());

    ASSERT_EQ(zembrik.process.StopWithSignal(SIGTERM), 0);
    const std::vector<std::string> messages = zembrik.NewMessages();
    EXPECT_EQ(With(messages, Connection("127.0.0.7")).size(), 3u);
    EXPECT_EQ(With(messages, Datagram("127.0.0.7", slowDatagram)).size(), 1u);
    EXPECT_EQ(With(messages, "Data: slow").size(), 1u);
    const auto shutdown = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.starts_with("Shutdown port");
    });
    const auto lastSlow = std::find(messages.rbegin(), messages.rend(), "Data: slow");
    EXPECT_LE(lastSlow.base() - messages.begin(), shutdown - messages.begin())
        << "the waiting attacks are logged before the ports shut";

    std::ifstream events(zembrik.process.WorkDir() + "/events.json");
    std::string line;
    std::string last;
    while (std::getline(events, line)) {
        last = line;
    }
    const QJsonObject stop = QJsonDocument::fromJson(QByteArray::fromStdString(last)).object();
    EXPECT_EQ(stop.value("event").toString(), "stop");
    EXPECT_EQ(stop.value("count").toInt(), 3 + 1 + 2) << "every waiting attack is counted";
}

}  // namespace
