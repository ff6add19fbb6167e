// The chat-client link end to end: the built program and the built chat stub as processes. With
// the link wanted, the stub receives the start echo, one "/nuke" command per attack in the
// order of the attacks, and the end echo; with an empty service name it receives nothing.
#include "e2e/ZembrikProcess.h"
#include "platform/ChatStubProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <sys/stat.h>

namespace {

std::string Settings(int tcpPort, int udpPort, const std::string& serviceName) {
    return "[software\\Zembrik 2.0\\Options]\n\"firstrun\"=\"0\"\n"
           "[software\\Zembrik 2.0\\DefPortOpts]\n\"defddelink\"=\"1\"\n"
           "\"defddeservicename\"=\"" +
           serviceName +
           "\"\n"
           "[software\\Zembrik 2.0\\Portlist\\port0]\n\"number\"=\"" +
           std::to_string(tcpPort) +
           "\"\n\"protocol\"=\"tcp\"\n\"usedefaults\"=\"1\"\n"
           "[software\\Zembrik 2.0\\Portlist\\port1]\n\"number\"=\"" +
           std::to_string(udpPort) + "\"\n\"protocol\"=\"udp\"\n\"usedefaults\"=\"1\"\n";
}

void ConnectAndClose(int port) {
    QTcpSocket client;
    client.connectToHost("127.0.0.1", static_cast<quint16>(port));
    ASSERT_TRUE(client.waitForConnected(5000));
    client.disconnectFromHost();
}

void SendDatagram(int port) {
    QUdpSocket client;
    client.writeDatagram("ping", QHostAddress::LocalHost, static_cast<quint16>(port));
}

// Starts the program with a scripted reverse look-up, attacks it over TCP and UDP, and stops it.
void AttackOverTcpAndUdp(ZembrikProcess& zembrik, int tcpPort, int udpPort) {
    WriteFile(zembrik.Dir().File("hosts"), "127.0.0.1 attacker.example\n");
    zembrik.SetEnv("ZEMBRIK_HOSTS", zembrik.Dir().File("hosts"));
    ASSERT_TRUE(zembrik.Start());
    ASSERT_TRUE(zembrik.WaitForLogLine("Ready using port " + std::to_string(udpPort) + " udp"));
    ConnectAndClose(tcpPort);
    ASSERT_TRUE(zembrik.WaitForLogLine("Connection: attacker.example"));
    SendDatagram(udpPort);
    ASSERT_TRUE(zembrik.WaitForLogLine("UDP from address attacker.example"));
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);
}

std::string PokedText(const std::string& pokeLine) {
    const std::string prefix = "POKE command \"\" ";
    return pokeLine.rfind(prefix, 0) == 0 ? pokeLine.substr(prefix.size()) : "?" + pokeLine;
}

TEST(ChatClientLink, EchoesAndOneNukeCommandPerAttackInOrder) {
    ZembrikProcess zembrik;
    const int tcpPort = FreePort();
    const int udpPort = FreePort();
    zembrik.SeedSettings(Settings(tcpPort, udpPort, "mirc"));
    ChatStubProcess stub(zembrik.RuntimeDir(), {"--service", "mirc"});
    AttackOverTcpAndUdp(zembrik, tcpPort, udpPort);

    const std::vector<std::string>& pokes = stub.WaitForPokes(4);
    ASSERT_EQ(pokes.size(), 4u);
    EXPECT_EQ(PokedText(pokes[0]), "/echo -s Zembrik 2.0 DDE Link Established!");
    EXPECT_EQ(PokedText(pokes[1]),
              "/nuke attacker.example 127.0.0.1 " + std::to_string(tcpPort) + " tcp");
    EXPECT_EQ(PokedText(pokes[2]),
              "/nuke attacker.example 127.0.0.1 " + std::to_string(udpPort) + " udp");
    EXPECT_EQ(PokedText(pokes[3]), "/echo -s Zembrik 2.0 DDE Link Terminated!");
}

TEST(ChatClientLink, AnEmptyServiceNameSendsNothing) {
    ZembrikProcess zembrik;
    const int tcpPort = FreePort();
    const int udpPort = FreePort();
    zembrik.SeedSettings(Settings(tcpPort, udpPort, ""));
    ChatStubProcess stub(zembrik.RuntimeDir(), {"--service", "mirc"});
    AttackOverTcpAndUdp(zembrik, tcpPort, udpPort);

    EXPECT_TRUE(stub.WaitForPokes(1, std::chrono::milliseconds(500)).empty());
}

// A program of the service's name that never serves: it is started once, every attack is logged
// without waiting for it, and the log says once that the chat client cannot be reached.
TEST(ChatClientLink, AChatClientThatNeverServesHoldsUpNoAttack) {
    ZembrikProcess zembrik;
    const int tcpPort = FreePort();
    const int udpPort = FreePort();
    zembrik.SeedSettings(Settings(tcpPort, udpPort, "mybridge"));
    const std::string bin = zembrik.Dir().File("bin");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bin)));
    const std::string started = zembrik.Dir().File("started");
    WriteFile(bin + "/mybridge", "#!/bin/sh\necho $$ >> '" + started + "'\nexec sleep 60\n");
    chmod((bin + "/mybridge").c_str(), 0700);
    zembrik.SetEnv("PATH", bin + ":" + std::getenv("PATH"));
    zembrik.SetEnv("ZEMBRIK_HOSTS", "/dev/null");
    ASSERT_TRUE(zembrik.Start());
    ASSERT_TRUE(zembrik.WaitForLogLine("Ready using port " + std::to_string(udpPort) + " udp"));

    constexpr int attacks = 20;
    for (int i = 0; i < attacks; ++i) {
        ConnectAndClose(tcpPort);
    }
    // Waiting about 3 seconds per attack for the program to serve would take a minute.
    EXPECT_TRUE(zembrik.WaitForLogLines("Connection: 127.0.0.1 on port", attacks,
                                        std::chrono::seconds(15)));
    EXPECT_TRUE(zembrik.WaitForLogLine("The chat client \"mybridge\" cannot be reached"));
    EXPECT_EQ(zembrik.StopWithSignal(SIGTERM), 0);

    const std::vector<std::string> messages = zembrik.LogMessages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& message) {
                                return message.find("cannot be reached") != std::string::npos;
                            }),
              1);
    const std::string pids = ReadFile(started);
    EXPECT_EQ(std::count(pids.begin(), pids.end(), '\n'), 1) << pids;
    for (std::size_t start = 0, end; (end = pids.find('\n', start)) != std::string::npos;
         start = end + 1) {
        kill(std::stoi(pids.substr(start, end - start)), SIGKILL);
    }
}

}  // namespace
